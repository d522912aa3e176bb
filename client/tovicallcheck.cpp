/*
 * Tests a call's argument and result slot against Qt's meta-type and meta-object data. The two
 * problem functions return an empty string for success, and resultSlotProblem leaves the lookup to
 * methodProblem once it has ruled out a null receiver.
 */
#include "tovicallcheck.h"

#include <QMetaObject>
#include <QMetaType>
#include <QObject>

#include <cstring>

namespace tovi {

bool genericArgumentHolds(QGenericArgument arg, int typeId)
{
    if (!arg.data() || !arg.name())
        return false;
    // The spelling every caller uses costs one comparison; any other one is normalised by the
    // meta-type system ("const T &" is T).
    if (std::strcmp(arg.name(), QMetaType::typeName(typeId)) == 0)
        return true;
    // An unregistered name gives 0, which matches no registered type.
    return QMetaType::type(arg.name()) == typeId;
}

const ToviIpcArg *ipcArgIn(QGenericArgument arg)
{
    if (!genericArgumentHolds(arg, qMetaTypeId<ToviIpcArg>()))
        return nullptr;
    // Borrowed from the argument: valid only while the value given to Q_ARG lives.
    return static_cast<const ToviIpcArg *>(arg.data());
}

QString methodProblem(const QMetaObject &metaObject, const QString &method, const char *signature)
{
    const QByteArray spelled = method.toLatin1() + signature;
    const QByteArray wanted = QMetaObject::normalizedSignature(spelled.constData());
    // indexOfMethod searches base classes too, and the return type plays no part in the match.
    if (method.isEmpty() || metaObject.indexOfMethod(wanted.constData()) < 0)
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
