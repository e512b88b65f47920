#!/usr/bin/env bash
# The same instrument on two architectures: programs of the build machine's
# build (NATIVE) against the same programs of a cross build (CROSS, a command
# that may start with the emulator), byte for byte.
#   cross_arch_check.sh files    NATIVE_EXCHANGE CROSS_EXCHANGE WORK
#   cross_arch_check.sh demo     NATIVE_RENDER   CROSS_RENDER   WORK DEMO.mid
#   cross_arch_check.sh programs NATIVE_RENDER   CROSS_RENDER   WORK NATIVE_EXCHANGE
#   cross_arch_check.sh fingerprints NATIVE_EXCHANGE CROSS_EXCHANGE WORK
# The native side renders on its scalar path; the cross side on each of its
# own paths for the demo song, and on its default path for the programs.
set -u
mode="$1"
native="$2"
cross="$3" # split on purpose: the emulator and the program
work="$4"

rm -rf "$work"
mkdir -p "$work/home"
# A home of its own: the user's settings never reach the files.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
failed=0

same() { # what, file a, file b
    if cmp -s "$2" "$3"; then
        printf '  %-44s same\n' "$1"
    else
        printf '  %-44s DIFFERENT (%s)\n' "$1" "$(cmp "$2" "$3" 2>&1 | head -1)"
        failed=1
    fi
}

run() { # side (native|cross), arguments...
    local side="$1"
    shift
    if [ "$side" = native ]; then "$native" "$@"; else $cross "$@"; fi
}

case "$mode" in
    files)
        for side in native cross; do
            mkdir -p "$work/$side-written" "$work/$side-read-native" "$work/$side-read-cross"
            run "$side" write "$work/$side-written" || { echo "the $side build could not write its files"; exit 1; }
        done
        # Each build reads both builds' files; the instrument's whole state
        # after each read is compared.
        for side in native cross; do
            for from in native cross; do
                run "$side" read "$work/$from-written" "$work/$side-read-$from" \
                    || { echo "the $side build could not read the $from build's files"; exit 1; }
            done
        done
        echo "written by both builds from the same song:"
        for f in "$work"/native-written/*; do
            same "$(basename "$f")" "$f" "$work/cross-written/$(basename "$f")"
        done
        echo "read by the cross build as by the native one:"
        for f in "$work"/native-read-native/*.state; do
            name="$(basename "$f" .state)"
            same "native's $name" "$f" "$work/cross-read-native/$name.state"
        done
        echo "read by the native build as by the cross one:"
        for f in "$work"/cross-read-cross/*.state; do
            name="$(basename "$f" .state)"
            same "cross's $name" "$f" "$work/native-read-cross/$name.state"
        done
        [ "$(ls "$work/native-written" | wc -l)" -ge 7 ] || { echo "files are missing"; failed=1; }
        ;;
    demo)
        demo="$5"
        # Written by each build's own program at build time.
        same "the demo song's MIDI file" "$(dirname "$native")/velmora-demo.mid" "$demo"
        VELMORA_SIMD=scalar run native --float --stems --midi "$demo" "$work/native.wav" >/dev/null || exit 1
        paths="$(run cross --help | tr -d '\r' | sed -n 's/^  VELMORA_SIMD=//p' | tr '|' ' ')"
        [ -n "$paths" ] || { echo "the cross build's renderer names no paths"; exit 1; }
        for path in $paths; do
            VELMORA_SIMD=$path run cross --float --stems --midi "$demo" "$work/$path.wav" >/dev/null || exit 1
            same "demo song, $path" "$work/native.wav" "$work/$path.wav"
            for t in 1 2 3 4 5 6; do
                same "demo song, $path, track $t" "$work/native-track$t.wav" "$work/$path-track$t.wav"
            done
        done
        ;;
    programs)
        exchange="$5"
        "$exchange" auditions "$work" || exit 1
        for n in $(seq 0 99); do
            VELMORA_SIMD=scalar run native --float --program "$n" --midi "$work/program-$n.mid" --seconds 0.75 \
                "$work/native-$n.wav" >/dev/null || exit 1
            run cross --float --program "$n" --midi "$work/program-$n.mid" --seconds 0.75 \
                "$work/cross-$n.wav" >/dev/null || exit 1
            same "factory program $n" "$work/native-$n.wav" "$work/cross-$n.wav"
        done
        ;;
    fingerprints)
        # Each table and function the output is computed from, by name: where
        # the renders differ, this says which one differs.
        run native fingerprints > "$work/native.txt" || exit 1
        run cross fingerprints | tr -d '\r' > "$work/cross.txt" || exit 1
        [ -s "$work/native.txt" ] || { echo "no fingerprints"; exit 1; }
        while IFS= read -r line; do
            name="${line% *}"
            if grep -qxF "$line" "$work/cross.txt"; then
                printf '  %s same\n' "$name"
            else
                printf '  %s DIFFERENT\n' "$name"
                failed=1
            fi
        done < "$work/native.txt"
        ;;
    *)
        echo "usage: $0 files|demo|programs|fingerprints ..." >&2
        exit 2
        ;;
esac
[ $failed -eq 0 ] || [ "$mode" = fingerprints ] \
    || echo "the fingerprints check (CrossArch.TablesAndFunctionsAreTheSameBits) names the table or function that differs"
exit $failed
