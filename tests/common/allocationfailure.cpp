// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "allocationfailure.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// Not part of the common test library: only a test that lists this file among its sources runs
// with the replaced operator new.

namespace {
// Replaces the executable's global operator new and delete so that large allocations can be made
// to fail on demand. The throwing and nothrow forms all go through allocate(), which compares the
// size with an atomic threshold that an AllocationFailure sets and its destructor puts back to
// SIZE_MAX. Other requests go to malloc, which is why the delete forms all call free.
std::atomic<std::size_t> s_failFrom{SIZE_MAX};
std::atomic<int> s_refused{0};

void *allocate(std::size_t size)
{
    if (size >= s_failFrom.load(std::memory_order_relaxed)) {
        s_refused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    // malloc(0) may return null, which the throwing forms would take for failure.
    return std::malloc(size ? size : 1);
}
} // namespace

AllocationFailure::AllocationFailure(std::size_t from)
{
    s_failFrom.store(from);
}

AllocationFailure::~AllocationFailure()
{
    s_failFrom.store(SIZE_MAX);
}

int AllocationFailure::refused()
{
    // The count is never reset, so a later test compares it before and after.
    return s_refused.load();
}

void *operator new(std::size_t size)
{
    if (void *p = allocate(size))
        return p;
    throw std::bad_alloc();
}

void *operator new[](std::size_t size)
{
    if (void *p = allocate(size))
        return p;
    throw std::bad_alloc();
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return allocate(size);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return allocate(size);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
