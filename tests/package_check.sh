#!/usr/bin/env bash
# The Debian package and the release archive, checked as a user's machine
# and Debian's own tools see them.
#
#   package_check.sh make     <build>                  make both (CPack, the archive target)
#   package_check.sh lint     <build>                  lintian: no errors, no warnings
#   package_check.sh validate <source>                 the desktop entry and the metainfo
#   package_check.sh install  <build> <host check> <lv2 uri>
#                                                      dpkg -i, find and play, dpkg -r (root only)
#   package_check.sh archive  <build> <host check>     unpacked into a home of its own
#
# A check whose tool is missing, or that needs root, exits 77 (skipped).
set -euo pipefail

mode="$1"
shift

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

version_of() { sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$1/CPackConfig.cmake"; }
deb_of() {
    local debs=("$1"/velmora_"$(version_of "$1")"_*.deb)
    [ -f "${debs[0]}" ] || fail "no package in $1: run the make step first"
    echo "${debs[0]}"
}
archive_of() {
    local archives=("$1"/velmora-"$(version_of "$1")"-linux-*.tar.xz)
    [ -f "${archives[0]}" ] || fail "no release archive in $1: run the make step first"
    echo "${archives[0]}"
}

case "$mode" in
make)
    build="$1"
    (cd "$build" && cpack -G DEB --config CPackConfig.cmake) || fail "cpack"
    cmake --build "$build" --target velmora_release_archive || fail "release archive"
    ls -l "$(deb_of "$build")" "$(archive_of "$build")"
    ;;
lint)
    build="$1"
    command -v lintian > /dev/null || skip "lintian is not installed"
    deb="$(deb_of "$build")"
    # Overridden tags are shown too, so that every override stays in sight.
    lintian --fail-on error,warning --show-overrides "$deb" || fail "lintian reports errors or warnings"
    # Hardening tags are partly informational, so they are asked for by name.
    hardening="$(lintian --display-info --show-overrides --tags-from-file <(lintian-explain-tags --list-tags | grep '^hardening-') "$deb")" \
        || fail "lintian could not check the hardening"
    [ -z "$hardening" ] || { echo "$hardening"; fail "binaries without Debian's hardening"; }
    echo "lintian: no errors, no warnings, no hardening tags"
    ;;
validate)
    source="$1"
    command -v desktop-file-validate > /dev/null || skip "desktop-file-utils is not installed"
    command -v appstreamcli > /dev/null || skip "appstream is not installed"
    desktop="$source/packaging/com.example.quenvale.velmora.desktop"
    out="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    appstreamcli validate --no-net --pedantic "$source/packaging/com.example.quenvale.velmora.metainfo.xml" \
        || fail "appstreamcli validate"
    ;;
