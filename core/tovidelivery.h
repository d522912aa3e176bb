// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CORE_TOVIDELIVERY_H
#define TOVI_CORE_TOVIDELIVERY_H

#include <toviclient/tovitypes.h>

#include <QObject>
#include <QString>

namespace tovi {

/// Queues (taskId, result) to receiver's slot named slot, which takes (QString taskId,
/// tovi::ToviIpcResult result): the one way a result reaches a caller. False when Qt refuses the
/// invocation (no receiver, no such slot, another signature); the caller words the log line.
bool deliverResult(QObject *receiver, const QString &slot, const QString &taskId, const ToviIpcResult &result);

/// The log line of a result that Qt refused to queue: "call method: <slot> failed to invoke,
/// taskId: <taskId>", under function.
void logDeliveryRefused(const char *function, const QString &slot, const QString &taskId);

} // namespace tovi

#endif
