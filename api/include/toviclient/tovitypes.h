// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVICLIENT_TOVITYPES_H
#define TOVICLIENT_TOVITYPES_H

#include <QMetaType>
#include <QString>
#include <QVariantMap>

/// \file
/// The two records every channel exchanges: a request (tovi::ToviIpcArg) and one of its results
/// (tovi::ToviIpcResult), with the values of a result's state (tovi::ToviIpcState).
///
/// Both records are registered with Qt's meta-type system as "tovi::ToviIpcArg" and
/// "tovi::ToviIpcResult" (the library does it before it delivers anything), so that they travel
/// as arguments of queued slot calls: results always reach a caller through a queued call of a
/// slot taking `(QString taskId, tovi::ToviIpcResult result)`.
///
/// \since 1.2

/// The library's records, channel interfaces and function types.
namespace tovi {

/// One request: the action to run and its arguments. A plain copyable value; a default-constructed
/// request has an empty action and an empty argument map.
///
/// The request travels to the assistant server as it is, every value of the argument map turned
/// into text: a QJsonObject (or a QJsonValue holding one) as compact JSON text, anything else as
/// QVariant::toString() gives it. Give nested values as a QJsonObject or as JSON text, and plain
/// values as strings, numbers or booleans: a QVariantMap, a QVariantList or a QJsonArray does not
/// convert to text and arrives empty, and a QJsonValue that holds no object arrives as "{}".
///
/// \since 1.2
struct ToviIpcArg {
    /// The name of the action the server is to run, for example "send_completion_msg" or
    /// "get_chat_session". The request and session channels send it as the caller gives it; the
    /// message-history and instruction-centre channels set it themselves from the method the
    /// caller names (see CreateCopilotMsgHistoryChannel() and CreateInstructionCenterChannel()).
    QString action;

    /// The action's arguments. Besides the action's own keys, the library reads these:
    ///
    /// - "ext": Transport options: a QJsonObject with the optional members "component" (string: the
    ///   calling component, see below), "use_http" (bool: the server proxies the request as an HTTP
    ///   call), "api_path" (string: that call's path), "api_method" (string: its method) and
    ///   "enable_v5" (bool: the request uses the v5 session protocol, see
    ///   CreateCopilotSessionChannel()).
    /// - "data": The action's payload: JSON text (a QString or QByteArray) or a QJsonObject. The
    ///   session channel writes the session identifier into it.
    ///
    /// and sets these on the way to the server, replacing what the caller put there:
    ///
    /// - "taskId": The call's task identifier.
    /// - "component": The "component" member of "ext" when it is not empty, otherwise the host
    ///   application's name (QCoreApplication::applicationName()).
    QVariantMap argMap;
};

/// The values of ToviIpcResult::state. A result whose state is not StateNormal is an error and
/// the last result of its task.
///
/// Which of them a caller can see depends on the channel: every channel can deliver StateNormal,
/// StateIpcUnconnected, StateIpcDisconnected and the four server states (3 to 6); only the
/// session channel delivers StateSessionUninit and StateSessionInvalid. StateUnset is never
/// delivered by the library. A server may send a state outside this list; it reaches the caller
/// as a failure ("error_code" "400", "error_message" "Unknown Error").
///
/// Each state's "error_message" is given beside it.
///
/// \since 1.2
enum ToviIpcState : int {
    /// A normal result from the server (or from the suite's in-process server). It may still
    /// carry a service error in "error_code" (see ToviIpcResult::resultMap).
    StateNormal = 0,
    /// "FailedOnIpcUnconnected", made by the library: the call was never sent. No assistant server
    /// could be reached (none listens on the endpoint and the host could not start one within a
    /// second), or the request could not be written (larger than a frame may be, or no memory;
    /// the reason is under "error_detail").
    StateIpcUnconnected = 1,
    /// "FailedOnIpcDisconnected", made by the library: the call was sent, but the connection to
    /// the server dropped (or was dropped for a protocol fault) before its last result. The server
    /// may have acted on the request.
    StateIpcDisconnected = 2,
    /// "FailedOnInvalidParameters", from the server: it could not read the request (also a
    /// Thrift exception reply of that kind, whose text is under "error_detail").
    StateInvalidParameters = 3,
    /// "FailedOnInvalidAction", from the server: it could not carry the action out (also any
    /// other Thrift exception reply, whose text is under "error_detail").
    StateInvalidAction = 4,
    /// "FailedOnJsonException", from the server: the request's JSON could not be parsed.
    StateJsonException = 5,
    /// "FailedOnMethodNoFound", from the server: it does not serve the method (also an exception
    /// reply naming an unknown method, whose text is under "error_detail").
    StateMethodNotFound = 6,
    /// "FaileOnSessionUninit", made by the session channel: a session request was made while the
    /// channel had no chat session (none created yet, or the last one closed), or "close_session"
    /// while the session could not be used. Create the session first.
    StateSessionUninit = 7,
    /// "FailedOnSessionInvalid", made by the session channel: the request waited for a new chat
    /// session, and creating it failed (its result carried an error code).
    StateSessionInvalid = 8,
    /// The state of a default-constructed result; never delivered by the library.
    StateUnset = 9,
};

/// One result of a task, or one piece of a streamed result. A plain copyable value; a
/// default-constructed result has the state StateUnset and an empty map.
///
/// A task may have several results, all delivered under its task identifier to the same
/// receiver, in the order the server sent them; the last one has "msg_finished" "true", and
/// nothing follows it.
///
/// \since 1.2
struct ToviIpcResult {
    /// The outcome: one of ToviIpcState. Not StateNormal means an error and the last result.
    int state = StateUnset;

    /// The result's values, every one a QString. The server's own keys pass through unchanged;
    /// the library fills in or reads these:
    ///
    /// - "taskId": The task identifier, when the server (or, for its own failures, the library) put
    ///   it there. The identifier the receiver's slot is given is the one to go by.
    /// - "data": The payload as JSON text. When the server wraps it in an envelope (a JSON object
    ///   with a member "code"), "data" is the envelope's inner "data" object.
    /// - "error_code": Empty (or absent) when there is no error. "400": the library made the
    ///   failure (the state is not StateNormal). "500": the service marked the message failed
    ///   ("msg_failed"). Any other number: the service's own error code, from the envelope's
    ///   "code". GetErrorMessage() turns it into a sentence for the user.
    /// - "error_message": With "400": the failure's name, given at each ToviIpcState
    ///   ("Unknown Error" for a state the library does not know). With "500": the service's
    ///   "msg_fail_reason". With a service code: the service's "msg". Not meant for users: show
    ///   GetErrorMessage()'s text instead.
    /// - "msg_finished": "true" on the last result of the task. Every result with an "error_code"
    ///   is the last one. Read it with QVariant::toBool().
    /// - "duration": Milliseconds, in decimal, from the moment the library took the call to this
    ///   result's delivery; for a call that waited for the server to start and was then sent, from
    ///   its sending. Missing on the failures the session channel makes itself (StateSessionUninit,
    ///   StateSessionInvalid).
    /// - "error_detail": With StateIpcUnconnected, StateInvalidParameters, StateInvalidAction or
    ///   StateMethodNotFound, when known: why the request was not sent, or the text of the server's
    ///   exception reply.
    QVariantMap resultMap;
};

} // namespace tovi

Q_DECLARE_METATYPE(tovi::ToviIpcArg)
Q_DECLARE_METATYPE(tovi::ToviIpcResult)

#endif
