#!/usr/bin/env bash
# Sets up, builds and runs Velmora on Debian 12.
#   scripts/velmora.sh run   install what is missing, build, install the plug-ins, run
#   scripts/velmora.sh test  install what is missing, build, run every test
#   scripts/velmora.sh package  install what is missing, build the Debian package
#                               and the release archive into build/
#   scripts/velmora.sh test-arm64  install what is missing, cross-build for 64-bit
#                                  ARM into build-arm64/ and run its tests under
#                                  the emulator, against this machine's build
#   scripts/velmora.sh test-windows  install what is missing, cross-build for 64-bit
#                                    Windows into build-windows/ and run its tests
#                                    under Wine, against this machine's build
#   scripts/velmora.sh package-windows  install what is missing, cross-build for
#                                       Windows and make its installer and zip
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$here/build}"
jobs="${VELMORA_JOBS:-2}"

packages=(
    build-essential cmake pkg-config git
    juce-modules-source lv2-dev libcurl4-openssl-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libx11-dev libxext-dev
    libxrandr-dev libxinerama-dev libxcursor-dev libxtst-dev
    fonts-roboto-unhinted xdg-user-dirs
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth imagemagick python3-mido
    clang libclang-rt-14-dev
    sordi lilv-utils qtractor
    lintian desktop-file-utils appstream
)

# The cross build for 64-bit ARM: Debian's cross compilers, its user-mode
# emulator, and the arm64 variants of the libraries the build links.
arm64_packages=(
    crossbuild-essential-arm64 qemu-user
    libcurl4-openssl-dev:arm64 libasound2-dev:arm64 libjack-jackd2-dev:arm64
    libfreetype-dev:arm64 libx11-dev:arm64 libxext-dev:arm64 libxrandr-dev:arm64
    libxinerama-dev:arm64 libxcursor-dev:arm64 libxtst-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64
    lv2-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
)

# The cross build for 64-bit Windows: Debian's MinGW-w64 (posix threads),
# Wine to run what it builds, zlib for MinGW, the tools for source packages
# (libpng and libjpeg are built from Debian's sources), and the installer's.
windows_packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine64 libz-mingw-w64-dev dpkg-dev nsis zip unzip googletest
)
# Source packages whose sources Debian serves (a newer security update's
# source may be missing from the mirror).
windows_sources=(libpng1.6=1.6.39-2+deb12u5 libjpeg-turbo=1:2.1.5-2)

