# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# cmake -DVERSION=... -DSOURCE_DIR=... -DHEADER=... -DPC=... -DCONFIG_VERSION=... -DCLI=... -DSERVER=...
#       -P versionspelling.cmake
#
# One spelling of the version wherever a host meets it: major.minor.patch in the project, the
# version header, the pkg-config and CMake packages, the programs' --version and the newest entry
# of CHANGELOG.md.

function(expect what found)
    if(NOT "${found}" STREQUAL "${VERSION}")
        message(FATAL_ERROR "${what} says \"${found}\", the project \"${VERSION}\"")
    endif()
endfunction()

if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "the project's version \"${VERSION}\" is not major.minor.patch")
endif()

file(READ ${HEADER} header)
string(REGEX MATCH "#define TOVICLIENT_VERSION_STRING \"([^\"]*)\"" _ "${header}")
expect("toviclient_version.h" "${CMAKE_MATCH_1}")
foreach(part MAJOR MINOR PATCH)
    string(REGEX MATCH "#define TOVICLIENT_VERSION_${part} ([0-9]+)" _ "${header}")
    list(APPEND parts ${CMAKE_MATCH_1})
endforeach()
list(JOIN parts "." joined)
expect("TOVICLIENT_VERSION_MAJOR, _MINOR and _PATCH" "${joined}")

file(STRINGS ${PC} pc_version REGEX "^Version: ")
string(REPLACE "Version: " "" pc_version "${pc_version}")
get_filename_component(pc_name ${PC} NAME)
expect(${pc_name} "${pc_version}")

file(READ ${CONFIG_VERSION} config_version)
string(REGEX MATCH "set\\(PACKAGE_VERSION \"([^\"]*)\"\\)" _ "${config_version}")
get_filename_component(config_name ${CONFIG_VERSION} NAME)
expect(${config_name} "${CMAKE_MATCH_1}")

# A cross build's programs run through its emulator (wine), and end their lines with CR LF there.
foreach(program ${CLI} ${SERVER})
    get_filename_component(name ${program} NAME_WE)
    execute_process(COMMAND ${EMULATOR} ${program} --version RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REPLACE "\r\n" "\n" output "${output}")
    if(NOT rc EQUAL 0 OR NOT output MATCHES "^${name} [^\n]*\n$")
        message(FATAL_ERROR "${name} --version (${rc}): ${output}")
    endif()
    string(REGEX REPLACE "^${name} ([^\n]*)\n$" "\\1" printed "${output}")
    expect("${name} --version" "${printed}")
endforeach()

# The newest entry comes first, and its heading links somewhere.
file(STRINGS ${SOURCE_DIR}/CHANGELOG.md headings REGEX "^## ")
list(GET headings 0 newest)
string(REGEX REPLACE "^## \\[([^]]*)\\].*" "\\1" newest_version "${newest}")
expect("CHANGELOG.md's newest entry \"${newest}\"" "${newest_version}")
file(STRINGS ${SOURCE_DIR}/CHANGELOG.md link REGEX "^\\[${newest_version}\\]: ")
if(NOT link)
    message(FATAL_ERROR "CHANGELOG.md: the heading [${newest_version}] links nowhere")
endif()
message(STATUS "version ${VERSION} spelt alike everywhere")
