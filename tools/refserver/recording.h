// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_RECORDING_H
#define TOVI_REFSERVER_RECORDING_H

#include "refserveraction.h"

#include <QHash>
#include <QIODevice>
#include <QJsonObject>
#include <QJsonValue>

#include <map>
#include <string>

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

/// Frames above this size are recorded without being held as JSON objects: a message of
/// 90 MB would otherwise take ten times that as the texts and objects that describe it.
constexpr quint32 LargeFrameBytes = 1024 * 1024;

/// What one frame holds, decoded once: the source of describeFrame(), and of the lines of
/// frames of more than LargeFrameBytes.
struct DecodedMessage {
    /// "call", "reply" (also an exception), "push", "push_reply", else "frame"; empty when not
    /// even the message's header decodes.
    QString kind;
    QString method;
    int type = 0;
    int seq = 0;
    std::string action;
    int state = 0;
    std::map<std::string, std::string> map;
    QString exception; ///< an exception reply's text (null for other messages)
    QString unreadable; ///< why the message did not decode
};
DecodedMessage decodeMessage(const char *data, quint32 size);

/// Writes one recording line: the members of head, then mapKey holding map as a JSON object,
/// its texts escaped straight from their bytes (a byte that is no UTF-8 becomes U+FFFD, as
/// QJsonDocument has it), then a newline. Memory: a buffer of 64 KiB.
void writeLargeLine(QIODevice &out, const QJsonObject &head, const char *mapKey, const std::map<std::string, std::string> &map);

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