install_missing() {
    local missing=()
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    if [ "${1:-}" = arm64 ]; then
        packages+=("${arm64_packages[@]}")
        dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
    fi
    [ "${1:-}" = windows ] && packages+=("${windows_packages[@]}")
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

configure_and_build() {
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
    cmake --build "$build" -j "$jobs"
}

artefacts() { echo "$build/Velmora_artefacts/Release"; }

# Cross-builds for 64-bit Windows into $cross (extra CMake options in "$@"),
# with a Wine prefix of the build's own for what the build runs.
windows_build() {
    cross="${VELMORA_WINDOWS_BUILD_DIR:-$here/build-windows}"
    windows_sources "$cross/sources"
    # The prefix is made once before anything runs in it, and one Wine server
    # is kept for the whole run instead of one per program.
    export VELMORA_WINEPREFIX="$cross/wine-prefix"
    # No server left from an earlier run: "wineserver -p" fails beside one.
    WINEPREFIX="$VELMORA_WINEPREFIX" wineserver -k 2> /dev/null || true
    WINEPREFIX="$VELMORA_WINEPREFIX" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        /usr/lib/wine/wine64 wineboot --init > /dev/null 2>&1
    WINEPREFIX="$VELMORA_WINEPREFIX" wineserver -w
    # Wine links the prefix's Music, Documents and the like to the real home:
    # folders of the prefix's own keep what the build and the tests write there.
    for link in "$VELMORA_WINEPREFIX"/drive_c/users/*/*; do
        if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
    done
    WINEPREFIX="$VELMORA_WINEPREFIX" wineserver -p
    trap 'WINEPREFIX="$VELMORA_WINEPREFIX" wineserver -k 2> /dev/null || true' EXIT
    cmake -S "$here" -B "$cross" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
        -DVELMORA_WINDOWS_SOURCES="$cross/sources" -DVELMORA_BUILD_BENCHMARKS=OFF "$@"
    cmake --build "$cross" -j "$jobs"
}

# Debian's libpng and libjpeg sources, unpacked with Debian's patches into
# $1/png and $1/jpeg, for the Windows build to compile.
windows_sources() {
    local dir="$1" sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    [ -f "$dir/png/png.h" ] && [ -f "$dir/jpeg/jpeglib.h" ] && return 0
    if ! apt-get source --print-uris "${windows_sources[0]}" > /dev/null 2>&1; then
        # The source index: a deb-src entry beside each of Debian's own.
        if [ -f /etc/apt/sources.list.d/debian.sources ]; then
            sed -n 's/^Types: deb$/Types: deb-src/p; /^Types:/!p' /etc/apt/sources.list.d/debian.sources \
                | $sudo tee /etc/apt/sources.list.d/velmora-debian-src.sources > /dev/null
        else
            sed -n 's/^deb /deb-src /p' /etc/apt/sources.list \
                | $sudo tee /etc/apt/sources.list.d/velmora-debian-src.list > /dev/null
        fi
        $sudo apt-get update
    fi
    rm -rf "$dir" && mkdir -p "$dir/download"
    (cd "$dir/download" && apt-get source --download-only "${windows_sources[@]}")
    dpkg-source -x "$dir"/download/libpng1.6_*.dsc "$dir/png" > /dev/null
    dpkg-source -x "$dir"/download/libjpeg-turbo_*.dsc "$dir/jpeg" > /dev/null
}

case "${1:-}" in
    run)
        install_missing
        configure_and_build -DVELMORA_BUILD_TESTS=OFF
        mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.clap"
        rm -rf "$HOME/.vst3/Velmora.vst3" "$HOME/.lv2/Velmora.lv2"
        cp -r "$(artefacts)/VST3/Velmora.vst3" "$HOME/.vst3/"
        cp -r "$(artefacts)/LV2/Velmora.lv2" "$HOME/.lv2/"
        cp "$(artefacts)/CLAP/Velmora.clap" "$HOME/.clap/"
        echo "Installed $HOME/.vst3/Velmora.vst3, $HOME/.clap/Velmora.clap and $HOME/.lv2/Velmora.lv2"
        if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
            exec "$(artefacts)/Standalone/Velmora"
        else
            echo "No display: rendering the demo song through the plug-in code instead."
            "$build/velmora-render" --midi "$build/velmora-demo.mid" "$build/velmora-demo.wav"
            echo "The demo is in $build/velmora-demo.wav"
        fi
        ;;
    test)
        install_missing
        configure_and_build -DVELMORA_BUILD_TESTS=ON
        cd "$build"
        # The editor's tests need a display: a virtual one where there is none.
        if [ -n "${DISPLAY:-}" ]; then
            ctest --output-on-failure --timeout 600
        else
            xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --timeout 600
        fi
        ;;
    test-arm64)
        install_missing arm64
        # This machine's renderer and file tool are what the arm64 build's
        # output is compared with.
        cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=ON
        cmake --build "$build" -j "$jobs" --target velmora-render velmora_file_exchange
        cross="${VELMORA_ARM64_BUILD_DIR:-$here/build-arm64}"
        cmake -S "$here" -B "$cross" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$here/cmake/arm64-linux-gnu.cmake" \
            -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCHMARKS=OFF -DVELMORA_NATIVE_BUILD_DIR="$build"
        cmake --build "$cross" -j "$jobs"
        cd "$cross"
        # What the emulated run proves is the platform: the voices' paths and
        # our functions to the bit, renders and files against this machine's,
        # loading and playing through the hosts, the renderer, run-time
        # libraries, the artwork. The rest of the core's tests only repeat the
        # x86-64 run's (the same code on the same system).
        arm64_tests='LanePaths|VoiceLanesChoice|PortableMath|CrossArch|^Host\.|Vst3|Lv2|Transport|AudioThread'
        arm64_tests+='|FakeMaster|WithoutMaster|RenderMidi|Artwork|ClapEntry|Clap\.TheDemoSong|Clap\.TheState'
        if [ -n "${DISPLAY:-}" ]; then
            ctest --output-on-failure --timeout 1800 -j "$jobs" -R "$arm64_tests"
        else
            xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --timeout 1800 -j "$jobs" -R "$arm64_tests"
        fi
        ;;
    test-windows)
        install_missing windows
        # This machine's renderer and file tool are what the Windows build's
        # output is compared with.
        cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=ON
        cmake --build "$build" -j "$jobs" --target velmora-render velmora_file_exchange
        windows_build -DVELMORA_BUILD_TESTS=ON -DVELMORA_NATIVE_BUILD_DIR="$build"
        cd "$cross"
        # Wine's desktop and services keep the display of the program that
        # started them: the build's (none: a small virtual desktop that clips
        # the editor's window). They end here and start again on the tests'
        # display before ctest, so that none holds ctest's output open either.
        WINEPREFIX="$VELMORA_WINEPREFIX" wineserver -k 2> /dev/null || true
        WINEPREFIX="$VELMORA_WINEPREFIX" wineserver -w
        # A test that fails is run once more: Wine has been seen to lose a
        # program at its start (once in some thousand); ctest shows both runs.
        # Tests that failed twice run a last time alone, their output at the
        # end of the log where it is easy to find.
        windows_tests='export WINEPREFIX="$VELMORA_WINEPREFIX" WINEDEBUG=-all
            wineserver -p > /dev/null 2>&1
            /usr/lib/wine/wine64 wineboot > /dev/null 2>&1 < /dev/null
            ctest --output-on-failure --timeout 1800 -j "$jobs" --repeat until-pass:2 && exit 0
            echo "The failed tests once more, alone:"
            ctest --rerun-failed --output-on-failure --timeout 1800
            exit 1'
        if [ -n "${DISPLAY:-}" ]; then
            jobs="$jobs" bash -c "$windows_tests"
        else
            jobs="$jobs" xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "$windows_tests"
        fi
        ;;
    package-windows)
        install_missing windows
        windows_build -DVELMORA_BUILD_TESTS=OFF
        bash "$here/packaging/windows/make_installer.sh" "$cross" \
            "$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")" > "$cross/package.log" 2>&1 \
            || { cat "$cross/package.log"; exit 1; }
        echo "Windows installer: $(ls "$cross"/velmora-*-windows-x64-setup.exe)"
        echo "Windows zip:       $(ls "$cross"/velmora-*-windows-x64.zip)"
        ;;
    package)
        install_missing
        configure_and_build -DVELMORA_BUILD_TESTS=OFF
        bash "$here/tests/package_check.sh" make "$build" > "$build/package.log" 2>&1 \
            || { cat "$build/package.log"; exit 1; }
        echo "Debian package:  $(ls "$build"/velmora_*.deb)"
        echo "Release archive: $(ls "$build"/velmora-*-linux-*.tar.xz)"
        ;;
    *)
        echo "usage: $0 run|test|test-arm64|test-windows|package|package-windows" >&2
        exit 2
        ;;
esac
