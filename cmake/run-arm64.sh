#!/bin/sh
# Runs an arm64 program under Debian's user-mode emulator; a program of the
# build machine runs as it is. CMake puts this in front of every program the
# cross build runs. The arm64 libraries come from the multiarch tree
# (/usr/lib/aarch64-linux-gnu, with libc6:arm64): under the cross
# toolchain's own C library (/usr/aarch64-linux-gnu) the emulated programs
# hang when they start threads.
program="$1"
case "$(od -An -t x1 -j 18 -N 2 "$program" 2>/dev/null | tr -d ' ')" in
    b700) exec qemu-aarch64 "$@" ;; # EM_AARCH64
    *) exec "$@" ;;
esac
