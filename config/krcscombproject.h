// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CONFIG_KRCSCOMBPROJECT_H
#define TOVI_CONFIG_KRCSCOMBPROJECT_H

#include <QString>
#include <QtGlobal>

/// Which remote-configuration project holds the assistant's configuration.
///
/// Newer installations keep it in project 128, older ones in project 60. An installation has the
/// newer project when its customisation switches "Rcscomb" on and its remote-configuration
/// library ("krcscomb" in the add-on folder) says, through its exported "supportProject", that it
/// serves project 128.
namespace KRcscombProject {

constexpr qint64 SupportedProjectId = 128;
constexpr qint64 LegacyProjectId = 60;

constexpr qint64 projectId(bool supportProject)
{
    return supportProject ? SupportedProjectId : LegacyProjectId;
}

/// The remote-configuration library, relative to the host executable's folder.
QString libraryPath();

/// The answer for this process: computed on first use, then kept.
bool isSupported();

/// Asks afresh: the customisation switch, then the library at libraryPath.
bool probeSupport(const QString &libraryPath);

} // namespace KRcscombProject

#endif
