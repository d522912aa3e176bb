// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CORE_KCHANNELCOB_H
#define TOVI_CORE_KCHANNELCOB_H

#include <toviclient/tovitypes.h>

#include <QGenericArgument>
#include <QLatin1String>
#include <QObject>
#include <QPointer>
#include <QString>

/// Where the results of one task go: the caller's receiver and the name of its slot taking
/// (QString taskId, tovi::ToviIpcResult result). Kept per task by the channels that name their
/// own request slots (message history, instruction centre).
struct KChannelCob {
    QPointer<QObject> hostObj;
    QString callbackMethod;

    /// Queues the result to the receiver's slot; false when Qt refuses the invocation (receiver
    /// gone, no such slot, other signature).
    bool deliver(const QString &taskId, const tovi::ToviIpcResult &result) const;
};

namespace tovichannel {

/// Empty when channel can take a request for its slot `method` with arg (a QVariantMap) and
/// deliver its results to hostObj's slot callbackMethod(QString, tovi::ToviIpcResult); otherwise
/// what is wrong, for the warning that refuses the call.
QString requestProblem(const QObject *channel, const QString &method, QGenericArgument arg, const QObject *hostObj,
                       const QString &callbackMethod);

/// Refuses a call at once: the warning names function and the problem, and the trace records a
/// "call_refused" event of the channel kind ("request", "session", "history", "instruction").
void refuseCall(const char *function, QLatin1String channel, const QString &taskId, const QString &problem);

/// Queues channel's own request slot `method` with (taskId, arg); false when no slot of that name
/// takes a QString and arg's type.
bool invokeRequestSlot(QObject *channel, const QString &method, const QString &taskId, QGenericArgument arg);

} // namespace tovichannel

#endif
