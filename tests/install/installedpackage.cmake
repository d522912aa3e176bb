# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DLIBDIR=... -DBINDIR=...
#       -DCONFIGURED_PREFIX=... -DREADELF=... -DNM=... -DSOVERSION=... -DVERSION=... -DQMAKE=...
#       -DQT_MAJOR_VERSION=5|6 [-DEXTRA_FLAGS=...] -P installedpackage.cmake
#
# Stages the build as a package would (a DESTDIR install under an absolute prefix), checks what
# landed where, and uses the staged tree as a host project would: the examples built against it
# with find_package(ToviClient) (ToviClient6 for Qt 6), its programs run from it, pkg-config asked
# about it.

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(stage ${WORK_DIR}/stage)
set(install_prefix /opt/toviclient)
set(prefix ${stage}${install_prefix})
set(ENV{DESTDIR} ${stage})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${install_prefix})
unset(ENV{DESTDIR})

# Everything a host needs is in place. The Qt 6 build names its libraries, packages and folders
# apart (a 6 in each), so that it installs beside the Qt 5 build.
if(QT_MAJOR_VERSION EQUAL 6)
    set(suffix 6)
    set(include include/toviclient6)
else()
    set(suffix "")
    set(include include)
endif()
set(package ToviClient${suffix})
set(host_libraries toviclient lumolite lumort lumolitegui lumolitewidgets)
set(files
    ${include}/toviclient/toviclient.h
    ${include}/toviclient/icopilotnotify.h
    ${include}/toviclient/tovitypes.h
    ${include}/toviclient/toviclient_export.h
    ${include}/toviclient/toviclient_version.h
    ${include}/tovihost/lumolite/khostservices.h
    ${include}/tovihost/lumolite/kcoreapplication.h
    ${include}/tovihost/lumolite/lumolite_export.h
    ${include}/tovihost/lumort/lumort_export.h
    ${include}/tovihost/lumolitegui/kguiapplication.h
    ${include}/tovihost/lumolitewidgets/kapplication.h
    ${include}/tovihostipc/lumolite/kipcclientchannel.h
    ${include}/tovihostipc/lumolite/kcompactprotocolfactory.h
    ${BINDIR}/tovi-cli
    share/toviclient/translations/tovierrormsg_zh_CN.qm
    share/toviclient/translations/tovicli_zh_CN.qm
    share/qlogging-categories${QT_MAJOR_VERSION}/toviclient.categories
    share/bash-completion/completions/tovi-cli
    share/man/man1/tovi-cli.1
    ${LIBDIR}/cmake/${package}/${package}Config.cmake
    ${LIBDIR}/cmake/${package}/${package}ConfigVersion.cmake
    ${LIBDIR}/pkgconfig/toviclient${suffix}.pc
    ${LIBDIR}/pkgconfig/lumoliteipc${suffix}.pc
    ${LIBDIR}/pkgconfig/lumolitegui${suffix}.pc
    ${LIBDIR}/pkgconfig/lumolitewidgets${suffix}.pc)
foreach(library ${host_libraries})
    list(APPEND files ${LIBDIR}/lib${library}${suffix}.so ${LIBDIR}/lib${library}${suffix}.so.${SOVERSION})
endforeach()
foreach(file ${files})
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
# The headers that include Thrift's are not where a host of the public interface looks.
file(GLOB thrift_headers ${prefix}/${include}/tovihost/*/kipcclientchannel.h ${prefix}/${include}/tovihost/*/kcompactprotocolfactory.h)
if(thrift_headers)
    message(FATAL_ERROR "headers that include Thrift's among the host's: ${thrift_headers}")
endif()
if(EXISTS ${BUILD_DIR}/bin/tovi-reference-server AND NOT EXISTS ${prefix}/${BINDIR}/tovi-reference-server)
    message(FATAL_ERROR "not installed: ${BINDIR}/tovi-reference-server")
endif()
if(EXISTS ${BUILD_DIR}/bin/tovi-reference-server AND NOT EXISTS ${prefix}/share/man/man1/tovi-reference-server.1)
    message(FATAL_ERROR "not installed: share/man/man1/tovi-reference-server.1")
