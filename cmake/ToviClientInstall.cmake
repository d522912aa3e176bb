# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# What `cmake --install` puts in place, besides the programs and the translation catalogue that
# their own folders install: the library, its public headers (with the generated export and
# version headers), the host-layer libraries and their headers, the logging categories, a CMake
# package and pkg-config files. The Qt 6 build names its own (ToviClient6, toviclient6.pc,
# qlogging-categories6, include/toviclient6): both builds install side by side.
include(CMakePackageConfigHelpers)

set(TOVI_PACKAGE_NAME ToviClient${TOVI_QT_SUFFIX})
string(REPLACE "${CMAKE_INSTALL_INCLUDEDIR}" "" TOVI_INCLUDE_SUFFIX "${TOVI_INSTALL_INCLUDEDIR}")
set(TOVI_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/${TOVI_PACKAGE_NAME})

# Hosts link the same names whether they build inside this tree or against an installed package
# (the aliases stand beside each add_library). Each library lists its public headers
# (PUBLIC_HEADER); nothing else is installed.
# The libraries find each other beside themselves (programs: CMAKE_INSTALL_RPATH).
set(tovi_gui_libraries "")
if(TOVI_BUILD_GUI)
    set(tovi_gui_libraries lumolitegui lumolitewidgets)
endif()
set(tovi_installed_libraries toviclient lumolite lumort ${tovi_gui_libraries})
set_target_properties(${tovi_installed_libraries} PROPERTIES INSTALL_RPATH "${TOVI_LIBRARY_RUNPATH}")

# The include folders come from each target's INSTALL_INTERFACE, once.
install(TARGETS toviclient
    EXPORT ToviClientTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    PUBLIC_HEADER DESTINATION ${TOVI_INSTALL_INCLUDEDIR}/toviclient)
# The GUI host libraries in export sets of their own: the package offers them when the host
# project has Qt GUI (Qt Widgets), and a host without a GUI does not need either.
foreach(hostlib lumolite lumort ${tovi_gui_libraries})
    set(export_set ToviClientTargets)
    if(hostlib STREQUAL "lumolitegui")
        set(export_set ToviClientGuiTargets)
    elseif(hostlib STREQUAL "lumolitewidgets")
        set(export_set ToviClientWidgetsTargets)
    endif()
    install(TARGETS ${hostlib}
        EXPORT ${export_set}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        PUBLIC_HEADER DESTINATION ${TOVI_INSTALL_INCLUDEDIR}/tovihost/${hostlib})
endforeach()
# The IPC channel's headers, which include Thrift's, for plug-ins that use the channel directly:
# the package offers them where Thrift is found.
install(TARGETS lumoliteipc EXPORT ToviClientIpcTargets)
get_property(tovi_lumolite_ipc_headers GLOBAL PROPERTY TOVI_LUMOLITE_IPC_HEADERS)
install(FILES ${tovi_lumolite_ipc_headers} DESTINATION ${TOVI_INSTALL_INCLUDEDIR}/tovihostipc/lumolite)

# Where Qt's logging tools (kdebugsettings) look for the categories a program may write to.
install(FILES ${CMAKE_SOURCE_DIR}/api/toviclient.categories DESTINATION ${CMAKE_INSTALL_DATADIR}/qlogging-categories${QT_MAJOR_VERSION})

set(tovi_export_sets ToviClientTargets ToviClientIpcTargets)
if(TOVI_BUILD_GUI)
    list(APPEND tovi_export_sets ToviClientGuiTargets ToviClientWidgetsTargets)
endif()
foreach(export_set ${tovi_export_sets})
    install(EXPORT ${export_set} NAMESPACE ToviClient:: DESTINATION ${TOVI_INSTALL_CMAKEDIR})
endforeach()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ToviClientConfig.cmake.in
    ${CMAKE_BINARY_DIR}/cmake/${TOVI_PACKAGE_NAME}Config.cmake
    INSTALL_DESTINATION ${TOVI_INSTALL_CMAKEDIR}
    PATH_VARS TOVI_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/${TOVI_PACKAGE_NAME}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/${TOVI_PACKAGE_NAME}Config.cmake ${CMAKE_BINARY_DIR}/cmake/${TOVI_PACKAGE_NAME}ConfigVersion.cmake
    DESTINATION ${TOVI_INSTALL_CMAKEDIR})

# The pkg-config file finds its prefix from where it lies, so the package may be moved.
file(RELATIVE_PATH TOVI_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TOVI_PC_PREFIX_FROM_PCDIR "${TOVI_PC_PREFIX_FROM_PCDIR}")
# toviclient.pc names Qt alone: the shared libraries link Thrift themselves. lumoliteipc.pc adds
# the channel's headers and Thrift for plug-ins that use the channel.
set(TOVI_PC_QT_CORE Qt${QT_MAJOR_VERSION}Core)
set(TOVI_PC_QT_NETWORK Qt${QT_MAJOR_VERSION}Network)
set(TOVI_PC_INCLUDEDIR ${TOVI_INSTALL_INCLUDEDIR})
set(TOVI_PC_CLIENT toviclient${TOVI_QT_SUFFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/toviclient.pc.in ${CMAKE_BINARY_DIR}/cmake/${TOVI_PC_CLIENT}.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/lumoliteipc.pc.in ${CMAKE_BINARY_DIR}/cmake/lumoliteipc${TOVI_QT_SUFFIX}.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cmake/${TOVI_PC_CLIENT}.pc ${CMAKE_BINARY_DIR}/cmake/lumoliteipc${TOVI_QT_SUFFIX}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# GUI hosts add the library of their application object (pkg-config lumolitewidgets, or
# PKGCONFIG += lumolitewidgets in qmake); it brings toviclient with it.
foreach(gui ${tovi_gui_libraries})
    set(TOVI_PC_NAME ${gui}${TOVI_QT_SUFFIX})
    if(gui STREQUAL "lumolitegui")
        set(TOVI_PC_QT Qt${QT_MAJOR_VERSION}Gui)
        set(TOVI_PC_DESCRIPTION "The application object of Qt GUI hosts of toviclient (KGuiApplication)")
    else()
        set(TOVI_PC_QT Qt${QT_MAJOR_VERSION}Widgets)
        set(TOVI_PC_DESCRIPTION "The application object of Qt Widgets hosts of toviclient (KApplication)")
    endif()
    configure_file(${CMAKE_CURRENT_LIST_DIR}/tovihostgui.pc.in ${CMAKE_BINARY_DIR}/cmake/${TOVI_PC_NAME}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/cmake/${TOVI_PC_NAME}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
