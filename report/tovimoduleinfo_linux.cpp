// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The library's file comes from the dynamic loader: dladdr() on an address inside the library.
// The product version is the four-part version the build gives the library.

#include "tovimoduleinfo.h"

#include <toviclient/toviclient_version.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {
// An address that lies inside this library, whichever file it was linked into.
void anchor() { }
} // namespace

namespace tovimoduleinfo {

QString libraryFilePath()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<const void *>(&anchor), &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return QString();
    return QDir::toNativeSeparators(QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath());
}

QString productVersion()
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(TOVICLIENT_VERSION_MAJOR + 0)
        .arg(TOVICLIENT_VERSION_MINOR + 0)
        .arg(TOVICLIENT_VERSION_PATCH + 0)
        .arg(TOVICLIENT_VERSION_TWEAK + 0);
}

QString poolPlatformFolder()
{
    // Add-ons are kept per platform; a Linux build of the library sits in the Linux pool.
    return QStringLiteral("linux-x64");
}

} // namespace tovimoduleinfo
