// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "callmatcher.h"

#include "tovisessionactions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace refserver {

namespace {

/// The library's own list: the actions its session channel sends.
const QStringList &sessionActions()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // good and later calls cost no conversion.
    static const QStringList actions = [] {
        QStringList names;
        for (const char *action : tovi::sessionActions)
            names << QLatin1String(action);
        return names;
    }();
    return actions;
}

// These are the texts channelOf() can return. A channel added there has to be added here too, or
// fromJson() refuses rules that name it.
const QStringList &channelNames()
{
    static const QStringList names{QStringLiteral("request"), QStringLiteral("session"), QStringLiteral("history"),
                                   QStringLiteral("instruction")};
    return names;
}

// Text that is not JSON, or is JSON of another kind, gives an empty object. To the callers a
// malformed argument therefore looks like one whose members are missing.
QJsonObject objectIn(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

/// A value as text, for "contains" and "regex": strings as they are, anything else as JSON.
QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Object:
        // Compact JSON has no blanks between its parts, so a pattern has to be written for {"a":1}
        // and not for {"a": 1}.
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // The shortest form that reads back as the same number: 5.0 becomes "5" and 0.1 stays
        // "0.1". Comparing a rule's number with an argument's text depends on this.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

// Inside fromJson() a parameter of the same name hides this function, which is why the calls there
// are qualified with the namespace.
JsonFault fault(QStringList path, const QString &message)
{
    return JsonFault{std::move(path), message};
}

} // namespace

QString channelOf(const Request &request)
{
    // Lower case is for the comparisons here only; the request keeps its action as sent. The order
    // of the tests matters: get_sess_msg_history counts as history even when its "ext" enables v5.
    const QString action = request.action.toLower();
    if (action.startsWith(QLatin1String("instruction_")))
        return QStringLiteral("instruction");
    // The history channel sends these; a chat session may send two of them too, but without
    // the session handling there is nothing to tell the two apart by.
    if (action == QLatin1String("create_msg_history") || action == QLatin1String("get_sess_msg_history") ||
        action == QLatin1String("delete_msg_history"))
        return QStringLiteral("history");
    // toBool() accepts only a JSON true, so "enable_v5" given as 1 or as the text "true" does not
    // count.
    if (objectIn(request.args.value(QStringLiteral("ext"))).value(QLatin1String("enable_v5")).toBool() || sessionActions().contains(action))
        return QStringLiteral("session");
    return QStringLiteral("request");
}

// Reading stops at the first fault. The matcher returned then may be partly filled, but it is not
// valid and matches() refuses every call.
CallMatcher CallMatcher::fromJson(const QJsonValue &match, JsonFault *fault)
{
    CallMatcher out;
    if (!match.isObject()) {
        *fault = refserver::fault({}, QStringLiteral("wants an object"));
        return out;
    }
    const QJsonObject object = match.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString &key = it.key();
        if (key == QLatin1String("action")) {
            if (!it.value().isString() || it.value().toString().isEmpty()) {
                *fault = refserver::fault({key}, QStringLiteral("wants an action name or \"*\""));
                return out;
            }
            out.m_action = it.value().toString();
        } else if (key == QLatin1String("channel")) {
            // A value that is not text turns into an empty string here, which is not in the list,
            // so this one test covers wrong types as well.
            if (!channelNames().contains(it.value().toString())) {
                *fault = refserver::fault({key}, QStringLiteral("wants one of %1").arg(channelNames().join(QStringLiteral(", "))));
                return out;
            }
            out.m_channel = it.value().toString();
        } else if (key == QLatin1String("args")) {
            if (!it.value().isObject()) {
                *fault = refserver::fault({key}, QStringLiteral("wants an object of argument names"));
                return out;
            }
            const QJsonObject args = it.value().toObject();
            for (auto arg = args.begin(); arg != args.end(); ++arg) {
                Member member;
                member.name = arg.key();
                const QJsonValue value = arg.value();
                const QJsonObject test = value.toObject();
                // Only an object with this single key is a test. An object with other keys, such
                // as {"a": 1}, is compared as an exact value, and one that mixes a test key with
                // more is refused further down.
                if (value.isObject() && test.size() == 1 && test.contains(QLatin1String("contains"))) {
                    member.kind = Member::Contains;
                    if (!test.value(QLatin1String("contains")).isString()) {
                        *fault = refserver::fault({key, arg.key(), QStringLiteral("contains")}, QStringLiteral("wants a text"));
                        return out;
                    }
                    member.text = test.value(QLatin1String("contains")).toString();
                } else if (value.isObject() && test.size() == 1 && test.contains(QLatin1String("regex"))) {
                    member.kind = Member::Regex;
                    member.regex.setPattern(test.value(QLatin1String("regex")).toString());
                    // A pattern that is not text has become an empty one, which compiles. The type
                    // has to be tested too, or {"regex": 5} would match everything.
                    if (!test.value(QLatin1String("regex")).isString() || !member.regex.isValid()) {
                        *fault = refserver::fault({key, arg.key(), QStringLiteral("regex")},
                                                  test.value(QLatin1String("regex")).isString()
                                                      ? QStringLiteral("the pattern does not compile: %1 at offset %2")
                                                            .arg(member.regex.errorString())
                                                            .arg(member.regex.patternErrorOffset())
                                                      : QStringLiteral("wants a pattern text"));
                        return out;
                    }
                    // Compiles the pattern now instead of during the first calls it is tried on.
                    member.regex.optimize();
                } else if (value.isObject() && (test.contains(QLatin1String("contains")) || test.contains(QLatin1String("regex")))) {
                    *fault = refserver::fault({key, arg.key()}, QStringLiteral("takes either \"contains\" or \"regex\", alone"));
                    return out;
                } else {
                    // Takes whatever is left: texts, numbers, booleans, null, arrays and objects
                    // without a test key.
                    member.exact = value;
                }
                out.m_members.push_back(std::move(member));
            }
        } else {
            *fault = refserver::fault({key}, QStringLiteral("is not a key of \"match\" (action, channel, args)"));
            return out;
        }
    }
    // Set only once every key has been read, so no early return can hand out a matcher that
    // matches. An empty object gets here as well and takes every call.
    out.m_valid = true;
    return out;
}

