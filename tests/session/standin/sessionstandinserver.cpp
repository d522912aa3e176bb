// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A stand-in for the suite's in-process assistant server "toviserver", for the session tests.
//
// It takes every call and answers none by itself: the test reads what arrived (as text, the way
// a server sees it) and answers each task when it wants, through the functions below. Answers
// travel the way every in-process result does, through the client manager's queued delivery.

#include <toviclient/tovitypes.h>

#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <functional>

namespace {
using Callback = std::function<void(const tovi::ToviIpcResult &)>;

struct Calls {
    QMutex mutex;
    QList<tovi::ToviIpcArg> received; // in arrival order
    QMap<QString, Callback> callbacks; // by task identifier
};

Calls &calls()
{
    static Calls c;
    return c;
}
} // namespace

extern "C" Q_DECL_EXPORT bool request(const tovi::ToviIpcArg &arg, Callback callback)
{
    Calls &c = calls();
    QMutexLocker locker(&c.mutex);
    c.received.append(arg);
    c.callbacks.insert(arg.argMap.value(QStringLiteral("taskId")).toString(), std::move(callback));
    return true;
}

/// Every request received so far, in arrival order.
extern "C" Q_DECL_EXPORT void sessionStandInReceived(QList<tovi::ToviIpcArg> *out)
{
    Calls &c = calls();
    QMutexLocker locker(&c.mutex);
    *out = c.received;
}

/// Answers the task with one result; false when no such task arrived.
extern "C" Q_DECL_EXPORT bool sessionStandInAnswer(const QString *taskId, const tovi::ToviIpcResult *result)
{
    Callback callback;
    {
        Calls &c = calls();
        QMutexLocker locker(&c.mutex);
        callback = c.callbacks.value(*taskId);
    }
    if (!callback)
        return false;
    callback(*result);
    return true;
}
