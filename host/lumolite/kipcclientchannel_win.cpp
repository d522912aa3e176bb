// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The channel on Windows: the endpoint is a named pipe, and the peer is the process that created
// it (KIpcEndpoint::peerUid says how users are told apart there).

#include "kipcclientchannel_p.h"

#include "kipcendpoint.h"

#include <QFile>

#include <windows.h>

namespace {

QString systemMessage(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    QString message = length > 0 ? QString::fromWCharArray(text, int(length)).trimmed() : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return message;
}

} // namespace

namespace KIpcClientChannelPlatform {

uint currentUid()
{
    return KIpcEndpoint::currentUid();
}

bool peerUid(qintptr fd, uint *uid)
{
    return KIpcEndpoint::peerUid(fd, uid);
}

qintptr connectTo(const QByteArray &path, QLocalSocket::LocalSocketError *error, QString *errorText)
{
    const std::wstring name = QFile::decodeName(path).toStdWString();
    if (name.empty()) {
        *error = QLocalSocket::ServerNotFoundError;
        *errorText = QStringLiteral("no usable pipe name for the server");
        return -1;
    }
    // Overlapped, as QLocalSocket reads and writes it; not inherited by child processes; and
    // the server may learn who connects but never act as this user (identification only).
    const HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
        if (GetFileType(pipe) == FILE_TYPE_PIPE)
            return reinterpret_cast<qintptr>(pipe);
        CloseHandle(pipe);
        *error = QLocalSocket::ServerNotFoundError;
        *errorText = QStringLiteral("connecting to %1: not a pipe").arg(QString::fromStdWString(name));
        return -1;
    }
    const DWORD err = GetLastError();
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
        *error = QLocalSocket::ServerNotFoundError;
        break;
    case ERROR_ACCESS_DENIED:
        *error = QLocalSocket::SocketAccessError;
        break;
    case ERROR_PIPE_BUSY: // every instance taken: try again on the next attempt
        *error = QLocalSocket::SocketTimeoutError;
        break;
    default:
        *error = QLocalSocket::ConnectionRefusedError;
        break;
    }
    *errorText = QStringLiteral("connecting to %1: %2").arg(QString::fromStdWString(name), systemMessage(err));
    return -1;
}

void closeDescriptor(qintptr fd)
{
    CloseHandle(reinterpret_cast<HANDLE>(fd));
}

qint64 sendSome(qintptr, const char *, qint64)
{
    // A pipe opened for overlapped use has no cheaper write than the socket's own.
    return 0;
}

qintptr duplicateDescriptor(qintptr fd)
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(fd), GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return -1;
    return reinterpret_cast<qintptr>(copy);
}

qint64 receiveAvailable(qintptr fd, QByteArray *into, qint64 max)
{
    if (fd == -1)
        return 0;
    const HANDLE pipe = reinterpret_cast<HANDLE>(fd);
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done)
        return 0;
    qint64 total = 0;
    char block[64 * 1024];
    while (total < max) {
        // Only what the pipe holds already: a read of it completes at once.
        DWORD held = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &held, nullptr) || held == 0)
            break;
        const DWORD want = DWORD(qMin<qint64>(qMin<qint64>(qint64(sizeof block), qint64(held)), max - total));
        OVERLAPPED overlapped = {};
        overlapped.hEvent = done;
        ResetEvent(done);
        DWORD got = 0;
        if (!ReadFile(pipe, block, want, &got, &overlapped)) {
            if (GetLastError() != ERROR_IO_PENDING)
                break;
            // Never wait here: a read that does not complete at once is given up (the cancelled
            // read then ends at once).
            if (WaitForSingleObject(done, 0) != WAIT_OBJECT_0) {
                CancelIoEx(pipe, &overlapped);
                GetOverlappedResult(pipe, &overlapped, &got, TRUE);
                break;
            }
            if (!GetOverlappedResult(pipe, &overlapped, &got, FALSE))
                break;
        }
        if (got == 0)
            break;
        into->append(block, int(got));
        total += got;
    }
    CloseHandle(done);
    return total;
}

} // namespace KIpcClientChannelPlatform
