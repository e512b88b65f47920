#!/bin/sh
# Runs a Windows program under Wine; a program of the build machine runs as
# it is. CMake puts this in front of every program the cross build runs.
# The Wine prefix is the build's own (VELMORA_WINEPREFIX, else wine-prefix
# beside the program's build folder), made on first use.
program="$1"
case "$(head -c 2 "$program" 2>/dev/null)" in
    MZ) ;;
    *) exec "$@" ;;
esac
if [ -z "${VELMORA_WINEPREFIX:-}" ]; then
    dir="$(cd "$(dirname "$program")" && pwd)"
    # The build folder is the nearest one holding CMakeCache.txt.
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir="$(dirname "$dir")"; done
    [ "$dir" = / ] && dir="$(pwd)"
    VELMORA_WINEPREFIX="$dir/wine-prefix"
fi
export WINEPREFIX="$VELMORA_WINEPREFIX" WINEARCH=win64
# No debugger waiting forever on a crash, no prompts for Mono or Gecko.
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="
exec /usr/lib/wine/wine64 "$@"
