// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVICLIENT_TOVITYPES_H
#define TOVICLIENT_TOVITYPES_H

#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace tovi {

/// One request: the action to run and its arguments.
struct ToviIpcArg {
    QString action;
    QVariantMap argMap;
};

/// Values of ToviIpcResult::state. Anything but Normal marks the result as final and as an error.
enum ToviIpcState : int {
    StateNormal = 0,
    StateIpcUnconnected = 1, ///< never sent: no connection (made by the library)
    StateIpcDisconnected = 2, ///< the connection dropped before the final result (library)
    StateInvalidParameters = 3, ///< server side
    StateInvalidAction = 4, ///< server side
    StateJsonException = 5, ///< server side
    StateMethodNotFound = 6, ///< server side
    StateSessionUninit = 7, ///< the chat session is not initialised (library)
    StateSessionInvalid = 8, ///< creating the chat session failed (library)
    StateUnset = 9, ///< a new record
};

/// One result, or one piece of a streamed result. The last result of a task carries
/// resultMap["msg_finished"] == "true".
struct ToviIpcResult {
    int state = StateUnset;
    QVariantMap resultMap;
};

} // namespace tovi

Q_DECLARE_METATYPE(tovi::ToviIpcArg)
Q_DECLARE_METATYPE(tovi::ToviIpcResult)

#endif
