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

# JUCE's graphics compiled once for the generator and the check of its files.
add_library(velmora_artwork_juce STATIC)
target_link_libraries(velmora_artwork_juce
    PRIVATE
        juce::juce_graphics
    PUBLIC
        juce::juce_recommended_config_flags
        velmora_image_libs)
target_compile_definitions(velmora_artwork_juce PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)
target_compile_definitions(velmora_artwork_juce INTERFACE
    $<TARGET_PROPERTY:velmora_artwork_juce,COMPILE_DEFINITIONS>)
target_include_directories(velmora_artwork_juce INTERFACE
    $<TARGET_PROPERTY:velmora_artwork_juce,INCLUDE_DIRECTORIES>)

add_executable(velmora_make_artwork ${CMAKE_CURRENT_LIST_DIR}/make_artwork.cpp)
target_link_libraries(velmora_make_artwork PRIVATE velmora_artwork_juce)
target_compile_options(velmora_make_artwork PRIVATE -Wall -Wextra)

add_custom_command(
    OUTPUT ${VELMORA_ARTWORK_OUTPUTS}
    COMMAND velmora_make_artwork ${VELMORA_ARTWORK_DIR} ${VELMORA_ARTWORK_FONT}
    DEPENDS velmora_make_artwork ${VELMORA_ARTWORK_FONT}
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
    COMMAND velmora_make_artwork --icons ${VELMORA_ICON_DIR}
    DEPENDS velmora_make_artwork
    COMMENT "Drawing the application icon into icons/"
    VERBATIM)
add_custom_target(velmora_icons ALL DEPENDS ${VELMORA_ICON_OUTPUTS})

# The written files decode with the frame sizes the layout places.
if(VELMORA_BUILD_TESTS)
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
