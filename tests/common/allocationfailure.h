// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_ALLOCATIONFAILURE_H
#define TOVI_TESTS_ALLOCATIONFAILURE_H

#include <cstddef>

/// While it lives, every operator new of at least `from` bytes, on any thread, throws
/// std::bad_alloc: the address space of a host that has run out, for the allocations that a
/// test makes large on purpose. A test that uses it replaces the global operator new of its
/// executable (the replacement passes everything else to malloc).
class AllocationFailure
{
public:
    explicit AllocationFailure(std::size_t from);
    ~AllocationFailure();

    /// Allocations refused so far.
    static int refused();

    AllocationFailure(const AllocationFailure &) = delete;
    AllocationFailure &operator=(const AllocationFailure &) = delete;
};

#endif
