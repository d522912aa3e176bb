# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# Writes a manual page (man(7) markup) from what a program says of itself, as help2man does, so
# that the page never says other than --help:
#   cmake -DPROGRAM=... -DNAME=tovi-cli -DSUMMARY="..." -DVERSION=1.2.3 -DOUTPUT=tovi-cli.1
#         [-DTOPICS="help call|help chat"] [-DSEE_ALSO="tovi-reference-server(1)"] -P manpagefromhelp.cmake
# The page holds the --help text as DESCRIPTION, then the text of each topic (the arguments after
# the program, e.g. "help call") under COMMANDS, each as the program prints it.

foreach(required PROGRAM NAME SUMMARY VERSION OUTPUT)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "manpagefromhelp.cmake needs -D${required}=...")
    endif()
endforeach()

# The program's words in English, whatever the locale of the build; a sanitizer build's leak
# report at exit is no failure of the help.
function(program_says out)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C LANG=C LANGUAGE= QT_LOGGING_RULES=*=false ASAN_OPTIONS=detect_leaks=0
                            ${PROGRAM} ${ARGN}
                    OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors TIMEOUT 30)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${PROGRAM} ${ARGN} ended with ${status}: ${errors}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text shown as it is, in man(7) markup: a backslash and a minus written as roff wants them, a
# line that starts with a dot or an apostrophe kept from being read as a request, and a heading
# line ("Options:") in bold.
function(roff_text out text)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    string(REGEX REPLACE "(^|\n)([A-Z][A-Za-z ]*:)\n" "\\1\\\\fB\\2\\\\fR\n" text "${text}")
    set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

program_says(help --help)
# The usage lines are the synopsis; the rest describes the program.
string(REGEX MATCH "^Usage: [^\n]*(\n       [^\n]*)*" usage "${help}")
if(NOT usage)
    message(FATAL_ERROR "${PROGRAM} --help does not begin with 'Usage: '")
endif()
string(LENGTH "${usage}" usage_length)
string(SUBSTRING "${help}" ${usage_length} -1 description)
string(REGEX REPLACE "^\n+" "" description "${description}")
string(REGEX REPLACE "(^|\n)(Usage:)? +" "\\1" synopsis "${usage}")

string(TOUPPER "${NAME}" title)
string(REPLACE "-" "\\-" name_roff "${NAME}")
set(page ".\\\" Written from '${NAME} --help' when the program was built; do not edit.\n")
string(APPEND page ".TH ${title} 1 \"\" \"toviclient ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${name_roff} \\- ${SUMMARY}\n")
roff_text(synopsis_roff "${synopsis}")
string(APPEND page ".SH SYNOPSIS\n${synopsis_roff}")
roff_text(description_roff "${description}")
string(APPEND page ".SH DESCRIPTION\n${description_roff}")
string(REPLACE "|" ";" TOPICS "${TOPICS}")
string(REPLACE "|" ";" SEE_ALSO "${SEE_ALSO}")
if(TOPICS)
    string(APPEND page ".SH COMMANDS\n")
    foreach(topic IN LISTS TOPICS)
        separate_arguments(topic_arguments UNIX_COMMAND "${topic}")
        program_says(topic_text ${topic_arguments})
        list(GET topic_arguments -1 topic_name)
        roff_text(topic_roff "${topic_text}")
        string(APPEND page ".SS ${topic_name}\n${topic_roff}")
    endforeach()
endif()
if(SEE_ALSO)
    string(REPLACE ";" ", " see_also "${SEE_ALSO}")
    string(REPLACE "-" "\\-" see_also "${see_also}")
    string(APPEND page ".SH SEE ALSO\n${see_also}\n")
endif()
file(WRITE ${OUTPUT} "${page}")
