// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_CALLMATCHER_H
#define TOVI_REFSERVER_CALLMATCHER_H

#include "refserveraction.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <memory>
#include <vector>

namespace refserver {

/// Where a value read from a JSON file was wrong: the path of keys (and array positions) that
/// leads to it, and what is wrong with it.
struct JsonFault {
    QStringList path;
    QString message;
    bool isValid() const { return !message.isEmpty(); }
};

/// The channel a call came through, as the server tells it from the call: "instruction",
/// "history", "session" or "request".
QString channelOf(const Request &request);

/// Which calls a scenario rule (or a loose match of --replay) takes: the "match" object
///     {"action": NAME | "*", "channel": CHANNEL, "args": {NAME: VALUE, ...}}
/// Every member of "args" must be present in the call; VALUE is an exact value, or
/// {"contains": TEXT} or {"regex": PATTERN} (searched, not anchored). A NAME with a dot names a
/// member inside a JSON-valued argument: "data.content", "ext.enable_v5",
/// "data.session_info.session_id". Patterns are compiled once, when the match is read.
class CallMatcher
{
public:
    /// The matcher of a "match" object; an invalid one with *fault set (path relative to it).
    static CallMatcher fromJson(const QJsonValue &match, JsonFault *fault);

    bool isValid() const { return m_valid; }
    bool matches(const Request &request) const;
    /// True when the call's action and channel are the ones this matcher names (its "args" aside).
    bool matchesActionAndChannel(const Request &request) const;
    /// True when the arguments satisfy every member of "args".
    bool matchesArguments(const TextMap &args) const;
    /// The names of "args", as given ("data.content").
    QStringList argumentNames() const;

    /// The value at name in the arguments: the argument itself (text), or the member a dotted
    /// name leads to inside a JSON argument; undefined when there is none.
    static QJsonValue valueAt(const TextMap &args, const QString &name);

private:
    struct Member {
        enum Kind { Exact, Contains, Regex } kind = Exact;
        QString name;
        QJsonValue exact;
        QString text;
        QRegularExpression regex;
    };
    static bool memberMatches(const Member &member, const TextMap &args);

    bool m_valid = false;
    QString m_action; ///< empty or "*": any
    QString m_channel;
    std::vector<Member> m_members;
};

} // namespace refserver

#endif
