// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A stand-in for the suite's remote-configuration library: it answers which projects it serves.
// The projects are taken from KRCSCOMB_SUPPORTED_PROJECTS (identifiers separated by commas) at
// every call, so that a test can change the answer; without the variable it serves project 128.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

extern "C" Q_DECL_EXPORT bool supportProject(qint64 projectId)
{
    if (!qEnvironmentVariableIsSet("KRCSCOMB_SUPPORTED_PROJECTS"))
        return projectId == 128;
    const QList<QByteArray> ids = qgetenv("KRCSCOMB_SUPPORTED_PROJECTS").split(',');
    for (const QByteArray &id : ids) {
        bool ok = false;
        if (id.trimmed().toLongLong(&ok) == projectId && ok)
            return true;
    }
    return false;
}
