#ifndef TOVI_CLIENT_TOVICALLCHECK_H
#define TOVI_CLIENT_TOVICALLCHECK_H

#include <toviclient/tovitypes.h>

#include <QGenericArgument>
#include <QString>

class QObject;
struct QMetaObject;

// What a call needs before anything of it is sent or recorded. A call that lacks one of these
// could never end: it is refused at once, with one warning saying what was wrong.
namespace tovi {

/// True when arg carries a value of the meta-type typeId. The name is compared by meta-type id,
/// not as text: Q_ARG(const tovi::ToviIpcArg &, ...) names the same type as Q_ARG(tovi::ToviIpcArg, ...).
bool genericArgumentHolds(QGenericArgument arg, int typeId);

/// The request a Q_ARG(tovi::ToviIpcArg, ...) carries, under any spelling of the type; null for
/// any other argument.
const ToviIpcArg *ipcArgIn(QGenericArgument arg);

/// Empty when receiver has a method `method` taking (QString, tovi::ToviIpcResult), which results
/// are delivered to; otherwise the reason, for the warning.
QString resultSlotProblem(const QObject *receiver, const QString &method);

/// Empty when metaObject has a method `method` taking the argument types in signature (as in
/// "(QString,QVariantMap)"); otherwise the reason, for the warning.
QString methodProblem(const QMetaObject &metaObject, const QString &method, const char *signature);

} // namespace tovi

#endif
