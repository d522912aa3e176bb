// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The library's file and its product version from the module's version resource.

#include "tovimoduleinfo.h"

#include <QDir>

#include <windows.h>

#include <vector>

namespace {
// Its address lies in the module this file is linked into, so looking it up finds the library even
// when another program's executable loaded it.
void anchor() { }
} // namespace

namespace tovimoduleinfo {

QString libraryFilePath()
{
    HMODULE module = nullptr;
    // 6: look the module up by an address inside it, leave its reference count unchanged.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&anchor), &module))
        return QString();
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH);
    // A path that does not fit is cut and the returned length equals MAX_PATH, so that case counts
    // as a failure rather than giving a shortened path.
    if (length == 0 || length >= MAX_PATH)
        return QString();
    return QDir::toNativeSeparators(QString::fromWCharArray(buffer, int(length)));
}

QString productVersion()
{
    const std::wstring path = libraryFilePath().toStdWString();
    if (path.empty())
        return QString();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
        return QString();
    std::vector<char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return QString();
    VS_FIXEDFILEINFO *info = nullptr;
    UINT infoSize = 0;
    // The root block holds the fixed version numbers; info then points into data, so it must not
    // outlive that buffer.
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<LPVOID *>(&info), &infoSize) || !info || infoSize < sizeof(VS_FIXEDFILEINFO))
        return QString();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(HIWORD(info->dwProductVersionMS))
        .arg(LOWORD(info->dwProductVersionMS))
        .arg(HIWORD(info->dwProductVersionLS))
        .arg(LOWORD(info->dwProductVersionLS));
}

QString poolPlatformFolder()
{
    return QStringLiteral("win-x64");
}

} // namespace tovimoduleinfo
