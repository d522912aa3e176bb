#include "tovidelivery.h"

#include <QMetaObject>

namespace tovi {

bool deliverResult(QObject *receiver, const QString &slot, const QString &taskId, const ToviIpcResult &result)
{
    if (!receiver)
        return false;
    const QByteArray name = slot.toLatin1();
    return QMetaObject::invokeMethod(receiver, name.constData(), Qt::QueuedConnection, Q_ARG(QString, taskId),
                                     Q_ARG(tovi::ToviIpcResult, result));
}

} // namespace tovi
