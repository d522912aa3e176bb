# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# tovi_install_runpaths(PREFIX p BINDIR b LIBDIR l SYSTEM_DIRS d... LIBRARY_VAR lv PROGRAM_VAR pv)
#
# The RUNPATHs installed files carry, relative to where they lie, so that a staged (DESTDIR) or
# moved installation finds its own libraries: the libraries find each other beside themselves
# ($ORIGIN), programs in the library folder seen from the program folder ($ORIGIN/../lib, or
# $ORIGIN/../lib/x86_64-linux-gnu with a multiarch library folder). A library folder that the
# dynamic loader searches anyway (/usr/lib/x86_64-linux-gnu, ...) gets no RUNPATH at all, as
# distributions want it. Script mode may include this file too (the install tests do).
function(tovi_normal_path var path)
    get_filename_component(path "${path}" ABSOLUTE)
    string(REGEX REPLACE "/+" "/" path "${path}")
    string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
    set(${var} "${path}" PARENT_SCOPE)
endfunction()

function(tovi_install_runpaths)
    cmake_parse_arguments(R "" "PREFIX;BINDIR;LIBDIR;LIBRARY_VAR;PROGRAM_VAR" "SYSTEM_DIRS" ${ARGN})
    foreach(dir BINDIR LIBDIR)
        if(IS_ABSOLUTE "${R_${dir}}")
            set(full_${dir} "${R_${dir}}")
        else()
            set(full_${dir} "${R_PREFIX}/${R_${dir}}")
        endif()
        tovi_normal_path(full_${dir} "${full_${dir}}")
    endforeach()
    set(system_dirs "")
    foreach(dir ${R_SYSTEM_DIRS})
        tovi_normal_path(dir "${dir}")
        list(APPEND system_dirs "${dir}")
    endforeach()
    if(full_LIBDIR IN_LIST system_dirs)
        set(${R_LIBRARY_VAR} "" PARENT_SCOPE)
        set(${R_PROGRAM_VAR} "" PARENT_SCOPE)
        return()
    endif()
    file(RELATIVE_PATH bin_to_lib "${full_BINDIR}" "${full_LIBDIR}")
    set(${R_LIBRARY_VAR} "$ORIGIN" PARENT_SCOPE)
    if(bin_to_lib STREQUAL "")
        set(${R_PROGRAM_VAR} "$ORIGIN" PARENT_SCOPE)
    else()
        set(${R_PROGRAM_VAR} "$ORIGIN/${bin_to_lib}" PARENT_SCOPE)
    endif()
endfunction()