install)
    build="$1" check="$2" uri="$3"
    [ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
    command -v lv2info > /dev/null || skip "lv2info (lilv-utils) is not installed"
    # A Velmora installed by its owner is theirs: this check does not touch it.
    if dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q "install ok installed"; then
        skip "a velmora package is installed already"
    fi
    deb="$(deb_of "$build")"
    home="$(mktemp -d)"
    removed=false
    # Whatever fails, the machine is left as it was.
    cleanup() {
        $removed || dpkg -r velmora > /dev/null 2>&1 || true
        rm -rf "$home"
    }
    trap cleanup EXIT
    dpkg -i "$deb" || fail "dpkg -i $deb"

    HOME="$home" "$check" --reference "$build/Velmora_artefacts/Release/VST3/Velmora.vst3" \
        --scan-default /usr/lib/vst3 || fail "the installed VST 3"
    env -u LV2_PATH HOME="$home" lv2info "$uri" > "$home/lv2info.txt" || fail "lv2info does not find $uri"
    grep -q "/usr/lib/lv2/Velmora.lv2/" "$home/lv2info.txt" || fail "lv2info finds $uri outside /usr/lib/lv2"
    echo "lv2info finds $uri in /usr/lib/lv2"
    HOME="$home" /usr/bin/velmora-render --help > /dev/null || fail "/usr/bin/velmora-render --help"
    echo "/usr/bin/velmora-render --help runs"
    clap=/usr/lib/clap/Quenvale/Velmora.clap
    [ -f "$clap" ] || fail "no $clap"
    for scanner in /usr/lib/*/qtractor/qtractor_plugin_scan; do
        [ -x "$scanner" ] || continue
        echo "CLAP:$clap" | HOME="$home" "$scanner" 2> /dev/null | grep -q "^CLAP|Velmora|" \
            || fail "Qtractor's scanner does not list $clap"
        echo "Qtractor's scanner lists $clap"
    done
    [ -f /usr/share/applications/com.example.quenvale.velmora.desktop ] || fail "no desktop entry"

    files="$(dpkg-query -L velmora)"
    dpkg -r velmora || fail "dpkg -r velmora"
    removed=true
    left=""
    while IFS= read -r path; do
        [ -f "$path" ] || [ -L "$path" ] && left="$left $path"
    done <<< "$files"
    [ -z "$left" ] || fail "left behind after dpkg -r:$left"
    for bundle in /usr/lib/vst3/Velmora.vst3 /usr/lib/lv2/Velmora.lv2 /usr/lib/clap/Quenvale; do
        [ ! -e "$bundle" ] || fail "left behind after dpkg -r: $bundle"
    done
    echo "dpkg -r removes every file"
    ;;
archive)
    build="$1" check="$2"
    archive="$(archive_of "$build")"
    home="$(mktemp -d)"
    trap 'rm -rf "$home"' EXIT
    tar -xJf "$archive" -C "$home"
    folder="$(find "$home" -mindepth 1 -maxdepth 1 -type d)"
    for file in Velmora.vst3 Velmora.lv2 Velmora.clap velmora velmora-render velmora.1 velmora-render.1 INSTALL copyright; do
        [ -e "$folder/$file" ] || fail "the archive lacks $file"
    done
    ! grep -q "@RUNTIME_PACKAGES@" "$folder/INSTALL" || fail "INSTALL does not name the runtime packages"
    # As INSTALL says: the bundles copied into the home folder.
    mkdir -p "$home/.vst3" "$home/.lv2"
    cp -r "$folder/Velmora.vst3" "$home/.vst3/"
    cp -r "$folder/Velmora.lv2" "$home/.lv2/"
    HOME="$home" "$check" --reference "$build/Velmora_artefacts/Release/VST3/Velmora.vst3" \
        --bundle "$home/.vst3/Velmora.vst3" || fail "the archive's VST 3"
    HOME="$home" "$folder/velmora-render" --help > /dev/null || fail "the archive's velmora-render --help"

    # Every library the binaries load comes from a runtime package that
    # INSTALL names; none is a build package.
    named=" $(tr -s ' \n' ' ' < "$folder/INSTALL") "
    for binary in "$folder/velmora" "$folder/velmora-render" "$folder"/Velmora.vst3/Contents/*-linux/Velmora.so \
        "$folder/Velmora.lv2/libVelmora.so" "$folder/Velmora.clap"; do
        listing="$(ldd "$binary")" || fail "ldd $binary"
        ! grep -q "not found" <<< "$listing" || fail "$binary: $(grep "not found" <<< "$listing")"
        for library in $(grep -o '/[^ ]*' <<< "$listing"); do
            owner="$(dpkg-query -S "$library" 2>/dev/null || dpkg-query -S "$(readlink -f "$library")" 2>/dev/null)" \
                || fail "$binary loads $library, which no Debian package holds"
            package="${owner%%[:,]*}"
            case "$package" in
            *-dev | juce-modules-source | build-essential) fail "$binary needs the build package $package" ;;
            esac
            [[ "$named" == *" $package "* ]] || fail "$binary loads $library from $package, which INSTALL does not name"
        done
    done
    echo "the archive's binaries load only libraries of the packages INSTALL names"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
