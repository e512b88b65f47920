# GoogleTest for the tests: Debian's build on Linux; for Windows, where Debian
# has none, built here from Debian's googletest sources (/usr/src/googletest).
if(TARGET GTest::gtest)
    return()
endif()
if(WIN32)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    # Its own build names the targets GTest::gtest and GTest::gtest_main.
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)
