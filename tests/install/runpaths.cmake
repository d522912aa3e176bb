# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# cmake -P runpaths.cmake: the RUNPATHs chosen for each kind of installation.
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ToviClientRunpath.cmake)

set(system /lib /lib/x86_64-linux-gnu /usr/lib /usr/lib/x86_64-linux-gnu /usr/lib64)
set(failures "")
# prefix | bindir | libdir | library RUNPATH | program RUNPATH ("-" for none)
foreach(row
        "/usr/local|bin|lib|$ORIGIN|$ORIGIN/../lib"
        "/opt/toviclient|bin|lib/x86_64-linux-gnu|$ORIGIN|$ORIGIN/../lib/x86_64-linux-gnu"
        "/opt/toviclient|bin|lib64|$ORIGIN|$ORIGIN/../lib64"
        "/opt/toviclient|libexec/tovi|lib|$ORIGIN|$ORIGIN/../../lib"
        "/opt/toviclient|/opt/toviclient/bin|/opt/toviclient/lib/x86_64-linux-gnu|$ORIGIN|$ORIGIN/../lib/x86_64-linux-gnu"
        "/usr|bin|lib/x86_64-linux-gnu|-|-"
        "/usr|bin|lib|-|-"
        "/|usr/bin|usr/lib/x86_64-linux-gnu/|-|-")
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 prefix)
    list(GET fields 1 bindir)
    list(GET fields 2 libdir)
    list(GET fields 3 expected_library)
    list(GET fields 4 expected_program)
    foreach(kind expected_library expected_program)
        if(${kind} STREQUAL "-")
            set(${kind} "")
        endif()
    endforeach()
    tovi_install_runpaths(PREFIX ${prefix} BINDIR ${bindir} LIBDIR ${libdir} SYSTEM_DIRS ${system}
        LIBRARY_VAR library PROGRAM_VAR program)
    if(NOT library STREQUAL expected_library OR NOT program STREQUAL expected_program)
        string(APPEND failures "  ${prefix} ${bindir} ${libdir}: library \"${library}\", program \"${program}\"; "
            "expected \"${expected_library}\", \"${expected_program}\"\n")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "wrong RUNPATHs:\n${failures}")
endif()
