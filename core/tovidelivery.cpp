// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovidelivery.h"

#include "tovicallcheck.h"
#include "tovilog.h"
#include "tovitrace.h"

#include <QMetaObject>

namespace tovi {

namespace {

bool queueToSlot(QObject *receiver, const QString &slot, const ResultSlot &found, const QString &taskId, const ToviIpcResult &result)
{
    const QMetaObject *receiverClass = receiver->metaObject();
    const int index = found.receiverClass == receiverClass ? found.index : methodIndex(*receiverClass, slot, kResultSlotArguments);
    if (index < 0) {
        // No such slot: Qt's own by-name call words the warning and refuses.
        const QByteArray name = slot.toLatin1();
        return QMetaObject::invokeMethod(receiver, name.constData(), Qt::QueuedConnection, Q_ARG(QString, taskId),
                                         Q_ARG(tovi::ToviIpcResult, result));
    }
    // Queued on the receiver itself: the call runs on its thread, and not at all once it is
    // destroyed (its posted events go with it).
    return QMetaObject::invokeMethod(
        receiver,
        [receiver, index, taskId = taskId, result = result]() {
            // The slot takes its arguments by value or const reference; metacall wants void *.
            void *argv[] = {nullptr, const_cast<QString *>(&taskId), const_cast<ToviIpcResult *>(&result)};
            QMetaObject::metacall(receiver, QMetaObject::InvokeMetaMethod, index, argv);
        },
        Qt::QueuedConnection);
}

} // namespace

ResultSlot findResultSlot(const QObject *receiver, const QString &slot)
{
    if (!receiver)
        return ResultSlot();
    const QMetaObject *receiverClass = receiver->metaObject();
    return ResultSlot{receiverClass, methodIndex(*receiverClass, slot, kResultSlotArguments)};
}

bool deliverResult(QObject *receiver, const QString &slot, const QString &taskId, const ToviIpcResult &result)
{
    return deliverResult(receiver, slot, ResultSlot(), taskId, result);
}

bool deliverResult(QObject *receiver, const QString &slot, const ResultSlot &found, const QString &taskId, const ToviIpcResult &result)
{
    if (!receiver) {
        TOVI_TRACE_DROPPED(taskId, slot);
        return false;
    }
    if (!tovitrace::enabled())
        return queueToSlot(receiver, slot, found, taskId, result);
    // The class is read before the invocation, as the receiver itself is: after it, the
    // receiver belongs to its own thread again.
    const QLatin1String receiverClass(receiver->metaObject()->className());
    const bool invoked = queueToSlot(receiver, slot, found, taskId, result);
    tovitrace::write("delivered", taskId,
                     {{"receiver", receiverClass},
                      {"slot", slot},
                      {"state", result.state},
                      {"error_code", result.resultMap.value(QStringLiteral("error_code")).toString()},
                      {"final", result.resultMap.value(QStringLiteral("msg_finished")).toBool()},
                      {"invoked", invoked},
                      {"result", tovitrace::content(result.resultMap)}});
    return invoked;
}

void logDeliveryRefused(const char *function, const QString &slot, const QString &taskId)
{
    TOVI_SDK_INFO(function, QStringLiteral("call method: %1 failed to invoke, taskId: %2").arg(slot, taskId));
}

} // namespace tovi
