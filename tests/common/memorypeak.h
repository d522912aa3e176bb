// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_MEMORYPEAK_H
#define TOVI_TESTS_MEMORYPEAK_H

#include <QtGlobal>

/// How far the memory of this process rises above where it was when start() ran. In a plain
/// build that is the peak resident memory (the kernel's high-water mark, started anew); under
/// AddressSanitizer, whose allocator keeps freed blocks in quarantine and maps shadow memory, it
/// is the heap in use, at its highest among the moments sample() was called.
class MemoryPeak
{
public:
    void start();
    /// A moment at which the heap may be at its highest (counted under the sanitizer only).
    void sample();
    /// Bytes above the start, at the peak.
    qint64 rise();
    /// What rise() measures, for messages.
    static const char *measure();

private:
    qint64 m_base = 0;
    qint64 m_peak = 0;
};

#endif
