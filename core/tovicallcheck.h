#ifndef TOVI_CORE_TOVICALLCHECK_H
#define TOVI_CORE_TOVICALLCHECK_H

#include <QString>

class QObject;
struct QMetaObject;

// What a call needs before anything of it is sent or recorded. A call that lacks one of these
// could never end: it is refused at once, with one warning saying what was wrong.
namespace tovi {

/// Empty when receiver has a method `method` taking (QString, tovi::ToviIpcResult), which results
/// are delivered to; otherwise the reason, for the warning.
QString resultSlotProblem(const QObject *receiver, const QString &method);

/// Empty when metaObject has a method `method` taking the argument types in signature (as in
/// "(QString,QVariantMap)"); otherwise the reason, for the warning.
QString methodProblem(const QMetaObject &metaObject, const QString &method, const char *signature);

} // namespace tovi

#endif
