// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kchannelcob.h"

#include "tovicallcheck.h"
#include "tovidelivery.h"
#include "tovigenericargument.h"
#include "tovilog.h"
#include "tovitrace.h"

#include <QCoreApplication>

#include <QMetaObject>

// Calls a channel's slots by name and hands results back the same way. requestProblem() puts into
// words what would stop a call, refuseCall() logs and traces that text, and invokeRequestSlot()
// queues a request. deliver() passes on one result; hostObj reads null once the receiver is
// destroyed, and deliverResult() then returns false.
bool KChannelCob::deliver(const QString &taskId, const tovi::ToviIpcResult &result) const
{
    return tovi::deliverResult(hostObj.data(), callbackMethod, taskId, result);
}

namespace tovichannel {

QString requestProblem(const QObject *channel, const QString &method, QGenericArgument arg, const QObject *hostObj,
                       const QString &callbackMethod)
{
    if (!QCoreApplication::instance())
        return QStringLiteral("no application object");
    QString problem = tovi::methodProblem(*channel->metaObject(), method, "(QString,QVariantMap)");
    if (!problem.isEmpty())
        return problem;
    // An empty QGenericArgument has a null name, worded here as "null".
    if (!tovi::genericArgumentHolds(arg, QMetaType::QVariantMap))
        return QStringLiteral("the argument is a %1, not a QVariantMap").arg(QLatin1String(arg.name() ? arg.name() : "null"));
    // A null hostObj is no problem here: such a call runs without anyone taking its results.
    return tovi::resultSlotProblem(hostObj, callbackMethod);
}

void refuseCall(const char *function, QLatin1String channel, const QString &taskId, const QString &problem)
{
    TOVI_CLIENT_WARNING(function, QStringLiteral("call refused: %1").arg(problem));
    TOVI_TRACE("call_refused", taskId, {"channel", channel}, {"why", problem});
}

bool invokeRequestSlot(QObject *channel, const QString &method, const QString &taskId, QGenericArgument arg)
{
    const QByteArray slot = method.toLatin1();
    // Qt copies both arguments when queuing, so taskId and arg's data need to live only until this
    // returns.
    return QMetaObject::invokeMethod(channel, slot.constData(), Qt::QueuedConnection, Q_ARG(QString, taskId), arg);
}

} // namespace tovichannel
