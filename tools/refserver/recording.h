// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_RECORDING_H
#define TOVI_REFSERVER_RECORDING_H

#include "refserveraction.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>

// A recorded conversation: JSON lines, the first a header
//     {"recording": 1, "upstream": NAME, "started_ms": <wall clock, ms since the epoch>}
// then one line per message, in the order they crossed the proxy:
//     {"t_us": <since started_ms>, "conn": N, "kind": "call", "id": N, "task": ..., "action": ...,
//      "args": {...}, "vary": {...}}
//     {"t_us": ..., "conn": N, "kind": "reply", "call": <id of the call>, "task": ..., "state": N,
//      "result": {...}, "vary": {...}}        (or "exception": TEXT, or "raw": BASE64)
//     {"t_us": ..., "conn": N, "kind": "push", "task": ..., "args": {...}, "vary": {...}}
//     {"t_us": ..., "conn": N, "kind": "connected" | "closed" | "frame", ...}
// "vary" marks the values that differ from one run to the next, by path: a key of the map, or
// "key/member/..." into the JSON text the key holds. Its values say what varies:
//     "task"      the task identifier (left out when calls are matched)
//     "s", "ms"   a point in time in that unit (left out when calls are matched; moved by the
//                 time between recording and replay when replies are played back)
//     "session"   a session identifier the server handed out (replaced by a live one)

namespace refserver {
namespace recording {

constexpr int FormatVersion = 1;

/// What one frame holds, as a recording line without "t_us" and "conn": "kind" "call" (a
/// copilotIpcCall from the client), "reply" (its answer), "push" (a newChatMsg from the server),
/// "push_reply" (the client's answer to a push), else "frame" with "method" and "type" or
/// "unreadable". Replies that cannot be decoded keep their bytes in "raw".
QJsonObject describeFrame(const char *data, quint32 size);

/// The time-varying values and identifiers of a message's map (see "vary" above).
QJsonObject varyingValues(const TextMap &map, const QString &kind, qint64 nowMs);

QJsonObject mapToJson(const TextMap &map);
TextMap mapFromJson(const QJsonObject &object);

/// Identifiers to swap: every JSON string equal to a key, and every '/'-separated segment of
/// a path equal to one, becomes the value.
using Substitutions = QHash<QString, QString>;
TextMap substitute(const TextMap &map, const Substitutions &ids);

/// The map as compared when calls are matched: JSON text parsed, the "vary" paths left out.
QJsonObject comparable(const TextMap &map, const QJsonObject &vary);

/// Applies fn to the value at path ("key" or "key/member/..."); false when there is none.
bool updateAt(TextMap &map, const QString &path, const std::function<QJsonValue(const QJsonValue &)> &fn);

} // namespace recording
} // namespace refserver

#endif
