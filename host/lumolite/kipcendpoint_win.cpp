// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kipcendpoint.h"

#include <QDir>

#include <windows.h>

namespace KIpcEndpoint {

namespace {

const QLatin1String pipePrefix("\\\\.\\pipe\\");

} // namespace

QString socketPath(const QString &name)
{
    const QString serverName = endpointName(name);
    if (serverName.isEmpty())
        return QString();
    if (serverName.startsWith(QLatin1String("\\\\")))
        return serverName;
    return pipePrefix + serverName;
}

QString privateDirectory()
{
    return QString();
}

QString privateDirectoryProblem(const QString &)
{
    return QString();
}

bool preparePrivateDirectory(const QString &, QString *)
{
    return true;
}

bool isServerListening(const QString &serverName)
{
    const std::wstring path = QDir::toNativeSeparators(socketPath(serverName)).toStdWString();
    if (path.empty())
        return false;
    const HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
        const bool isPipe = GetFileType(pipe) == FILE_TYPE_PIPE;
        CloseHandle(pipe);
        return isPipe;
    }
    // Every instance busy with another client still means somebody listens.
    return GetLastError() == ERROR_PIPE_BUSY;
}

} // namespace KIpcEndpoint
