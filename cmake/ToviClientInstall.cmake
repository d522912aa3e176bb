# What `cmake --install` puts in place, besides the programs and the translation catalogue that
# their own folders install: the library, its public headers (with the generated export header),
# the host-layer libraries and their headers, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

set(TOVI_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ToviClient)

# Hosts link the same names whether they build inside this tree or against an installed package
# (the aliases stand beside each add_library). Each library lists its public headers
# (PUBLIC_HEADER); nothing else is installed.
install(TARGETS toviclient
    EXPORT ToviClientTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/toviclient
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(hostlib lumolite lumort)
    install(TARGETS ${hostlib}
        EXPORT ToviClientTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tovihost/${hostlib})
endforeach()

install(EXPORT ToviClientTargets NAMESPACE ToviClient:: DESTINATION ${TOVI_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ToviClientConfig.cmake.in
    ${CMAKE_BINARY_DIR}/cmake/ToviClientConfig.cmake
    INSTALL_DESTINATION ${TOVI_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/ToviClientConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/ToviClientConfig.cmake ${CMAKE_BINARY_DIR}/cmake/ToviClientConfigVersion.cmake
    DESTINATION ${TOVI_INSTALL_CMAKEDIR})

# The pkg-config file finds its prefix from where it lies, so the package may be moved.
file(RELATIVE_PATH TOVI_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TOVI_PC_PREFIX_FROM_PCDIR "${TOVI_PC_PREFIX_FROM_PCDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/toviclient.pc.in ${CMAKE_BINARY_DIR}/cmake/toviclient.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cmake/toviclient.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
