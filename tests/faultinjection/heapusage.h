// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_HEAPUSAGE_H
#define TOVI_TESTS_HEAPUSAGE_H

#include <QtGlobal>

/// Bytes the process holds on its heap right now: what malloc handed out and was not freed, as the
/// allocator in use counts it (the sanitizer's allocator in a sanitizer build, glibc's otherwise).
/// Comparable only with itself within one process.
qint64 heapBytesInUse();

#endif