bool CallMatcher::matchesActionAndChannel(const Request &request) const
{
    // The action is compared with case, unlike in channelOf(), so a rule has to spell it as the
    // call does.
    if (!m_action.isEmpty() && m_action != QLatin1String("*") && m_action != request.action)
        return false;
    // Without a channel in the rule, channelOf() and its parsing of "ext" are skipped.
    return m_channel.isEmpty() || m_channel == channelOf(request);
}

bool CallMatcher::matches(const Request &request) const
{
    // The two partial tests do not look at m_valid themselves; whoever calls them directly has to
    // check isValid() first.
    return m_valid && matchesActionAndChannel(request) && matchesArguments(request.args);
}

bool CallMatcher::matchesArguments(const TextMap &args) const
{
    // With no members the loop does not run and any arguments will do.
    for (const Member &member : m_members) {
        if (!memberMatches(member, args))
            return false;
    }
    return true;
}

QStringList CallMatcher::argumentNames() const
{
    QStringList names;
    for (const Member &member : m_members)
        names.append(member.name);
    return names;
}

QJsonValue CallMatcher::valueAt(const TextMap &args, const QString &name)
{
    // The whole name is tried first, so an argument that has a dot in its own name wins over a
    // member inside another. The value found here is always text, even if that text is JSON.
    const auto whole = args.constFind(name);
    if (whole != args.constEnd())
        return whole.value();
    const QStringList path = name.split(QLatin1Char('.'));
    if (path.size() < 2)
        return QJsonValue(QJsonValue::Undefined);
    const auto argument = args.constFind(path.first());
    if (argument == args.constEnd())
        return QJsonValue(QJsonValue::Undefined);
    // For "data.session_info.session_id" the argument "data" is parsed here, and the loop then
    // steps into "session_info" and "session_id".
    QJsonValue value = objectIn(argument.value());
    for (int i = 1; i < path.size(); ++i) {
        // A text, number or array on the way ends the search, so positions in an array cannot be
        // named.
        if (!value.isObject() || !value.toObject().contains(path.at(i)))
            return QJsonValue(QJsonValue::Undefined);
        value = value.toObject().value(path.at(i));
    }
    return value;
}

bool CallMatcher::memberMatches(const Member &member, const TextMap &args)
{
    const QJsonValue value = valueAt(args, member.name);
    // A missing argument fails every kind of test, even {"contains": ""}. A JSON null is a value
    // that is present and goes on.
    if (value.isUndefined())
        return false;
    switch (member.kind) {
    case Member::Contains:
        // Case counts, and an empty text is contained in any value.
        return textOf(value).contains(member.text);
    case Member::Regex:
        return member.regex.match(textOf(value)).hasMatch();
    case Member::Exact:
        break;
    }
    // An argument travels as text: 5 and true in a rule match the texts "5" and "true".
    if (value.isString() && !member.exact.isString() && !member.exact.isObject() && !member.exact.isArray())
        return value.toString() == textOf(member.exact);
    // Here the types have to agree: the rule "5" does not match a number 5 inside "data", though
    // the rule 5 matches the text "5" above.
    return value == member.exact;
}

} // namespace refserver
