// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Windows has no signal for a parent's end, but a job object ends its processes when its last
// handle closes: this process joins a job of its own that kills on close, and hands the only
// handle to the job to its parent. The parent never uses it; the system closes it when the
// parent ends, however it ends.

#include "exitwithparent.h"

#include <QtGlobal>

#include <windows.h>

#include <tlhelp32.h>

namespace refserver {

namespace {

DWORD parentProcessId()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

quint64 creationTime(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

} // namespace

bool exitWithParent()
{
    const DWORD parentId = parentProcessId();
    if (parentId == 0)
        return false;
    const HANDLE parent = OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, parentId);
    if (!parent)
        return false;
    // Process identifiers are reused: a "parent" younger than this process is another program.
    const quint64 parentStart = creationTime(parent);
    const bool alive =
        WaitForSingleObject(parent, 0) == WAIT_TIMEOUT && parentStart != 0 && parentStart <= creationTime(GetCurrentProcess());
    bool watched = false;
    if (alive) {
        const HANDLE job = CreateJobObjectW(nullptr, nullptr);
        if (job) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            HANDLE inParent = nullptr;
            watched = SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) &&
                AssignProcessToJobObject(job, GetCurrentProcess()) &&
                DuplicateHandle(GetCurrentProcess(), job, parent, &inParent, 0, FALSE, DUPLICATE_SAME_ACCESS);
            CloseHandle(job);
        }
    }
    CloseHandle(parent);
    return watched;
}

} // namespace refserver
