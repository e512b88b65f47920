# The drawing program and JUCE's graphics compiled for it (and for the check
# of its files). Included by artwork.cmake, and by artwork-tool/ where the
# program is built for the build machine. JUCE's graphics are compiled once
# for both.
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

