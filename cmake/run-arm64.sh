#!/bin/sh
# Runs an arm64 program under Debian's user-mode emulator, with the arm64
# libraries of the multiarch tree; a program of the build machine runs as it
# is. CMake puts this in front of every program the cross build runs.
program="$1"
case "$(od -An -t x1 -j 18 -N 2 "$program" 2>/dev/null | tr -d ' ')" in
    b700) exec qemu-aarch64 -L /usr/aarch64-linux-gnu "$@" ;; # EM_AARCH64
    *) exec "$@" ;;
esac
