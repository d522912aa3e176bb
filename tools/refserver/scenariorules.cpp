// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "scenariorules.h"

#include "jsonkeylines.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace refserver {

namespace {

// Turns the JSON text of a scenario into ScenarioRule values, or into one message about the first
// fault met. parseScenarioRules finds the array of rules and hands its elements one by one to a
// RuleReader, which fills in the rule and stops at the first thing wrong. The path of keys and
// array indexes leading to the current value is passed down with the calls, so a fault deep inside
// an answer still knows its place from the top of the document. describeFault then turns that path
// into a line of the text.
constexpr qint64 kMaxDelayMs = 3600 * 1000;
// Bounds both "pieces" and "close_after".
constexpr qint64 kMaxPieces = 1000;

// Reads one rule. The parser makes a new one for each element of the array, so a fault never
// carries over from one rule to the next.
class RuleReader
{
public:
    bool read(const QJsonValue &value, const QStringList &path, ScenarioRule *rule);
    // Has a meaning only after read() returned false; its path starts at the top of the document,
    // not at the rule.
    JsonFault fault;

private:
    // The result is always false, so that a caller can record the fault and leave in one
    // statement.
    bool fail(QStringList path, const QString &message)
    {
        fault = JsonFault{std::move(path), message};
        return false;
    }
    bool readCount(const QJsonValue &value, const QStringList &path, qint64 min, qint64 max, qint64 *out);
    bool readAnswer(const QJsonValue &value, const QStringList &path, ScenarioAnswer *answer);
};

bool RuleReader::readCount(const QJsonValue &value, const QStringList &path, qint64 min, qint64 max, qint64 *out)
{
    // JSON numbers arrive as doubles, so wholeness is tested with floor: 3.0 passes as 3, while
    // 2.5 is refused. Both ends of the range are allowed. The largest limit passed here is that of
    // int, which a double holds exactly, so the comparison loses nothing.
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number != std::floor(number) || number < double(min) || number > double(max))
        return fail(path, QStringLiteral("wants a whole number from %1 to %2").arg(min).arg(max));
    *out = qint64(number);
    return true;
}

bool RuleReader::read(const QJsonValue &value, const QStringList &path, ScenarioRule *rule)
{
    if (!value.isObject())
        return fail(path, QStringLiteral("a rule is an object with \"match\" and \"answer\""));
    const QJsonObject object = value.toObject();
    // QJsonObject iterates in the order of its sorted keys, not in that of the file: with faults
    // in both "match" and "answer", the one in "answer" is reported.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QStringList at = path + QStringList{it.key()};
        if (it.key() == QLatin1String("name")) {
            if (!it.value().isString())
                return fail(at, QStringLiteral("wants a text"));
            rule->name = it.value().toString();
        } else if (it.key() == QLatin1String("match")) {
            // The matcher knows only its own part of the JSON, so its fault path is relative and
            // is appended to the path of "match" here.
            JsonFault matchFault;
            rule->match = CallMatcher::fromJson(it.value(), &matchFault);
            if (!rule->match.isValid())
                return fail(at + matchFault.path, matchFault.message);
        } else if (it.key() == QLatin1String("after")) {
            // With "after": 2 the handler lets two matching calls pass and answers the third.
            if (!readCount(it.value(), at, 0, std::numeric_limits<int>::max(), &rule->after))
                return false;
        } else if (it.key() == QLatin1String("times")) {
            // Zero is accepted and turns the rule off, since the handler skips a rule whose used
            // count has reached its limit. The unlimited -1 cannot be written in a file; it is
            // what leaving out the key gives.
            if (!readCount(it.value(), at, 0, std::numeric_limits<int>::max(), &rule->times))
                return false;
        } else if (it.key() == QLatin1String("answer")) {
            if (!readAnswer(it.value(), at, &rule->answer))
                return false;
        } else {
            return fail(at, QStringLiteral("is not a key of a rule (name, match, after, times, answer)"));
        }
    }
    if (!object.contains(QLatin1String("match")))
        return fail(path, QStringLiteral("the rule has no \"match\""));
    if (!object.contains(QLatin1String("answer")))
        return fail(path, QStringLiteral("the rule has no \"answer\""));
    return true;
}

