// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "heapusage.h"

#if defined(__SANITIZE_ADDRESS__)
#define TOVI_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVI_HEAP_FROM_SANITIZER 1
#endif
#endif

#ifdef TOVI_HEAP_FROM_SANITIZER
#include <cstddef>
// Declared here rather than through <sanitizer/allocator_interface.h>: GCC ships the sanitizer
// runtime without that header, and the function is part of every ASan runtime.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

qint64 heapBytesInUse()
{
#ifdef TOVI_HEAP_FROM_SANITIZER
    // The sanitizer's allocator replaces malloc; glibc's figures would only show its own
    // bookkeeping.
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = ::mallinfo2();
    // Small blocks in the arenas plus the large ones malloc maps on their own.
    return qint64(info.uordblks) + qint64(info.hblkhd);
#endif
}
