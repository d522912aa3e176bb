// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_SESSION_KSESSIONCOB_H
#define TOVI_SESSION_KSESSIONCOB_H

#include <toviclient/tovitypes.h>

#include <QObject>
#include <QPointer>
#include <QString>

/// What the session channel remembers about one task identifier under which a request went out.
struct KSessionCob {
    QPointer<QObject> hostObj; ///< the caller's receiver; null for callable requests
    QString callbackMethod; ///< the receiver's slot taking (QString, tovi::ToviIpcResult)
    QString action; ///< for the log
    /// For a request sent again after the session was re-created: the identifier the caller
    /// holds (that of the first attempt); the record itself is filed under the new identifier.
    QString tempTaskId;
    tovi::ToviIpcArg arg; ///< the request as it was sent, session identifier included
};

#endif
