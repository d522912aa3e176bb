# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# run(command args...): runs a command and stops the script with its output when it fails;
# run_output holds what it printed (both streams).
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT rc EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed (${rc}): ${command}\n${output}")
    endif()
    set(run_output "${output}" PARENT_SCOPE)
endfunction()
