# libpng and libjpeg for the Windows build. Debian's JUCE has its own copies
# stripped and Debian ships neither for MinGW, so both are built here from
# Debian's source packages (unpacked by scripts/velmora.sh into
# VELMORA_WINDOWS_SOURCES), static, and linked into every target that
# compiles JUCE's graphics. zlib is Debian's libz-mingw-w64-dev.
include(ExternalProject)

set(VELMORA_WINDOWS_SOURCES "" CACHE PATH
    "Debian's libpng1.6 and libjpeg-turbo sources, unpacked as png/ and jpeg/")
if(NOT EXISTS "${VELMORA_WINDOWS_SOURCES}/png/png.h" OR NOT EXISTS "${VELMORA_WINDOWS_SOURCES}/jpeg/jpeglib.h")
    message(FATAL_ERROR "The Windows build needs Debian's libpng1.6 and libjpeg-turbo sources in "
        "VELMORA_WINDOWS_SOURCES (png/ and jpeg/); scripts/velmora.sh test-windows fetches them")
endif()

set(imageLibs ${CMAKE_BINARY_DIR}/image-libs)
set(crossArgs
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=${imageLibs}
    -DCMAKE_INSTALL_LIBDIR=lib
    -DCMAKE_C_FLAGS=-ffp-contract=off)

ExternalProject_Add(velmora_libjpeg
    SOURCE_DIR ${VELMORA_WINDOWS_SOURCES}/jpeg
    BINARY_DIR ${CMAKE_BINARY_DIR}/image-libs-build/jpeg
    CMAKE_ARGS ${crossArgs} -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF
        -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build . --target jpeg-static
    # Only the library and its headers; JUCE's loader also reads the internal
    # header, and declares "boolean" itself inside its own namespace.
    INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory ${imageLibs}/lib ${imageLibs}/include
        COMMAND ${CMAKE_COMMAND} -E copy libjpeg.a ${imageLibs}/lib/
        COMMAND ${CMAKE_COMMAND} -E copy jconfig.h ${VELMORA_WINDOWS_SOURCES}/jpeg/jpeglib.h
            ${VELMORA_WINDOWS_SOURCES}/jpeg/jmorecfg.h ${VELMORA_WINDOWS_SOURCES}/jpeg/jerror.h
            ${VELMORA_WINDOWS_SOURCES}/jpeg/jpegint.h ${imageLibs}/include/
        COMMAND ${CMAKE_COMMAND} -DFILE=${imageLibs}/include/jconfig.h
            -P ${CMAKE_CURRENT_LIST_DIR}/jconfig-boolean.cmake
    BUILD_BYPRODUCTS ${imageLibs}/lib/libjpeg.a)

ExternalProject_Add(velmora_libpng
    SOURCE_DIR ${VELMORA_WINDOWS_SOURCES}/png
    BINARY_DIR ${CMAKE_BINARY_DIR}/image-libs-build/png
    CMAKE_ARGS ${crossArgs} -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
        -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_PROGRAMS=ON
        -DSKIP_INSTALL_FILES=ON
    BUILD_COMMAND ${CMAKE_COMMAND} --build . --target png_static
    INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory ${imageLibs}/lib ${imageLibs}/include
        COMMAND ${CMAKE_COMMAND} -E copy libpng16.a ${imageLibs}/lib/libpng.a
        COMMAND ${CMAKE_COMMAND} -E copy pnglibconf.h ${VELMORA_WINDOWS_SOURCES}/png/png.h
            ${VELMORA_WINDOWS_SOURCES}/png/pngconf.h ${imageLibs}/include/
    BUILD_BYPRODUCTS ${imageLibs}/lib/libpng.a)

file(MAKE_DIRECTORY ${imageLibs}/include)
add_library(velmora_image_libs INTERFACE)
add_dependencies(velmora_image_libs velmora_libjpeg velmora_libpng)
target_include_directories(velmora_image_libs INTERFACE ${imageLibs}/include)
target_link_libraries(velmora_image_libs INTERFACE ${imageLibs}/lib/libpng.a ${imageLibs}/lib/libjpeg.a
    /usr/x86_64-w64-mingw32/lib/libz.a)
