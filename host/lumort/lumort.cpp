// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "lumort.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lumort {

// Derives the host's name and the product's home folder from the running application, giving an
// empty string when there is no application object. The home folder can also come from the
// environment, which is checked first and therefore works before the application object exists.
QString appName()
{
    if (!QCoreApplication::instance())
        return QString();
    const QString name = QCoreApplication::applicationName();
    if (!name.isEmpty())
        return name;
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

namespace dirs {
QString ombraHome()
{
    const QString fromEnv = qEnvironmentVariable("LUMO_OMBRA_HOME");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(fromEnv);
    if (!QCoreApplication::instance())
        return QString();
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    return dir.absolutePath();
}
} // namespace dirs

} // namespace lumort
