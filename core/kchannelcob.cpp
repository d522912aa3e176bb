#include "kchannelcob.h"

#include "client/toviclientmgr.h"

#include <QMetaObject>

bool KChannelCob::deliver(const QString &taskId, const tovi::ToviIpcResult &result) const
{
    if (!hostObj)
        return false;
    const QByteArray slot = callbackMethod.toLatin1();
    return QMetaObject::invokeMethod(hostObj.data(), slot.constData(), Qt::QueuedConnection, Q_ARG(QString, taskId),
                                     Q_ARG(tovi::ToviIpcResult, result));
}

namespace tovichannel {

bool invokeRequestSlot(QObject *channel, const QString &method, const QString &taskId, QGenericArgument arg)
{
    const QByteArray slot = method.toLatin1();
    return QMetaObject::invokeMethod(channel, slot.constData(), Qt::QueuedConnection, Q_ARG(QString, taskId), arg);
}

void sendToClientMgr(QObject *channel, const QString &taskId, const tovi::ToviIpcArg &arg)
{
    ToviClientMgr::instance()->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), channel,
                                         QStringLiteral("onCopilotResponse"), taskId);
}

} // namespace tovichannel
