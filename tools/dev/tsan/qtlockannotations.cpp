// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Makes Qt's locks visible to ThreadSanitizer. The system's Qt is not built with it, so the
// ordering its mutexes and read-write locks give is invisible, and every access they guard would
// be reported as a race. Preloaded (LD_PRELOAD) into a program built with -fsanitize=thread, this
// stands in front of the lock operations the program calls, calls Qt's own, and tells the
// sanitizer that the lock was taken or given up.
//
// Read locks are told like write locks: readers then count as ordered among themselves, which
// hides a race between two readers that both write (none should).

#include <dlfcn.h>

extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);

namespace {

template <typename Function> Function next(const char *symbol)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

using Lock = void (*)(void *);
using TryLock = bool (*)(void *);
using TryLockFor = bool (*)(void *, int);

void locked(Lock real, void *lock)
{
    real(lock);
    __tsan_acquire(lock);
}

bool tried(bool taken, void *lock)
{
    if (taken)
        __tsan_acquire(lock);
    return taken;
}

void unlocking(Lock real, void *lock)
{
    __tsan_release(lock);
    real(lock);
}

} // namespace

// Itanium names of the Qt 5 operations: QMutex::lock(), unlock(), tryLock(int) and the
// QReadWriteLock ones.
extern "C" {

void _ZN6QMutex4lockEv(void *self)
{
    static const Lock real = next<Lock>("_ZN6QMutex4lockEv");
    locked(real, self);
}

void _ZN6QMutex6unlockEv(void *self)
{
    static const Lock real = next<Lock>("_ZN6QMutex6unlockEv");
    unlocking(real, self);
}

bool _ZN6QMutex7tryLockEi(void *self, int timeout)
{
    static const TryLockFor real = next<TryLockFor>("_ZN6QMutex7tryLockEi");
    return tried(real(self, timeout), self);
}

void _ZN14QReadWriteLock11lockForReadEv(void *self)
{
    static const Lock real = next<Lock>("_ZN14QReadWriteLock11lockForReadEv");
    locked(real, self);
}

void _ZN14QReadWriteLock12lockForWriteEv(void *self)
{
    static const Lock real = next<Lock>("_ZN14QReadWriteLock12lockForWriteEv");
    locked(real, self);
}

bool _ZN14QReadWriteLock14tryLockForReadEv(void *self)
{
    static const TryLock real = next<TryLock>("_ZN14QReadWriteLock14tryLockForReadEv");
    return tried(real(self), self);
}

bool _ZN14QReadWriteLock14tryLockForReadEi(void *self, int timeout)
{
    static const TryLockFor real = next<TryLockFor>("_ZN14QReadWriteLock14tryLockForReadEi");
    return tried(real(self, timeout), self);
}

bool _ZN14QReadWriteLock15tryLockForWriteEv(void *self)
{
    static const TryLock real = next<TryLock>("_ZN14QReadWriteLock15tryLockForWriteEv");
    return tried(real(self), self);
}

bool _ZN14QReadWriteLock15tryLockForWriteEi(void *self, int timeout)
{
    static const TryLockFor real = next<TryLockFor>("_ZN14QReadWriteLock15tryLockForWriteEi");
    return tried(real(self, timeout), self);
}

void _ZN14QReadWriteLock6unlockEv(void *self)
{
    static const Lock real = next<Lock>("_ZN14QReadWriteLock6unlockEv");
    unlocking(real, self);
}
}
