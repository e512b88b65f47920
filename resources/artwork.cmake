# The editor's artwork: every bitmap the layout loads is drawn in code by a
# program of ours (resources/make_artwork.cpp) and written at build time into
# ${CMAKE_BINARY_DIR}/artwork, so the repository holds no painted binaries.
# Included from the top-level CMakeLists.txt after find_package(JUCE).

set(VELMORA_ARTWORK_FONT
    "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"
    CACHE FILEPATH "Roboto-Regular.ttf (fonts-roboto-unhinted), the font of the artwork's texts")
set(VELMORA_ARTWORK_DIR ${CMAKE_BINARY_DIR}/artwork)
set(VELMORA_ARTWORK_FILES
    button.png button_browse.png button_config.png button_red.png checkbox.png
    polybox.png knob.png knob_small.png learn.png unlearn.png led.png prev.png
    next.png config.png param.png browser.png digits.png back.jpg)
list(TRANSFORM VELMORA_ARTWORK_FILES PREPEND ${VELMORA_ARTWORK_DIR}/
    OUTPUT_VARIABLE VELMORA_ARTWORK_OUTPUTS)

if(CMAKE_CROSSCOMPILING AND WIN32)
    # Windows draws text through GDI, whose small labels come out less legible
    # than FreeType's: the artwork is drawn by the program built for the build
    # machine, the same picture as on Linux.
    include(ExternalProject)
    set(artworkTool ${CMAKE_BINARY_DIR}/artwork-tool)
    ExternalProject_Add(velmora_artwork_tool
        SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/artwork-tool
        BINARY_DIR ${artworkTool}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
        BUILD_COMMAND ${CMAKE_COMMAND} --build . --target velmora_make_artwork
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${artworkTool}/velmora_make_artwork)
    set(artworkProgram ${artworkTool}/velmora_make_artwork)
    set(artworkDepends velmora_artwork_tool)
else()
    include(${CMAKE_CURRENT_LIST_DIR}/artwork_program.cmake)
    set(artworkProgram velmora_make_artwork)
    set(artworkDepends velmora_make_artwork)
endif()

add_custom_command(
    OUTPUT ${VELMORA_ARTWORK_OUTPUTS}
    COMMAND ${artworkProgram} ${VELMORA_ARTWORK_DIR} ${VELMORA_ARTWORK_FONT}
    DEPENDS ${artworkDepends} ${VELMORA_ARTWORK_FONT}
    COMMENT "Drawing the editor artwork into artwork/"
    VERBATIM)
add_custom_target(velmora_artwork ALL DEPENDS ${VELMORA_ARTWORK_OUTPUTS})

# The application icon for the desktop entry, drawn by the same program: PNGs
# at the usual hicolor sizes and the SVG, both from one list of shapes.
set(VELMORA_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(VELMORA_ICON_SIZES 16 32 48 64 128 256)
set(VELMORA_ICON_OUTPUTS)
foreach(size IN LISTS VELMORA_ICON_SIZES)
    list(APPEND VELMORA_ICON_OUTPUTS ${VELMORA_ICON_DIR}/velmora-${size}.png)
endforeach()
list(APPEND VELMORA_ICON_OUTPUTS ${VELMORA_ICON_DIR}/velmora.svg)

add_custom_command(
    OUTPUT ${VELMORA_ICON_OUTPUTS}
    COMMAND ${artworkProgram} --icons ${VELMORA_ICON_DIR}
    DEPENDS ${artworkDepends}
    COMMENT "Drawing the application icon into icons/"
    VERBATIM)
add_custom_target(velmora_icons ALL DEPENDS ${VELMORA_ICON_OUTPUTS})

# The written files decode with the frame sizes the layout places (checked
# with the program that drew them).
if(VELMORA_BUILD_TESTS AND TARGET velmora_artwork_juce)
    enable_testing()
    include(${PROJECT_SOURCE_DIR}/cmake/googletest.cmake)
    add_executable(velmora_artwork_check ${PROJECT_SOURCE_DIR}/tests/artwork_check.cpp)
    target_link_libraries(velmora_artwork_check PRIVATE
        velmora_artwork_juce GTest::gtest GTest::gtest_main)
    target_compile_definitions(velmora_artwork_check PRIVATE
        VELMORA_ARTWORK_DIR="${VELMORA_ARTWORK_DIR}")
    add_dependencies(velmora_artwork_check velmora_artwork)
    gtest_discover_tests(velmora_artwork_check DISCOVERY_TIMEOUT 60)
endif()
