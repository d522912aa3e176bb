// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kipcendpoint.h"

#include <QDir>

#include <windows.h>

#include <vector>

namespace KIpcEndpoint {

namespace {

const QLatin1String pipePrefix("\\\\.\\pipe\\");

using Sid = std::vector<char>;

/// The security identifier of a process's user; empty when it cannot be told.
Sid userOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    // Asked without a buffer, the call fails but stores the size needed; a size still 0 means that
    // the user cannot be told.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    const bool known = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!known)
        return {};
    // The identifier lies inside buffer, so its bytes are copied out below before buffer is freed.
    const PSID sid = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
    if (!IsValidSid(sid))
        return {};
    const char *bytes = static_cast<const char *>(sid);
    return Sid(bytes, bytes + GetLengthSid(sid));
}

const Sid &ownUser()
{
    // Worked out at the first call and kept for the life of the process, an empty result too.
    static const Sid sid = userOf(GetCurrentProcess());
    return sid;
}

/// The identifier's last part: the account within its domain or machine.
uint relativeId(const Sid &sid)
{
    if (sid.empty())
        return 0;
    const PSID p = const_cast<char *>(sid.data());
    // For S-1-5-21-a-b-c-1001 there are five parts after the 5, and index 4 gives 1001. Without
    // parts the index would wrap below zero, hence the test.
    const UCHAR parts = *GetSidSubAuthorityCount(p);
    return parts == 0 ? 0 : uint(*GetSidSubAuthority(p, parts - 1));
}

} // namespace

QString socketPath(const QString &name)
{
    const QString serverName = endpointName(name);
    // Without this an empty name would become the bare prefix instead of the empty path that
    // callers test for.
    if (serverName.isEmpty())
        return QString();
    // Pipe names ignore case, so a prefix in other capitals is a full path too and must not be
    // prefixed twice.
    if (serverName.startsWith(pipePrefix, Qt::CaseInsensitive))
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

uint currentUid()
{
    return relativeId(ownUser());
}

bool peerUid(qintptr connection, uint *uid)
{
    const HANDLE pipe = reinterpret_cast<HANDLE>(connection);
    DWORD flags = 0;
    if (!GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr))
        return false;
    ULONG pid = 0;
    // The flag tells which end this handle is; the process asked for is the one at the other end.
    const BOOL found = (flags & PIPE_SERVER_END) ? GetNamedPipeClientProcessId(pipe, &pid) : GetNamedPipeServerProcessId(pipe, &pid);
    if (!found)
        return false;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    const Sid peer = userOf(process);
    CloseHandle(process);
    const Sid &own = ownUser();
    // An unknown user must stop here: relativeId() would number it 0, like a real result.
    if (peer.empty() || own.empty())
        return false;
    *uid = relativeId(peer);
    if (EqualSid(const_cast<char *>(peer.data()), const_cast<char *>(own.data())))
        return true;
    // Here the identifiers differ. If this user ends in 1001, a peer of another domain ending in
    // 1001 gives false, while one ending in 1002 gives true and is told apart by its number. uid
    // has been written in both cases, so only the return value says whether it counts.
    return *uid != relativeId(own);
}

bool isServerListening(const QString &serverName)
{
    const std::wstring path = QDir::toNativeSeparators(socketPath(serverName)).toStdWString();
    if (path.empty())
        return false;
    const HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
        // Opening can succeed on something other than a pipe, so the handle's type decides. Until
        // it is closed the probe occupies one instance of the pipe.
        const bool isPipe = GetFileType(pipe) == FILE_TYPE_PIPE;
        CloseHandle(pipe);
        return isPipe;
    }
    // Every instance busy with another client still means somebody listens.
    return GetLastError() == ERROR_PIPE_BUSY;
}

} // namespace KIpcEndpoint
