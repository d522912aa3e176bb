# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# What `cmake --install` puts in place, besides the programs and the translation catalogue that
# their own folders install: the library, its public headers (with the generated export and
# version headers), the host-layer libraries and their headers, the logging categories, a CMake
# package and a pkg-config file.
include(CMakePackageConfigHelpers)

set(TOVI_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ToviClient)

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
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/toviclient)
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
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tovihost/${hostlib})
endforeach()

# Where Qt's logging tools (kdebugsettings) look for the categories a program may write to.
install(FILES ${CMAKE_SOURCE_DIR}/api/toviclient.categories DESTINATION ${CMAKE_INSTALL_DATADIR}/qlogging-categories5)

set(tovi_export_sets ToviClientTargets)
if(TOVI_BUILD_GUI)
    list(APPEND tovi_export_sets ToviClientGuiTargets ToviClientWidgetsTargets)
endif()
foreach(export_set ${tovi_export_sets})
    install(EXPORT ${export_set} NAMESPACE ToviClient:: DESTINATION ${TOVI_INSTALL_CMAKEDIR})
endforeach()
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
# GUI hosts add the library of their application object (pkg-config lumolitewidgets, or
# PKGCONFIG += lumolitewidgets in qmake); it brings toviclient with it.
foreach(gui ${tovi_gui_libraries})
    set(TOVI_PC_NAME ${gui})
    if(gui STREQUAL "lumolitegui")
        set(TOVI_PC_QT Qt5Gui)
        set(TOVI_PC_DESCRIPTION "The application object of Qt GUI hosts of toviclient (KGuiApplication)")
    else()
        set(TOVI_PC_QT Qt5Widgets)
        set(TOVI_PC_DESCRIPTION "The application object of Qt Widgets hosts of toviclient (KApplication)")
    endif()
    configure_file(${CMAKE_CURRENT_LIST_DIR}/tovihostgui.pc.in ${CMAKE_BINARY_DIR}/cmake/${gui}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/cmake/${gui}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
