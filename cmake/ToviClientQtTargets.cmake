# SPDX-FileCopyrightText: 2026 The toviclient developers
#
# SPDX-License-Identifier: Apache-2.0

# tovi_refuse_versioned_qt_targets(DIR): every target below DIR links Qt through the versionless
# targets (Qt::Core, Qt::Network, ...), which the Qt chosen by QT_MAJOR_VERSION defines. A target
# that names Qt5::Core would build with Qt 5 also in the Qt 6 build, and mix both into one
# process; the configuration stops and names it.
function(tovi_refuse_versioned_qt_targets dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(links ${target} LINK_LIBRARIES)
        get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
        foreach(link ${links} ${interface_links})
            if(link MATCHES "^Qt[0-9]+::")
                message(FATAL_ERROR "${target} (${dir}) links ${link}: link Qt's versionless targets (Qt::Core, ...) and find "
                    "Qt as find_package(Qt\${QT_MAJOR_VERSION} \${TOVI_QT_MIN_VERSION} ...), so that -DQT_MAJOR_VERSION picks it")
            endif()
        endforeach()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        tovi_refuse_versioned_qt_targets(${subdir})
    endforeach()
endfunction()
