// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CORE_TOVICALLCHECK_H
#define TOVI_CORE_TOVICALLCHECK_H

#include <QString>

class QObject;
struct QMetaObject;

// What a call needs before anything of it is sent or recorded. A call that lacks one of these
// could never end: it is refused at once, with one warning saying what was wrong.
namespace tovi {

/// The argument list of every slot results are delivered to.
inline constexpr char kResultSlotArguments[] = "(QString,tovi::ToviIpcResult)";

/// Empty when receiver has a method `method` taking (QString, tovi::ToviIpcResult), which results
/// are delivered to, or when there is no receiver (nobody takes the results); otherwise the
/// reason, for the warning.
QString resultSlotProblem(const QObject *receiver, const QString &method);

/// Empty when metaObject has a method `method` taking the argument types in signature (as in
/// "(QString,QVariantMap)"); otherwise the reason, for the warning.
QString methodProblem(const QMetaObject &metaObject, const QString &method, const char *signature);

/// The index of that method in metaObject, or -1 when it has none. Found once per class, name and
/// signature (a literal: it is told apart by its address).
int methodIndex(const QMetaObject &metaObject, const QString &method, const char *signature);

} // namespace tovi

#endif