// Works in two passes: the keys present first decide the kind of answer and with it the allowed
// keys, then each key is checked against that list and read. An empty object passes as a text
// answer with the defaults.
bool RuleReader::readAnswer(const QJsonValue &value, const QStringList &path, ScenarioAnswer *answer)
{
    if (!value.isObject())
        return fail(path, QStringLiteral("wants an object"));
    const QJsonObject object = value.toObject();
    QStringList allowed;
    // Tested before "fault", so an answer holding both keys counts as an error answer and is then
    // refused for its "fault" key.
    if (object.contains(QLatin1String("error_code"))) {
        answer->kind = ScenarioAnswer::Error;
        allowed = QStringList{QStringLiteral("error_code"), QStringLiteral("msg"), QStringLiteral("delay_ms")};
    } else if (object.contains(QLatin1String("fault"))) {
        answer->kind = ScenarioAnswer::Fault;
        allowed = QStringList{QStringLiteral("fault"), QStringLiteral("delay_ms")};
        const QJsonValue fault = object.value(QLatin1String("fault"));
        // Empty when the value is not a string; a number or null thus matches none of the names
        // below and ends in the last branch.
        const QString name = fault.toString();
        const QStringList at = path + QStringList{QStringLiteral("fault")};
        if (fault.isObject()) {
            const QJsonObject closing = fault.toObject();
            if (closing.size() != 1 || !closing.contains(QLatin1String("close_after")))
                return fail(at, QStringLiteral("wants \"drop\", \"exception\", \"stall\", \"garbage\" or {\"close_after\": N}"));
            qint64 count = 0;
            if (!readCount(closing.value(QLatin1String("close_after")), at + QStringList{QStringLiteral("close_after")}, 0, kMaxPieces,
                           &count))
                return false;
            answer->fault = ScenarioAnswer::CloseAfter;
            answer->closeAfter = int(count);
            // Of the faults only this one streams pieces before the connection drops, so only it
            // takes the keys that shape the text.
            allowed << QStringLiteral("text") << QStringLiteral("pieces");
        } else if (name == QLatin1String("drop")) {
            answer->fault = ScenarioAnswer::Drop;
        } else if (name == QLatin1String("exception")) {
            answer->fault = ScenarioAnswer::Exception;
            allowed << QStringLiteral("msg");
        } else if (name == QLatin1String("stall")) {
            answer->fault = ScenarioAnswer::Stall;
        } else if (name == QLatin1String("garbage")) {
            answer->fault = ScenarioAnswer::Garbage;
        } else {
            return fail(at, QStringLiteral("wants \"drop\", \"exception\", \"stall\", \"garbage\" or {\"close_after\": N}"));
        }
    } else {
        answer->kind = ScenarioAnswer::Text;
        allowed = QStringList{QStringLiteral("text"), QStringLiteral("pieces"), QStringLiteral("delay_ms")};
    }

    for (auto it = object.begin(); it != object.end(); ++it) {
        const QStringList at = path + QStringList{it.key()};
        if (!allowed.contains(it.key())) {
            // Separates a misplaced key from a misspelt one: "pieces" beside "error_code" is known
            // but does not fit, whereas "piece" is no key of any answer.
            const bool known = QStringList{QStringLiteral("text"),       QStringLiteral("pieces"), QStringLiteral("delay_ms"),
                                           QStringLiteral("error_code"), QStringLiteral("msg"),    QStringLiteral("fault")}
                                   .contains(it.key());
            return fail(
                at,
                known ? QStringLiteral("does not go with the other keys of this answer (here: %1)").arg(allowed.join(QStringLiteral(", ")))
                      : QStringLiteral("is not a key of an answer (text, pieces, delay_ms, error_code, msg, fault)"));
        }
        qint64 number = 0;
        if (it.key() == QLatin1String("text") || it.key() == QLatin1String("msg")) {
            if (!it.value().isString())
                return fail(at, QStringLiteral("wants a text"));
            if (it.key() == QLatin1String("text")) {
                answer->text = it.value().toString();
                // Kept apart from the text itself so that "text": "" sends an empty answer, while
                // a missing key makes the handler use the server's own answer.
                answer->hasText = true;
            } else {
                answer->msg = it.value().toString();
            }
        } else if (it.key() == QLatin1String("pieces")) {
            // Starts at 1 because 0 in the answer stands for a number of pieces worked out from
            // the text.
            if (!readCount(it.value(), at, 1, kMaxPieces, &number))
                return false;
            answer->pieces = int(number);
        } else if (it.key() == QLatin1String("delay_ms")) {
            if (!readCount(it.value(), at, 0, kMaxDelayMs, &number))
                return false;
            answer->delayMs = int(number);
        } else if (it.key() == QLatin1String("error_code")) {
            // A code as the service sends it; text of digits is taken too.
            bool ok = it.value().isString();
            // A string that is no number clears ok and falls through to readCount, which refuses
            // it as not being a JSON number.
            const qint64 code = ok ? it.value().toString().toLongLong(&ok) : 0;
            if (ok)
                answer->errorCode = code;
            else if (!readCount(it.value(), at, 1, std::numeric_limits<int>::max(), &answer->errorCode))
                return false;
            // Matters for codes given as text, such as "-5" or one beyond int; readCount has
            // already held plain numbers to this range.
            if (answer->errorCode <= 0 || answer->errorCode > std::numeric_limits<int>::max())
                return fail(at, QStringLiteral("wants an error code above 0"));
        }
    }
    return true;
}

} // namespace

