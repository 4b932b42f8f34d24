# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build's programs all go into one folder, bin/, with the Qt
# DLLs, plugins and MinGW runtime of dist/windows/runtime-files.txt beside
# them: the layout of an installation, so that wine (and Windows) finds
# every DLL by the program's own folder, and Qt its plugins.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# qm37_windows_runtime_file(OUT FROM PATH): where FROM PATH of the list is.
function(qm37_windows_runtime_file out from path)
    if(from STREQUAL "qt")
        set(file ${QM37_WINDOWS_QT_DIR}/${path})
    elseif(from STREQUAL "runtime")
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${path}
                        OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
    else()
        message(FATAL_ERROR "runtime-files.txt: unknown source ${from} for ${path}")
    endif()
    if(NOT IS_ABSOLUTE "${file}" OR NOT EXISTS "${file}")
        message(FATAL_ERROR "runtime-files.txt: ${from} ${path} not found (${file})")
    endif()
    set(${out} ${file} PARENT_SCOPE)
endfunction()

# qm37_windows_runtime(DEST [EXTRA QT PATHS...]): copies the list (and the
# extra paths of the Qt cache, e.g. Qt6Test.dll for the tests) into DEST.
function(qm37_windows_runtime dest)
    file(STRINGS ${PROJECT_SOURCE_DIR}/dist/windows/runtime-files.txt lines REGEX "^[a-z]")
    foreach(extra ${ARGN})
        list(APPEND lines "qt ${extra}")
    endforeach()
    foreach(line ${lines})
        separate_arguments(parts UNIX_COMMAND "${line}")
        list(GET parts 0 from)
        list(GET parts 1 path)
        qm37_windows_runtime_file(file ${from} ${path})
        set(into ${dest})
        if(path MATCHES "^plugins/([^/]+)/")
            set(into ${dest}/${CMAKE_MATCH_1})
        endif()
        file(COPY ${file} DESTINATION ${into})
    endforeach()
endfunction()
