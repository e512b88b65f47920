#!/usr/bin/env bash
# The Windows installer as a user runs it, silently, in a fresh Wine prefix:
# every file lands where it belongs, a host scanning the standard VST 3
# folder finds and plays the instrument, and the uninstaller takes away
# everything the installer put there.
#   windows_installer_check.sh SETUP.exe HOST_CHECK.exe BUILT_VST3_MODULE WORK
set -u
setup="$1"
hostCheck="$2"
built="$3"
work="$4"

rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="
wine=/usr/lib/wine/wine64
trap 'wineserver -k 2> /dev/null || true' EXIT
$wine wineboot --init > /dev/null 2>&1 || { echo "cannot make a Wine prefix"; exit 1; }
wineserver -w
drive="$WINEPREFIX/drive_c"
failed=0

# What a fresh prefix holds, to compare with what the uninstaller leaves.
snapshot() {
    (cd "$drive" && find . -path ./users -prune -o -path ./windows -prune -o -print | LC_ALL=C sort)
}
snapshot > "$work/before.txt"

$wine "$setup" /S || { echo "the installer failed ($?)"; exit 1; }
wineserver -w

vst3="$drive/Program Files/Common Files/VST3/Velmora.vst3"
app="$drive/Program Files/Quenvale/Velmora"
for file in "$vst3/Contents/x86_64-win/Velmora.vst3" "$vst3/Contents/Resources/factory.syx" \
    "$drive/Program Files/Common Files/CLAP/Velmora.clap" \
    "$vst3/Contents/Resources/init.fxb" "$app/Velmora.exe" "$app/velmora-render.exe" "$app/LICENSE.txt" \
    "$app/Uninstall.exe" "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmora.lnk"; do
    if [ -f "$file" ]; then
        echo "  installed: ${file#$drive/}"
    else
        echo "  MISSING: ${file#$drive/}"
        failed=1
    fi
done
grep -q 'Quenvale Velmora' "$WINEPREFIX/system.reg" || { echo "  no uninstall entry in the registry"; failed=1; }

# A host that scans the standard folders finds this build's class there and
# plays a note.
$wine "$hostCheck" --reference "$built" --scan-default 'C:\Program Files\Common Files\VST3' \
    || { echo "  the installed plug-in was not found or did not play"; failed=1; }
"$wine" "$app/velmora-render.exe" --help > /dev/null || { echo "  the installed renderer does not start"; failed=1; }

# The uninstaller copies itself away and returns at once: wait for its work.
$wine "$app/Uninstall.exe" /S
wineserver -w
for _ in $(seq 1 60); do
    [ -e "$app" ] || [ -e "$vst3" ] || break
    sleep 1
done
snapshot > "$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt" > "$work/left.txt"; then
    echo "  the uninstaller left or changed:"
    sed 's/^/    /' "$work/left.txt"
    failed=1
fi
if grep -q 'Quenvale Velmora' "$WINEPREFIX/system.reg"; then
    echo "  the uninstall entry is still in the registry"
    failed=1
fi
[ $failed -eq 0 ] && echo "installed, found, played and removed whole"
exit $failed
