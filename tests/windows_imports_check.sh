#!/usr/bin/env bash
# Every shipped Windows binary imports only DLLs that come with Windows: the
# MinGW runtime is linked in, and no library of the build machine is assumed.
#   windows_imports_check.sh OBJDUMP BINARY...
set -u
objdump="$1"
shift
# Windows' own system libraries (msvcrt.dll is the C runtime Windows carries).
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|shlwapi|winmm|ws2_32|wsock32|wininet|winhttp|version|imm32|rpcrt4|dxgi|d2d1|dwrite|d3d11|dwmapi|uxtheme|setupapi|crypt32|bcrypt|msvcrt|avrt|usp10|opengl32|shcore)\.dll$'
failed=0
for binary in "$@"; do
    if [ ! -f "$binary" ]; then
        echo "missing: $binary"
        failed=1
        continue
    fi
    imports="$("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)"
    if [ -z "$imports" ]; then
        echo "$binary: no imports read"
        failed=1
        continue
    fi
    echo "$(basename "$binary"): $(echo $imports)"
    while read -r dll; do
        if ! [[ "$dll" =~ $allowed ]]; then
            echo "  not a Windows system DLL: $dll"
            failed=1
        fi
    done <<< "$imports"
done
exit $failed
