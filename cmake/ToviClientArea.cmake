# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# The areas of the library (core, report, config, ipc, client, session, history, instruction,
# api) are object libraries of their own. An area's include path is its own folder and the folders
# of the areas it links, and it links only the areas it may use: an include that runs the wrong
# way does not compile. It links them privately, so that what an area uses stays out of the
# include path of the areas above it (a channel that reaches past client/ into ipc/ does not
# compile either); only an area whose own headers include a lower area's header passes that one on.
# The shared library that hosts load and the archive of the white-box tests are both made of all
# of them.

# The public records and interfaces, with the generated export header: every area may use them.
add_library(toviclient_headers INTERFACE)
add_library(ToviClient::headers ALIAS toviclient_headers)
target_include_directories(toviclient_headers INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/api/include>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)
target_link_libraries(toviclient_headers INTERFACE Qt::Core)

# What the library shares with its own tools and tests beyond the public headers (api/internal/):
# never installed, never seen by a host.
add_library(toviclient_internal_headers INTERFACE)
add_library(ToviClient::internal_headers ALIAS toviclient_internal_headers)
target_include_directories(toviclient_internal_headers INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/api/internal>)

# tovi_add_area(NAME SOURCES a.h a.cpp ... [PUBLIC_LINKS area ...] [LINKS area-target-or-library ...])
# Defines toviclient_NAME (alias ToviClient::NAME) from this folder. LINKS are what the area's
# sources use; PUBLIC_LINKS what its headers include, which the areas using it then see too.
# Every area's headers may include the public records and the host's core layer.
function(tovi_add_area name)
    cmake_parse_arguments(A "" "" "SOURCES;PUBLIC_LINKS;LINKS" ${ARGN})
    set(target toviclient_${name})
    add_library(${target} OBJECT ${A_SOURCES})
    add_library(ToviClient::${name} ALIAS ${target})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    # Objects of the shared library: its exported names are marked as exported, not imported.
    target_compile_definitions(${target} PUBLIC toviclient_EXPORTS PRIVATE ${TOVI_STRICT_QT_DEFINITIONS})
    target_link_libraries(${target} PUBLIC ToviClient::headers ToviClient::lumolite ${A_PUBLIC_LINKS} PRIVATE ${A_LINKS})
    # Hosts unload plug-ins: GNU unique symbols (from inline statics of the standard headers)
    # would make the loader keep the library mapped for the rest of the process.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -fno-gnu-unique)
    endif()
    set_property(GLOBAL APPEND PROPERTY TOVI_CLIENT_AREAS ${target})
endfunction()
