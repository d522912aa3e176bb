// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "krcscombproject.h"

#include <lumolite/klibraries.h>
#include <lumort/lumocmc.h>

#include <QLibrary>
#include <QPointer>

namespace KRcscombProject {

QString libraryPath()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("./addons/krcscomb/krcscomb.dll");
#else
    return QStringLiteral("./addons/krcscomb/krcscomb.so");
#endif
}

bool probeSupport(const QString &path)
{
    KLibraries *libraries = KLibraries::getInstance();
    if (!lumocmc::support(QStringLiteral("Rcscomb")) || !libraries)
        return false;
    // The library is kept under its path, so that item() finds it again by the same text.
    if (!libraries->load(path, path))
        return false;
    const QPointer<QLibrary> library = libraries->item(path);
    if (!library)
        return false;
    using SupportProjectFn = bool (*)(qint64);
    // The cast is unchecked by the compiler: the exported function must really take a qint64 and
    // return bool.
    const auto supportProject = reinterpret_cast<SupportProjectFn>(library->resolve("supportProject"));
    if (!supportProject)
        return false;
    return supportProject(SupportedProjectId);
}

bool isSupported()
{
    // A false answer is kept too, so a library that becomes loadable later changes nothing until
    // the process restarts.
    static const bool supported = probeSupport(libraryPath());
    return supported;
}

} // namespace KRcscombProject
