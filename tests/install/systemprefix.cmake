# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... [-DLAUNCHER=...] -DLIBDIR=...
#       -DBINDIR=... -DJOBS=n -DQT_MAJOR_VERSION=5|6 -P systemprefix.cmake
#
# Builds and stages the package as a distribution does: configured for the system prefix /usr,
# installed into a DESTDIR. Nothing installed carries a RUNPATH (the loader finds the libraries in
# the system's library folder), and the staged programs run when LD_LIBRARY_PATH names the staged
# library folder, as a packager tries them before the package is installed. Only what is installed
# is built, without optimisation: the plain build's install test covers the rest.

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
set(stage ${WORK_DIR}/stage)
set(launcher "")
if(LAUNCHER)
    set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} ${launcher}
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=${LIBDIR} -DCMAKE_INSTALL_BINDIR=${BINDIR} -DQT_MAJOR_VERSION=${QT_MAJOR_VERSION}
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DTOVI_BUILD_TESTS=OFF -DTOVI_BUILD_BENCH=OFF)
set(libraries toviclient lumolite lumort lumolitegui lumolitewidgets)
set(programs tovi-cli tovi-reference-server)
run(${CMAKE_COMMAND} --build ${build} --parallel ${JOBS}
    --target ${libraries} ${programs} tovierrormsg_catalogue tovicli_catalogue tovi-cli_manpage tovi-reference-server_manpage)
set(ENV{DESTDIR} ${stage})
run(${CMAKE_COMMAND} --install ${build})
unset(ENV{DESTDIR})
# Where a distribution's man and bash-completion look.
foreach(file share/man/man1/tovi-cli.1 share/man/man1/tovi-reference-server.1 share/bash-completion/completions/tovi-cli)
    if(NOT EXISTS ${stage}/usr/${file})
        message(FATAL_ERROR "not staged: /usr/${file}")
    endif()
endforeach()

set(prefix ${stage}/usr)
set(files "")
# The Qt 6 build's libraries carry a 6 (liblumolite6.so).
set(suffix "")
if(QT_MAJOR_VERSION EQUAL 6)
    set(suffix 6)
endif()
foreach(library ${libraries})
    list(APPEND files ${LIBDIR}/lib${library}${suffix}.so)
endforeach()
foreach(program ${programs})
    list(APPEND files ${BINDIR}/${program})
endforeach()
foreach(file ${files})
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "not installed under /usr: ${file}")
    endif()
    file(READ_ELF ${prefix}/${file} RUNPATH runpath RPATH rpath)
    if(runpath OR rpath)
        message(FATAL_ERROR "${file} installed under /usr carries RUNPATH \"${runpath}\" RPATH \"${rpath}\": a system prefix needs none")
    endif()
endforeach()

# The staged programs find the staged libraries (and the staged catalogues) as a packager runs them.
set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
set(ENV{LC_ALL} C.UTF-8)
unset(ENV{LANGUAGE})
run(${prefix}/${BINDIR}/tovi-cli --help)
if(NOT run_output MATCHES "^Usage: tovi-cli ")
    message(FATAL_ERROR "the staged tovi-cli --help printed: ${run_output}")
endif()
run(${prefix}/${BINDIR}/tovi-reference-server --version)
set(ENV{LC_ALL} zh_CN.UTF-8)
set(ENV{LANGUAGE} zh_CN)
run(${prefix}/${BINDIR}/tovi-cli error-message 50016)
if(NOT run_output MATCHES "\\(50016\\)" OR run_output MATCHES "Please upload")
    message(FATAL_ERROR "the staged tovi-cli did not speak the staged catalogue: ${run_output}")
endif()
message(STATUS "the package configured for /usr and staged in ${stage} has no RUNPATH and runs")
