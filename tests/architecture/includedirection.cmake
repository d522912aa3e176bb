# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# cmake -DCXX=... -DINCLUDES=a|b -DDEFINES=x|y -DHEADER=h -DEXPECT=compiles|refused -DWORK_DIR=...
#       -P includedirection.cmake
#
# Compiles a source holding only `#include "HEADER"` with an area's include folders and
# definitions. "compiles" expects it to compile; "refused" expects the compiler to say that it
# cannot find the header, and nothing else: a command that fails for another reason fails here.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(source ${WORK_DIR}/probe.cpp)
file(WRITE ${source} "#include \"${HEADER}\"\n")

string(REPLACE "|" ";" includes "${INCLUDES}")
string(REPLACE "|" ";" defines "${DEFINES}")
set(arguments -std=c++17 -fPIC -fsyntax-only)
foreach(folder ${includes})
    list(APPEND arguments -I${folder})
endforeach()
foreach(define ${defines})
    list(APPEND arguments -D${define})
endforeach()
if(NOT includes)
    message(FATAL_ERROR "the area's target has no include folders")
endif()

execute_process(COMMAND ${CXX} ${arguments} ${source} WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "([][+.*?^$()|\\\\])" "\\\\\\1" header_pattern "${HEADER}")
if(EXPECT STREQUAL "compiles")
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "\"${HEADER}\" should compile with the area's include path, but:\n${output}")
    endif()
elseif(EXPECT STREQUAL "refused")
    if(rc EQUAL 0)
        message(FATAL_ERROR "\"${HEADER}\" compiled with the area's include path: the include runs the wrong way")
    endif()
    # GCC: "x.h: No such file or directory"; Clang: "'x.h' file not found".
    if(NOT output MATCHES "${header_pattern}'?:? (No such file or directory|file not found)")
        message(FATAL_ERROR "\"${HEADER}\" was refused for another reason than not being found:\n${output}")
    endif()
else()
    message(FATAL_ERROR "EXPECT is compiles or refused, not \"${EXPECT}\"")
endif()
