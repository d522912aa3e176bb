// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "memorypeak.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
#define TOVI_MEMORY_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVI_MEMORY_FROM_SANITIZER 1
#endif
#endif

#ifdef TOVI_MEMORY_FROM_SANITIZER
#include <cstddef>
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(Q_OS_WIN)
#include <windows.h>

#include <psapi.h>
#else
#include <malloc.h>
#endif

namespace {

#ifdef TOVI_MEMORY_FROM_SANITIZER
qint64 heapInUse()
{
    return qint64(__sanitizer_get_current_allocated_bytes());
}
#elif defined(Q_OS_WIN)
// The process's private memory: Windows keeps no high-water mark a test can start anew, so the
// peak is sampled.
qint64 heapInUse()
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters), sizeof(counters)))
        return -1;
    return qint64(counters.PrivateUsage);
}
#else
/// A field of /proc/self/status ("VmRSS", "VmHWM") in bytes; -1 when it cannot be read.
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}
#endif

} // namespace

void MemoryPeak::start()
{
#if defined(TOVI_MEMORY_FROM_SANITIZER) || defined(Q_OS_WIN)
    m_base = heapInUse();
    m_peak = m_base;
#else
    // Free pages go back first, then the kernel starts a new high-water mark from here.
    ::malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
    m_base = statusBytes("VmRSS");
#endif
}

void MemoryPeak::sample()
{
#if defined(TOVI_MEMORY_FROM_SANITIZER) || defined(Q_OS_WIN)
    m_peak = std::max(m_peak, heapInUse());
#endif
}

qint64 MemoryPeak::rise()
{
#if defined(TOVI_MEMORY_FROM_SANITIZER) || defined(Q_OS_WIN)
    sample();
    return m_peak - m_base;
#else
    return statusBytes("VmHWM") - m_base;
#endif
}

const char *MemoryPeak::measure()
{
#ifdef TOVI_MEMORY_FROM_SANITIZER
    return "heap in use";
#elif defined(Q_OS_WIN)
    return "peak private memory (sampled)";
#else
    return "peak resident memory";
#endif
}
