# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... [-DEXTRA_FLAGS=...] -P installedpackage.cmake

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT rc EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed (${rc}): ${command}\n${output}")
    endif()
    set(run_output "${output}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Everything a host needs is in place.
foreach(file
        ${LIBDIR}/libtoviclient.so
        ${LIBDIR}/liblumolite.so
        ${LIBDIR}/liblumort.so
        include/toviclient/toviclient.h
        include/toviclient/icopilotnotify.h
        include/toviclient/tovitypes.h
        include/toviclient/toviclient_export.h
        include/tovihost/lumolite/kcoreapplication.h
        include/tovihost/lumolite/lumolite_export.h
        include/tovihost/lumort/lumort_export.h
        bin/tovi-cli
        share/toviclient/translations/tovierrormsg_zh_CN.qm
        ${LIBDIR}/cmake/ToviClient/ToviClientConfig.cmake
        ${LIBDIR}/cmake/ToviClient/ToviClientConfigVersion.cmake
        ${LIBDIR}/pkgconfig/toviclient.pc)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
if(EXISTS ${BUILD_DIR}/bin/tovi-reference-server AND NOT EXISTS ${prefix}/bin/tovi-reference-server)
    message(FATAL_ERROR "not installed: bin/tovi-reference-server")
endif()
# The library's internals stay inside the build.
file(GLOB_RECURSE internal_headers ${prefix}/include/toviclientmgr.h ${prefix}/include/*/toviclientmgr.h
    ${prefix}/include/*/kframereader.h ${prefix}/include/*/*_p.h)
if(internal_headers)
    message(FATAL_ERROR "internal headers installed: ${internal_headers}")
endif()

# The example, built as a project of its own against the package.
set(flags "")
if(EXTRA_FLAGS)
    set(flags -DCMAKE_CXX_FLAGS=${EXTRA_FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/example -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=RelWithDebInfo ${flags})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/example)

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

# The installed program runs from the prefix, and the installed catalogue is found from there.
set(ENV{LC_ALL} zh_CN.UTF-8)
set(ENV{LANGUAGE} zh_CN)
run(${prefix}/bin/tovi-cli error-message 50016)
if(NOT run_output MATCHES "\\(50016\\)" OR run_output MATCHES "Please upload")
    message(FATAL_ERROR "the installed tovi-cli did not speak the installed catalogue: ${run_output}")
endif()

# pkg-config gives what a compiler needs for the same library.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
    set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
    run(${PKG_CONFIG} --cflags --libs toviclient)
    if(NOT run_output MATCHES "-ltoviclient" OR NOT run_output MATCHES "/include/tovihost")
        message(FATAL_ERROR "pkg-config gave: ${run_output}")
    endif()
endif()
message(STATUS "installed package in ${prefix} builds the example")
