# Makes the release archive: run by the velmora_release_archive target with
# STAGE (the folder to fill, named like the archive), ARCHIVE, ARTEFACTS (the
# plug-in targets' output folder), RENDER, PACKAGING, VERSION, PROCESSOR and
# STRIP defined.

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(COPY "${ARTEFACTS}/VST3/Velmora.vst3" "${ARTEFACTS}/LV2/Velmora.lv2" DESTINATION "${STAGE}")
file(COPY_FILE "${ARTEFACTS}/CLAP/Velmora.clap" "${STAGE}/Velmora.clap")
file(COPY_FILE "${ARTEFACTS}/Standalone/Velmora" "${STAGE}/velmora")
file(COPY_FILE "${RENDER}" "${STAGE}/velmora-render")
file(COPY "${PACKAGING}/velmora.1" "${PACKAGING}/velmora-render.1" "${PACKAGING}/copyright" DESTINATION "${STAGE}")

set(binaries "${STAGE}/velmora" "${STAGE}/velmora-render"
    "${STAGE}/Velmora.vst3/Contents/${PROCESSOR}-linux/Velmora.so" "${STAGE}/Velmora.lv2/libVelmora.so"
    "${STAGE}/Velmora.clap")
foreach(binary IN LISTS binaries)
    execute_process(COMMAND "${STRIP}" --strip-unneeded --remove-section=.comment --remove-section=.note "${binary}"
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot strip ${binary}")
    endif()
endforeach()

# The Debian packages of every library the binaries load, as ldd finds them
# here: INSTALL names them for a machine without the build packages.
set(packages)
foreach(binary IN LISTS binaries)
    execute_process(COMMAND ldd "${binary}" OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "ldd cannot read ${binary}")
    endif()
    string(REGEX MATCHALL "/[^ \n\t]+" libraries "${listing}")
    foreach(library IN LISTS libraries)
        file(REAL_PATH "${library}" real)
        set(owner)
        foreach(path "${library}" "${real}")
            execute_process(COMMAND dpkg-query -S "${path}" OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE missing)
            if(NOT missing)
                break()
            endif()
        endforeach()
        if(missing)
            message(FATAL_ERROR "no Debian package holds ${library}, which ${binary} loads")
        endif()
        string(REGEX REPLACE "[:,].*" "" owner "${owner}")
        list(APPEND packages "${owner}")
    endforeach()
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)
string(REPLACE ";" " " RUNTIME_PACKAGES "${packages}")
file(WRITE "${STAGE}/../runtime-packages.txt" "${RUNTIME_PACKAGES}\n")

# INSTALL wraps the list to the width of its text.
set(line "")
set(wrapped "")
foreach(package IN LISTS packages)
    string(LENGTH "${line} ${package}" width)
    if(line AND width GREATER 68)
        string(APPEND wrapped "${line}\n    ")
        set(line "${package}")
    elseif(line)
        set(line "${line} ${package}")
    else()
        set(line "${package}")
    endif()
endforeach()
set(RUNTIME_PACKAGES "${wrapped}${line}")
configure_file("${PACKAGING}/INSTALL" "${STAGE}/INSTALL" @ONLY)

get_filename_component(folder "${STAGE}" NAME)
get_filename_component(parent "${STAGE}" DIRECTORY)
file(REMOVE "${ARCHIVE}")
# A fixed time and owner in the archive, so that two builds of the same
# sources give the same file.
execute_process(COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=2026-12-13T00:00:00Z
        -cJf "${ARCHIVE}" "${folder}"
    WORKING_DIRECTORY "${parent}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot write ${ARCHIVE}")
endif()
message(STATUS "Release archive: ${ARCHIVE}")