endif()
# The library's internals stay inside the build.
file(GLOB_RECURSE internal_headers ${prefix}/include/toviclientmgr.h ${prefix}/include/*/toviclientmgr.h
    ${prefix}/include/*/kframereader.h ${prefix}/include/*/*_p.h)
if(internal_headers)
    message(FATAL_ERROR "internal headers installed: ${internal_headers}")
endif()

# Libraries find each other beside themselves, programs find them from the program folder, and a
# library folder the loader searches anyway gets no RUNPATH: so the staged tree runs as it is.
file(RELATIVE_PATH bin_to_lib ${install_prefix}/${BINDIR} ${install_prefix}/${LIBDIR})
set(library_runpath "$ORIGIN")
set(program_runpath "$ORIGIN/${bin_to_lib}")
if(CONFIGURED_PREFIX MATCHES "^/(usr/?)?$")
    set(library_runpath "")
    set(program_runpath "")
    set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
endif()
foreach(library ${host_libraries})
    set(library ${library}${suffix})
    set(file ${prefix}/${LIBDIR}/lib${library}.so)
    file(READ_ELF ${file} RUNPATH runpath RPATH rpath)
    if(NOT "${runpath}" STREQUAL "${library_runpath}" OR rpath)
        message(FATAL_ERROR "lib${library}.so: RUNPATH \"${runpath}\" RPATH \"${rpath}\", expected RUNPATH \"${library_runpath}\"")
    endif()
    # A versioned SONAME, and only the library's own names exported: no instances of the
    # standard library's templates that another library could bind to. Symbols of local binding
    # (a lower-case kind other than u, v, w) bind nothing; Qt 6's code model leaves a few in the
    # dynamic table.
    run(${READELF} -d ${file})
    if(NOT run_output MATCHES "\\[lib${library}\\.so\\.${SOVERSION}\\]")
        message(FATAL_ERROR "lib${library}.so: no SONAME lib${library}.so.${SOVERSION}:\n${run_output}")
    endif()
    run(${NM} -D --defined-only -C ${file})
    string(REGEX MATCHALL "\n[0-9a-f]+ [A-Zuvw] (std::|__gnu_cxx::|apache::|boost::|typeinfo for std::|typeinfo name for std::|vtable for std::)[^\n]*"
        foreign "\n${run_output}")
    if(foreign)
        message(FATAL_ERROR "lib${library}.so exports names that are not its own:${foreign}")
    endif()
endforeach()
foreach(program tovi-cli tovi-reference-server)
    if(EXISTS ${prefix}/${BINDIR}/${program})
        file(READ_ELF ${prefix}/${BINDIR}/${program} RUNPATH runpath RPATH rpath)
        if(NOT "${runpath}" STREQUAL "${program_runpath}" OR rpath)
            message(FATAL_ERROR "${program}: RUNPATH \"${runpath}\" RPATH \"${rpath}\", expected RUNPATH \"${program_runpath}\"")
        endif()
    endif()
endforeach()

# A host project finds the package without REQUIRED: found with everything it offers (and without
# Thrift, which the shared libraries keep to themselves), or not found with a reason, and its
# configuration goes on either way.
# Where Thrift is found, the IPC channel's headers come with it (ToviClient::lumoliteipc). The
# consumer builds and runs a small host, so the package is used as well as found.
set(flags "")
if(EXTRA_FLAGS)
    set(flags -DCMAKE_CXX_FLAGS=${EXTRA_FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS})
endif()
set(consumer ${SOURCE_DIR}/tests/install/consumer)
set(consumer_args ${flags} -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DTOVI_PACKAGE=${package} -DQT_MAJOR_VERSION=${QT_MAJOR_VERSION})
set(ENV{PKG_CONFIG_LIBDIR} ${WORK_DIR}/no-pkg-config-files)
run(${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/consumer-found ${consumer_args} -DEXPECT_FOUND=ON -DEXPECT_IPC=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer-found)
unset(ENV{PKG_CONFIG_LIBDIR})
run(${READELF} -d ${WORK_DIR}/consumer-found/consumerhost)
if(NOT run_output MATCHES "\\[libtoviclient${suffix}\\.so\\.${SOVERSION}\\]" OR NOT run_output MATCHES "\\[libQt${QT_MAJOR_VERSION}Core\\.so")
    message(FATAL_ERROR "the host built with find_package(${package}) links:\n${run_output}")
endif()
set(ENV{LC_ALL} C.UTF-8)
run(${WORK_DIR}/consumer-found/consumerhost)
if(NOT run_output STREQUAL "toviclient ${VERSION}: Please upload documents within 500 pages(50016)\n")
    message(FATAL_ERROR "the host built with find_package(${package}) ran as: ${run_output}")
endif()
unset(ENV{LC_ALL})
run(${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/consumer-ipc ${consumer_args} -DEXPECT_FOUND=ON -DEXPECT_IPC=ON)
run(${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/consumer-without-qt ${consumer_args}
    -DEXPECT_FOUND=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt${QT_MAJOR_VERSION}=ON)
if(NOT run_output MATCHES "${package} not found: [^\n]*Qt${QT_MAJOR_VERSION}")
    message(FATAL_ERROR "the package missing Qt was not reported:\n${run_output}")
endif()

# The examples, built as a project of their own against the staged package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/example -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQT_MAJOR_VERSION=${QT_MAJOR_VERSION} ${flags})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/example)
if(NOT EXISTS ${WORK_DIR}/example/toviclient-chat)
    message(FATAL_ERROR "the chat window was not built against the package")
endif()

# The example runs against the installed libraries. No server is started for it here, so it
# ends with its request failed; its error messages come from the installed catalogue.
set(ENV{XDG_RUNTIME_DIR} ${WORK_DIR})
set(ENV{TOVI_ASSISTANT_SERVER} ${WORK_DIR}/no-such-server)
set(ENV{LC_ALL} C.UTF-8)
execute_process(COMMAND ${WORK_DIR}/example/toviclient-example RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE errors
    TIMEOUT 60)
if(NOT rc EQUAL 1 OR NOT output MATCHES "error 50016: Please upload documents within 500 pages\\(50016\\)"
        OR NOT output MATCHES "request failed: ")
    message(FATAL_ERROR "the example built against the package ran as (${rc}):\n${output}${errors}")
endif()

# The staged program runs from where it lies, and finds the staged catalogue from there.
set(ENV{LC_ALL} zh_CN.UTF-8)
set(ENV{LANGUAGE} zh_CN)
run(${prefix}/${BINDIR}/tovi-cli error-message 50016)
if(NOT run_output MATCHES "\\(50016\\)" OR run_output MATCHES "Please upload")
    message(FATAL_ERROR "the installed tovi-cli did not speak the installed catalogue: ${run_output}")
endif()
# Its own words come from its own catalogue, installed beside the library's.
execute_process(COMMAND ${prefix}/${BINDIR}/tovi-cli no-such-command RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT rc EQUAL 2 OR NOT output MATCHES "未知的命令 'no-such-command'")
    message(FATAL_ERROR "the installed tovi-cli did not speak its own catalogue (${rc}): ${output}")
endif()
# The installed completion completes the installed program's actions.
find_program(BASH bash)
if(BASH)
    execute_process(COMMAND ${BASH} -c "source \"$1\"; COMP_WORDS=(\"$2\" call get_c); COMP_CWORD=2; _tovi_cli; echo \"\${COMPREPLY[*]}\""
                        bash ${prefix}/share/bash-completion/completions/tovi-cli ${prefix}/${BINDIR}/tovi-cli
                    RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT rc EQUAL 0 OR NOT output STREQUAL "get_chat_session\n")
        message(FATAL_ERROR "the installed completion of tovi-cli offered (${rc}): ${output}${errors}")
    endif()
endif()

# pkg-config gives what a compiler needs for the same library; Thrift only for static linking,
# and even then without Thrift's own .pc file: a host of the public interface needs none of it.
# Only the plug-ins' package, lumoliteipc, asks for Thrift.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
    set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
    run(${PKG_CONFIG} --cflags --libs toviclient${suffix})
    if(NOT run_output MATCHES "-ltoviclient${suffix} -llumolite${suffix} -llumort${suffix}"
            OR NOT run_output MATCHES "/${include}/tovihost( |$)" OR run_output MATCHES "-lthrift|tovihostipc")
        message(FATAL_ERROR "pkg-config gave: ${run_output}")
    endif()
    run(${PKG_CONFIG} --libs --static toviclient${suffix})
    if(NOT run_output MATCHES "-lthrift")
        message(FATAL_ERROR "pkg-config --static gave: ${run_output}")
    endif()
    run(${PKG_CONFIG} --cflags --libs lumolitewidgets${suffix})
    if(NOT run_output MATCHES "-llumolitewidgets${suffix}" OR NOT run_output MATCHES "-ltoviclient${suffix}" OR NOT run_output MATCHES "QtWidgets")
        message(FATAL_ERROR "pkg-config lumolitewidgets${suffix} gave: ${run_output}")
    endif()
    run(${PKG_CONFIG} --cflags lumoliteipc${suffix})
    if(NOT run_output MATCHES "/${include}/tovihostipc" OR NOT run_output MATCHES "/${include}/tovihost( |$)")
        message(FATAL_ERROR "pkg-config lumoliteipc${suffix} gave: ${run_output}")
    endif()
    # Qt's .pc files alone, without Thrift's: the host's package resolves, the plug-ins' does not.
    set(qt_only ${WORK_DIR}/qt-pkg-config-files)
    file(MAKE_DIRECTORY ${qt_only})
    run(${PKG_CONFIG} --variable=pcfiledir Qt${QT_MAJOR_VERSION}Core)
    string(STRIP "${run_output}" qt_pcdir)
    file(GLOB qt_pc_files ${qt_pcdir}/Qt${QT_MAJOR_VERSION}*.pc)
    file(COPY ${qt_pc_files} DESTINATION ${qt_only})
    set(ENV{PKG_CONFIG_LIBDIR} ${qt_only})
    foreach(options "--cflags;--libs" "--libs;--static")
        run(${PKG_CONFIG} ${options} toviclient${suffix})
        if(NOT run_output MATCHES "-ltoviclient${suffix}")
            message(FATAL_ERROR "pkg-config ${options} toviclient${suffix} without thrift.pc gave: ${run_output}")
        endif()
    endforeach()
    execute_process(COMMAND ${PKG_CONFIG} --cflags lumoliteipc${suffix} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(rc EQUAL 0)
        message(FATAL_ERROR "pkg-config lumoliteipc${suffix} resolved without thrift.pc")
    endif()
    unset(ENV{PKG_CONFIG_LIBDIR})
endif()

# A qmake host project finds the package through pkg-config (CONFIG += link_pkgconfig,
# PKGCONFIG += toviclient), builds against the staged headers and libraries, and runs.
find_program(MAKE NAMES make gmake)
if(NOT MAKE)
    message(FATAL_ERROR "the qmake host needs make (tools/dev/deps.sh installs it)")
endif()
set(qmake_host ${WORK_DIR}/qmakehost)
file(MAKE_DIRECTORY ${qmake_host})
set(qmake_flags "")
if(EXTRA_FLAGS)
    set(qmake_flags "QMAKE_CXXFLAGS+=${EXTRA_FLAGS}" "QMAKE_LFLAGS+=${EXTRA_FLAGS}")
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
execute_process(COMMAND ${QMAKE} ${SOURCE_DIR}/tests/install/qmakehost/qmakehost.pro ${qmake_flags} TOVI_PACKAGE=toviclient${suffix}
    WORKING_DIRECTORY ${qmake_host} RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "qmake failed on the qmake host (${rc}):\n${output}")
endif()
execute_process(COMMAND ${MAKE} WORKING_DIRECTORY ${qmake_host} RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT rc EQUAL 0 OR NOT output MATCHES "-I[^ ]*/stage${install_prefix}/${include} ")
    message(FATAL_ERROR "the qmake host did not build against the staged headers (${rc}):\n${output}")
endif()
set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
set(ENV{LC_ALL} C.UTF-8)
unset(ENV{LANGUAGE})
run(${qmake_host}/qmakehost)
if(NOT run_output STREQUAL "toviclient ${VERSION}: Please upload documents within 500 pages(50016)\n")
    message(FATAL_ERROR "the qmake host ran as: ${run_output}")
endif()
message(STATUS "the package staged in ${stage} runs and builds the examples")
