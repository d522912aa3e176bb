// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CORE_TOVIDELIVERY_H
#define TOVI_CORE_TOVIDELIVERY_H

#include <toviclient/tovitypes.h>

#include <QObject>
#include <QString>

namespace tovi {

/// A receiver's result slot, found once for all the results of a task.
struct ResultSlot {
    const QMetaObject *receiverClass = nullptr;
    int index = -1;
};

/// The slot named slot of receiver's class, taking (QString, tovi::ToviIpcResult); an empty one
/// when there is no receiver or no such slot.
ResultSlot findResultSlot(const QObject *receiver, const QString &slot);

/// Queues (taskId, result) to receiver's slot named slot, which takes (QString taskId,
/// tovi::ToviIpcResult result): the one way a result reaches a caller. False when Qt refuses the
/// invocation (no receiver, no such slot, another signature); the caller words the log line.
bool deliverResult(QObject *receiver, const QString &slot, const QString &taskId, const ToviIpcResult &result);
/// The same with the slot found before: used when receiver is still of the class it was found
/// in, else the slot is looked up again.
bool deliverResult(QObject *receiver, const QString &slot, const ResultSlot &found, const QString &taskId, const ToviIpcResult &result);

/// The log line of a result that Qt refused to queue: "call method: <slot> failed to invoke,
/// taskId: <taskId>", under function.
void logDeliveryRefused(const char *function, const QString &slot, const QString &taskId);

} // namespace tovi

#endif