QString describeFault(const QByteArray &text, const JsonFault &fault)
{
    const int line = JsonKeyLines(text).lineOf(fault.path);
    bool index = false;
    if (!fault.path.isEmpty())
        fault.path.last().toInt(&index);
    if (fault.path.isEmpty() || index)
        return QStringLiteral("line %1: %2").arg(line).arg(fault.message);
    // Key and message go into one arg() call, which replaces both at once; chained calls would
    // treat a "%3" inside the key as a place marker.
    return QStringLiteral("line %1, key \"%2\": %3").arg(line).arg(fault.path.last(), fault.message);
}

bool parseScenarioRules(const QByteArray &text, std::vector<ScenarioRule> *rules, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error =
            QStringLiteral("line %1: not JSON: %2").arg(JsonKeyLines::lineOfOffset(text, parseError.offset)).arg(parseError.errorString());
        return false;
    }
    QJsonArray list;
    QStringList base;
    if (doc.isObject()) {
        const QJsonObject top = doc.object();
        // Runs before the test for the array, so a misspelt "rules" is reported under the name it
        // has in the file.
        for (auto it = top.begin(); it != top.end(); ++it) {
            if (it.key() != QLatin1String("rules")) {
                *error = describeFault(text, JsonFault{{it.key()}, QStringLiteral("is not a key of a scenario file (rules)")});
                return false;
            }
        }
        if (!top.value(QLatin1String("rules")).isArray()) {
            *error = describeFault(text, JsonFault{{QStringLiteral("rules")}, QStringLiteral("wants an array of rules")});
            return false;
        }
        list = top.value(QLatin1String("rules")).toArray();
        // Keeps the paths true to the layout of the file: the first rule is at rules, 0 here, but
        // at 0 when the array is the whole document.
        base = QStringList{QStringLiteral("rules")};
    } else {
        list = doc.array();
    }
    // Filled aside and moved to the caller only after the last rule was read. An empty array is no
    // fault and yields no rules.
    std::vector<ScenarioRule> read;
    const JsonKeyLines lines(text);
    for (int i = 0; i < list.size(); ++i) {
        const QStringList path = base + QStringList{QString::number(i)};
        ScenarioRule rule;
        rule.line = lines.lineOf(path);
        RuleReader reader;
        if (!reader.read(list.at(i), path, &rule)) {
            *error = describeFault(text, reader.fault);
            return false;
        }
        read.push_back(std::move(rule));
    }
    *rules = std::move(read);
    return true;
}

} // namespace refserver
