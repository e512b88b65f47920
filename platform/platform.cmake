# The platform's facilities behind platform/*.h: one implementation file per
# platform and facility, and the system libraries they need. Paths are
# relative to the source tree, as the core's own list is.
if(WIN32)
    set(VELMORA_PLATFORM_SOURCES
        platform/files_windows.cpp
        platform/folders_windows.cpp
        platform/library_windows.cpp
        platform/http_winhttp.cpp)
    # shell32: the known folders; ole32: freeing what they return; uuid:
    # the folders' identifiers.
    set(VELMORA_PLATFORM_LIBS winhttp shell32 ole32 uuid)
else()
    set(VELMORA_PLATFORM_SOURCES
        platform/files_posix.cpp
        platform/folders_posix.cpp
        platform/library_posix.cpp
        platform/http_curl.cpp)
    # The version check's one HTTP request.
    find_package(CURL REQUIRED)
    set(VELMORA_PLATFORM_LIBS CURL::libcurl ${CMAKE_DL_LIBS})
endif()
