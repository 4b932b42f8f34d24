# SPDX-License-Identifier: GPL-3.0-or-later
# The dates of the credits: run as
#   cmake -DQM37_SOURCE_DIR=... -DWORK_DIR=... -P BuildDatesTest.cmake
# Fails (a non-zero exit) when a date is not the one expected. With
# -DDATES_ONLY=ON it only computes the dates for the folder WORK_DIR.
cmake_minimum_required(VERSION 3.25)
include(${QM37_SOURCE_DIR}/cmake/BuildDates.cmake)

if(DATES_ONLY)
    qm37_build_dates(month date "${WORK_DIR}")
    message("${month}|${date}")
    return()
endif()

function(expect_dates what source_dir month date)
    qm37_build_dates(got_month got_date "${source_dir}")
    if(NOT got_month STREQUAL month OR NOT got_date STREQUAL date)
        message(SEND_ERROR "${what}: got '${got_month}' and '${got_date}', "
                           "expected '${month}' and '${date}'")
    endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/plain")

# SOURCE_DATE_EPOCH, in UTC, whatever the time zone.
set(ENV{TZ} "America/Los_Angeles")
foreach(case "0|January 1970|1970-01-01" "951782400|February 2000|2000-02-29"
             "1704067199|December 2023|2023-12-31" "1704067200|January 2024|2024-01-01"
             "1786579200|August 2026|2026-08-13" "1789257600|September 2026|2026-09-13")
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 epoch)
    list(GET fields 1 month)
    list(GET fields 2 date)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    expect_dates("SOURCE_DATE_EPOCH=${epoch}" "${WORK_DIR}/plain" "${month}" "${date}")
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL epoch)
        message(SEND_ERROR "SOURCE_DATE_EPOCH changed to '$ENV{SOURCE_DATE_EPOCH}'")
    endif()
endforeach()

# Without it: the constant in the source, for sources that are no checkout.
set(ENV{SOURCE_DATE_EPOCH} ${QM37_FALLBACK_EPOCH})
qm37_build_dates(fallback_month fallback_date "${WORK_DIR}/plain")
unset(ENV{SOURCE_DATE_EPOCH})
expect_dates("no checkout" "${WORK_DIR}/plain" "${fallback_month}" "${fallback_date}")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    message(SEND_ERROR "SOURCE_DATE_EPOCH was left set")
endif()

# A checkout: the commit date of HEAD, not its author date.
find_program(GIT git)
if(GIT)
    set(repo "${WORK_DIR}/repo")
    file(MAKE_DIRECTORY "${repo}")
    execute_process(COMMAND "${GIT}" init -q "${repo}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env "GIT_COMMITTER_DATE=@1000000000 +0000"
                "GIT_AUTHOR_DATE=@951782400 +0000" "${GIT}" -C "${repo}" -c user.name=QM37
                -c user.email=qm37@example.invalid -c commit.gpgsign=false commit -q
                --allow-empty -m dates
        COMMAND_ERROR_IS_FATAL ANY)
    expect_dates("commit" "${repo}" "September 2001" "2001-09-09")
    set(ENV{SOURCE_DATE_EPOCH} 1704067200)
    expect_dates("SOURCE_DATE_EPOCH over the commit" "${repo}" "January 2024" "2024-01-01")
    unset(ENV{SOURCE_DATE_EPOCH})
else()
    message(WARNING "no git: the commit date was not checked")
endif()

# A SOURCE_DATE_EPOCH that is no number stops the configuration.
foreach(bad "12abc" "-5" " 7")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "SOURCE_DATE_EPOCH=${bad}" ${CMAKE_COMMAND}
                            -DQM37_SOURCE_DIR=${QM37_SOURCE_DIR} -DWORK_DIR=${WORK_DIR}/plain
                            -DDATES_ONLY=ON -P ${CMAKE_CURRENT_LIST_FILE}
                    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(NOT failed)
        message(SEND_ERROR "SOURCE_DATE_EPOCH='${bad}' was taken")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
