#include "tovicallcheck.h"

#include <QMetaObject>
#include <QObject>

namespace tovi {

QString methodProblem(const QMetaObject &metaObject, const QString &method, const char *signature)
{
    if (method.isEmpty())
        return QStringLiteral("%1 has no method of an empty name").arg(QLatin1String(metaObject.className()));
    // Every call passes here: a plain name with the normalised argument list is found as it is
    // spelled; only another spelling costs the normalisation.
    const QByteArray spelled = method.toLatin1() + signature;
    if (metaObject.indexOfMethod(spelled.constData()) >= 0)
        return QString();
    const QByteArray wanted = QMetaObject::normalizedSignature(spelled.constData());
    if (metaObject.indexOfMethod(wanted.constData()) < 0)
        return QStringLiteral("%1 has no method %2").arg(QLatin1String(metaObject.className()), QString::fromLatin1(wanted));
    return QString();
}

QString resultSlotProblem(const QObject *receiver, const QString &method)
{
    if (!receiver)
        return QStringLiteral("no receiver for results of %1").arg(method);
    return methodProblem(*receiver->metaObject(), method, "(QString,tovi::ToviIpcResult)");
}

} // namespace tovi
