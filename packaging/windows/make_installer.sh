#!/usr/bin/env bash
# Makes the Windows installer (NSIS) and the zip for copying by hand from a
# Windows build folder.
#   make_installer.sh BUILD_DIR VERSION
set -euo pipefail
build="$(cd "$1" && pwd)"
version="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
artefacts="$build/Velmora_artefacts/Release"
vst3="$artefacts/VST3/Velmora.vst3"
clap="$artefacts/CLAP/Velmora.clap"
standalone="$artefacts/Standalone/Velmora.exe"
render="$build/velmora-render.exe"
for f in "$vst3/Contents/x86_64-win/Velmora.vst3" "$clap" "$standalone" "$render"; do
    [ -f "$f" ] || { echo "missing: $f" >&2; exit 1; }
done

# Stripped copies of what ships: the symbols are for debugging the build.
stage="$build/windows-package"
rm -rf "$stage" && mkdir -p "$stage/bin"
cp -r "$vst3" "$stage/"
x86_64-w64-mingw32-strip "$stage/Velmora.vst3/Contents/x86_64-win/Velmora.vst3"
cp "$clap" "$stage/"
x86_64-w64-mingw32-strip "$stage/Velmora.clap"
clap="$stage/Velmora.clap"
cp "$standalone" "$render" "$stage/bin/"
x86_64-w64-mingw32-strip "$stage/bin/Velmora.exe" "$stage/bin/velmora-render.exe"
vst3="$stage/Velmora.vst3"
standalone="$stage/bin/Velmora.exe"
render="$stage/bin/velmora-render.exe"

# The licence text: the project's terms, then what the Windows binaries carry
# besides (linked in statically there, where Linux links them at run time).
cat "$here/../copyright" "$here/copyright-windows.txt" > "$stage/LICENSE.txt"

installer="$build/velmora-$version-windows-x64-setup.exe"
makensis -V2 -DVERSION="$version" -DVST3="$vst3" -DCLAP="$clap" -DSTANDALONE="$standalone" -DRENDER="$render" \
    -DLICENSE="$stage/LICENSE.txt" -DOUTFILE="$installer" "$here/velmora.nsi"

zip="$build/velmora-$version-windows-x64.zip"
mkdir -p "$stage/Velmora-$version"
cp -r "$vst3" "$clap" "$standalone" "$render" "$stage/LICENSE.txt" "$stage/Velmora-$version/"
rm -f "$zip"
(cd "$stage" && zip -qr -X "$zip" "Velmora-$version")
echo "$installer"
echo "$zip"
