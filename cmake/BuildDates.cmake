# SPDX-License-Identifier: GPL-3.0-or-later
# The two dates the credits show: the month of writing ("December 2026") and
# the build date ("2026-12-15"), in UTC with English month names whatever the
# locale. They are taken from SOURCE_DATE_EPOCH when the environment sets it
# to something, else from the commit date of HEAD when the sources are a git
# checkout, else from QM37_FALLBACK_EPOCH below, so that every build of one
# commit shows the same credits.

# 2026-12-15 00:00:00 UTC: for sources without their history (an unpacked
# archive) and no SOURCE_DATE_EPOCH. Move it on now and then.
set(QM37_FALLBACK_EPOCH 1797292800)

# qm37_build_dates(MONTH_VAR DATE_VAR SOURCE_DIR)
function(qm37_build_dates month_var date_var source_dir)
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
        set(epoch "$ENV{SOURCE_DATE_EPOCH}")
        if(NOT epoch MATCHES "^[0-9]+$")
            message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a number of seconds")
        endif()
    else()
        set(epoch ${QM37_FALLBACK_EPOCH})
        find_program(QM37_GIT git)
        if(QM37_GIT AND EXISTS "${source_dir}/.git")
            execute_process(COMMAND "${QM37_GIT}" -C "${source_dir}" log -1 --format=%ct
                            OUTPUT_VARIABLE commit_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                            RESULT_VARIABLE failed ERROR_QUIET)
            if(NOT failed AND commit_epoch MATCHES "^[0-9]+$")
                set(epoch ${commit_epoch})
                qm37_reconfigure_when_head_moves("${source_dir}")
            endif()
        endif()
    endif()

    # string(TIMESTAMP) reads the time from SOURCE_DATE_EPOCH when it is set;
    # the caller's environment is put back afterwards.
    set(had_epoch FALSE)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(had_epoch TRUE)
        set(saved "$ENV{SOURCE_DATE_EPOCH}")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    string(TIMESTAMP date "%Y-%m-%d" UTC)
    string(TIMESTAMP year "%Y" UTC)
    string(TIMESTAMP month "%m" UTC)
    if(had_epoch)
        set(ENV{SOURCE_DATE_EPOCH} "${saved}")
    else()
        unset(ENV{SOURCE_DATE_EPOCH})
    endif()
    if(NOT date MATCHES "^[0-9]+-[0-9][0-9]-[0-9][0-9]$")
        message(FATAL_ERROR "${epoch} seconds give no date")
    endif()

    # Not %B: that would follow the locale.
    set(names January February March April May June July August September October November
              December)
    math(EXPR index "${month} - 1") # "08" and "09" are decimal here
    list(GET names ${index} name)
    set(${month_var} "${name} ${year}" PARENT_SCOPE)
    set(${date_var} "${date}" PARENT_SCOPE)
endfunction()

# A commit, checkout or reset moves HEAD and writes its log; configuring
# again then takes the new commit's date.
function(qm37_reconfigure_when_head_moves source_dir)
    if(CMAKE_SCRIPT_MODE_FILE)
        return()
    endif()
    foreach(name logs/HEAD HEAD)
        execute_process(COMMAND "${QM37_GIT}" -C "${source_dir}" rev-parse --git-path ${name}
                        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE failed ERROR_QUIET)
        if(NOT failed)
            get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${source_dir}")
            if(EXISTS "${path}")
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
            endif()
        endif()
    endforeach()
endfunction()
