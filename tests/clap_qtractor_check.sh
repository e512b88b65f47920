#!/usr/bin/env bash
# Velmora.clap as an independent CLAP host reads it: Qtractor's plug-in
# scanner (a separate program Qtractor runs on every plug-in file) is given
# the module as Qtractor gives it and must list the instrument with its
# name, its main stereo output, one note input and one note output, the 303
# parameters, an editor and a state. Skipped (77) without Qtractor.
#   clap_qtractor_check.sh VELMORA_CLAP
set -u
module="$1"
scanner=""
for candidate in /usr/lib/*/qtractor/qtractor_plugin_scan /usr/lib/qtractor/qtractor_plugin_scan; do
    [ -x "$candidate" ] && scanner="$candidate" && break
done
if [ -z "$scanner" ]; then
    echo "Qtractor's plug-in scanner is not installed"
    exit 77
fi
# One line per plug-in: type|name|audio ins:outs|MIDI ins:outs|parameters
# ins:outs|features|file|index|unique id.
line="$(echo "CLAP:$module" | timeout 120 "$scanner" 2> scan-errors.txt)"
echo "Qtractor's scanner listed: $line"
IFS='|' read -r type name audio midi params features file index id <<< "$line"
failed=0
expect() {
    if [ "$2" != "$3" ]; then
        echo "  $1: \"$2\", not \"$3\""
        failed=1
    fi
}
expect type "$type" CLAP
expect name "$name" Velmora
expect "audio inputs:outputs of the main port" "$audio" 0:2
expect "note inputs:outputs" "$midi" 1:1
expect "parameters" "$params" 303:0
expect file "$file" "$module"
expect index "$index" 0
for feature in GUI EXT RT; do
    case ",$features," in
        *",$feature,"*) ;;
        *) echo "  feature $feature missing from \"$features\""; failed=1 ;;
    esac
done
if [ -s scan-errors.txt ]; then
    echo "  the scanner complained:"
    sed 's/^/    /' scan-errors.txt
    failed=1
fi
[ $failed -eq 0 ] && echo "Qtractor's scanner lists Velmora"
exit $failed
