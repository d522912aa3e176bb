#include "tovidelivery.h"

#include "tovitrace.h"

#include <QMetaObject>

namespace tovi {

bool deliverResult(QObject *receiver, const QString &slot, const QString &taskId, const ToviIpcResult &result)
{
    if (!receiver) {
        TOVI_TRACE("dropped", taskId, {"slot", slot}, {"why", QLatin1String("the receiver is gone")});
        return false;
    }
    const QByteArray name = slot.toLatin1();
    auto invoke = [&] {
        return QMetaObject::invokeMethod(receiver, name.constData(), Qt::QueuedConnection, Q_ARG(QString, taskId),
                                         Q_ARG(tovi::ToviIpcResult, result));
    };
    if (!tovitrace::enabled())
        return invoke();
    // The class is read before the invocation, as the receiver itself is: after it, the
    // receiver belongs to its own thread again.
    const QLatin1String receiverClass(receiver->metaObject()->className());
    const bool invoked = invoke();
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

} // namespace tovi
