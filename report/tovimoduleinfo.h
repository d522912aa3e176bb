// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REPORT_TOVIMODULEINFO_H
#define TOVI_REPORT_TOVIMODULEINFO_H

#include <QString>

/// What the platform tells about the library's own file. One implementation per platform.
namespace tovimoduleinfo {

/// The library's own file, with native separators; empty when the loader cannot tell.
QString libraryFilePath();

/// The library's product version in four decimal parts ("1.2.1.0"); empty when unknown.
QString productVersion();

/// Name of the platform folder below an add-on pool ("addons/pool/<name>").
QString poolPlatformFolder();

} // namespace tovimoduleinfo

#endif
