# Releases: where `cmake --install` puts Velmora, the Debian package CPack
# makes of it, and the release archive of ready plug-ins. Included from the
# top-level CMakeLists.txt after the plug-in, the renderer and the artwork.

include(GNUInstallDirs)

set(VELMORA_APP_ID com.example.quenvale.velmora)
set(VELMORA_ARTEFACTS ${CMAKE_BINARY_DIR}/Velmora_artefacts/$<CONFIG>)
set(VELMORA_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# Manual pages and the changelog are installed compressed, without the time
# of compression in them, so that two builds give the same files.
set(VELMORA_GZIP_DIR ${CMAKE_BINARY_DIR}/packaging)
set(VELMORA_MAN_PAGES ${VELMORA_GZIP_DIR}/velmora.1.gz ${VELMORA_GZIP_DIR}/velmora-render.1.gz)
set(VELMORA_CHANGELOG ${VELMORA_GZIP_DIR}/changelog.gz)
configure_file(${VELMORA_PACKAGING_DIR}/changelog.in ${VELMORA_GZIP_DIR}/changelog @ONLY)
foreach(page velmora velmora-render)
    add_custom_command(
        OUTPUT ${VELMORA_GZIP_DIR}/${page}.1.gz
        COMMAND gzip -9 -n -c ${VELMORA_PACKAGING_DIR}/${page}.1 > ${VELMORA_GZIP_DIR}/${page}.1.gz
        DEPENDS ${VELMORA_PACKAGING_DIR}/${page}.1
        VERBATIM)
endforeach()
add_custom_command(
    OUTPUT ${VELMORA_CHANGELOG}
    COMMAND gzip -9 -n -c ${VELMORA_GZIP_DIR}/changelog > ${VELMORA_CHANGELOG}
    DEPENDS ${VELMORA_GZIP_DIR}/changelog
    VERBATIM)
add_custom_target(velmora_packaging_files ALL DEPENDS ${VELMORA_MAN_PAGES} ${VELMORA_CHANGELOG})

# The plug-in bundles as the hosts' default search paths expect them.
# Shared objects are not executable; the font stays out of the package,
# whose plug-ins use the copy built into them (Debian ships the font itself).
set(VELMORA_FILE_MODE OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(VELMORA_DIR_MODE OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(DIRECTORY ${VELMORA_ARTEFACTS}/VST3/Velmora.vst3
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/vst3
    FILE_PERMISSIONS ${VELMORA_FILE_MODE} DIRECTORY_PERMISSIONS ${VELMORA_DIR_MODE}
    PATTERN "Roboto-Regular.ttf" EXCLUDE)
install(DIRECTORY ${VELMORA_ARTEFACTS}/LV2/Velmora.lv2
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/lv2
    FILE_PERMISSIONS ${VELMORA_FILE_MODE} DIRECTORY_PERMISSIONS ${VELMORA_DIR_MODE})
# CLAP hosts search their folders recursively: a vendor folder keeps the
# shared object out of /usr/lib/clap itself, where CPack would take it for a
# system library and have the package call ldconfig.
install(FILES ${VELMORA_ARTEFACTS}/CLAP/Velmora.clap
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/clap/Quenvale PERMISSIONS ${VELMORA_FILE_MODE})

install(PROGRAMS ${VELMORA_ARTEFACTS}/Standalone/Velmora DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME velmora)
install(TARGETS velmora-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${VELMORA_PACKAGING_DIR}/${VELMORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VELMORA_PACKAGING_DIR}/${VELMORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS VELMORA_ICON_SIZES)
    install(FILES ${VELMORA_ICON_DIR}/velmora-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${VELMORA_APP_ID}.png)
endforeach()
install(FILES ${VELMORA_ICON_DIR}/velmora.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${VELMORA_APP_ID}.svg)
install(FILES ${VELMORA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${VELMORA_PACKAGING_DIR}/copyright ${VELMORA_CHANGELOG}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)

# `cmake --install --strip` and CPack strip what install(TARGETS) installs;
# the programs and the plug-ins' libraries are stripped here alike, as
# Debian strips shared objects.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        foreach(file
                \"\${root}/${CMAKE_INSTALL_BINDIR}/velmora\"
                \"\${root}/${CMAKE_INSTALL_LIBDIR}/vst3/Velmora.vst3/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux/Velmora.so\"
                \"\${root}/${CMAKE_INSTALL_LIBDIR}/lv2/Velmora.lv2/libVelmora.so\"
                \"\${root}/${CMAKE_INSTALL_LIBDIR}/clap/Quenvale/Velmora.clap\")
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
                --remove-section=.note \"\${file}\" RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR \"cannot strip \${file}\")
            endif()
        endforeach()
    endif()")

# --- The Debian package ---------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR Quenvale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
# The LV2 bundle's maintainer.
set(CPACK_PACKAGE_CONTACT "Quenvale <support@quenvale.example.com>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quenvale <support@quenvale.example.com>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quenvale.example.com")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE opens these when the editor or the application shows a window, so
# dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ardour | carla, zenity | kdialog")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "six-track analog polysynth with sequencer (VST3, CLAP, LV2, standalone)")
# The synopsis comes first; CPack formats the paragraphs for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Velmora is a software synthesizer: a six-track, six-voice analog
polysynth with a real-time sequencer and an arpeggiator. Each track plays
its own program on its own MIDI channel, monophonic, polyphonic or legato,
with oscillators, noise, a resonant filter, envelopes and an LFO per track,
and its own stereo output beside the sum. It comes with 100 factory
programs.

Two sequencer loops are recorded from the keyboard and overdubbed track by
track; the arpeggiator plays held keys up and down or as played. Both can
follow the host's tempo.

This package contains the VST 3, CLAP and LV2 plug-ins for hosts such as
Ardour, Reaper, Bitwig Studio, Qtractor and Carla, the standalone
application for ALSA and JACK, and velmora-render, which plays MIDI files
into WAV files.")
include(CPack)

# --- The release archive --------------------------------------------------
# The two bundles, the programs, the manual pages, INSTALL and the
# licences, stripped, in one folder named like the archive.
set(VELMORA_ARCHIVE_NAME velmora-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(VELMORA_ARCHIVE ${CMAKE_BINARY_DIR}/${VELMORA_ARCHIVE_NAME}.tar.xz)
add_custom_target(velmora_release_archive
    COMMAND ${CMAKE_COMMAND}
        -DSTAGE=${CMAKE_BINARY_DIR}/archive/${VELMORA_ARCHIVE_NAME}
        -DARCHIVE=${VELMORA_ARCHIVE}
        -DARTEFACTS=${VELMORA_ARTEFACTS}
        -DRENDER=$<TARGET_FILE:velmora-render>
        -DPACKAGING=${VELMORA_PACKAGING_DIR}
        -DVERSION=${PROJECT_VERSION}
        -DPROCESSOR=${CMAKE_SYSTEM_PROCESSOR}
        -DSTRIP=${CMAKE_STRIP}
        -P ${VELMORA_PACKAGING_DIR}/make_archive.cmake
    DEPENDS Velmora_VST3 Velmora_LV2 Velmora_CLAP Velmora_Standalone velmora-render
    COMMENT "Making ${VELMORA_ARCHIVE_NAME}.tar.xz"
    VERBATIM)
