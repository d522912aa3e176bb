# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# cmake -DSOURCE_DIR=... -P loggingcategories.cmake
# The categories file names every logging category the libraries write to, and no other: the
# categories declared with Q_LOGGING_CATEGORY and the host logger's modules (lower-case wide
# strings; the endpoint name is upper-case).
cmake_minimum_required(VERSION 3.16)
file(STRINGS ${SOURCE_DIR}/api/toviclient.categories lines REGEX "^[^#]")
set(listed "")
foreach(line ${lines})
    string(REGEX MATCH "^[^ ]+" name "${line}")
    if(NOT line MATCHES "DEFAULT_SEVERITY \\[(DEBUG|INFO|WARNING|CRITICAL)\\]$")
        message(FATAL_ERROR "toviclient.categories: no default severity for ${name}: ${line}")
    endif()
    list(APPEND listed ${name})
endforeach()

set(used "")
file(GLOB_RECURSE sources ${SOURCE_DIR}/host/*.cpp ${SOURCE_DIR}/core/*.cpp ${SOURCE_DIR}/client/*.cpp
    ${SOURCE_DIR}/api/*.cpp ${SOURCE_DIR}/session/*.cpp ${SOURCE_DIR}/history/*.cpp ${SOURCE_DIR}/instruction/*.cpp
    ${SOURCE_DIR}/config/*.cpp ${SOURCE_DIR}/report/*.cpp ${SOURCE_DIR}/ipc/*.cpp)
foreach(source ${sources})
    file(STRINGS ${source} declarations REGEX "Q_LOGGING_CATEGORY\\([A-Za-z_]+, *\"[^\"]+\"|std::wstring [A-Za-z_]+\\(L\"[a-z][a-z.]*\"\\)")
    foreach(declaration ${declarations})
        string(REGEX MATCH "\"([^\"]+)\"" quoted "${declaration}")
        list(APPEND used ${CMAKE_MATCH_1})
    endforeach()
endforeach()
list(REMOVE_DUPLICATES used)

set(missing ${used})
list(REMOVE_ITEM missing ${listed})
set(stale ${listed})
list(REMOVE_ITEM stale ${used})
if(missing OR stale OR NOT used)
    message(FATAL_ERROR "toviclient.categories: missing [${missing}], not used [${stale}], found in the sources [${used}]")
endif()
