#include "kchannelcob.h"

#include "tovidelivery.h"

#include <QMetaObject>

bool KChannelCob::deliver(const QString &taskId, const tovi::ToviIpcResult &result) const
{
    return tovi::deliverResult(hostObj.data(), callbackMethod, taskId, result);
}

namespace tovichannel {

bool invokeRequestSlot(QObject *channel, const QString &method, const QString &taskId, QGenericArgument arg)
{
    const QByteArray slot = method.toLatin1();
    return QMetaObject::invokeMethod(channel, slot.constData(), Qt::QueuedConnection, Q_ARG(QString, taskId), arg);
}

} // namespace tovichannel
