# Cross-building for 64-bit Windows on an x86-64 Debian 12 machine: Debian's
# MinGW-w64 compilers (the posix thread model: the win32 one lacks std::mutex
# in GCC 12), and Wine for every Windows program the build or the tests run
# (cmake/run-windows.sh, with a Wine prefix of the build's own).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Windows 7 and later.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE)
# MinGW's runtime (libstdc++, libgcc, winpthreads) goes into every binary:
# a Windows machine has none of its DLLs, and without them Wine exits with
# code 53 before main.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Libraries and headers of the MinGW tree (and of the image libraries built
# for it, through CMAKE_PREFIX_PATH); programs are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} "")
set(ENV{PKG_CONFIG_PATH} "")

# Debian's JUCE is the build machine's package: its code generator runs
# there, and its modules are compiled for Windows like ours.
set(JUCE_DIR "/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5" CACHE PATH "Debian's JUCE")

# Windows programs run under Wine in a prefix inside the build folder; the
# build machine's own programs (JUCE's code generator) run as they are.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/run-windows.sh")
