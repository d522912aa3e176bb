// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "recording.h"

#include "ToviServices.h"

#include <lumolite/kcompactprotocolfactory.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <thrift/TApplicationException.h>

#include <cmath>
#include <exception>

using apache::thrift::TApplicationException;
using apache::thrift::transport::TMemoryBuffer;

namespace refserver {
namespace recording {

namespace {

const QString kKind = QStringLiteral("kind");

QString fromUtf8(const std::string &s)
{
    // A byte-order mark at the start is part of the value (QString::fromUtf8() would drop it).
    if (s.size() >= 3 && s.compare(0, 3, "\xef\xbb\xbf") == 0)
        return QChar(0xfeff) + QString::fromUtf8(s.data() + 3, int(s.size() - 3));
    // The size is passed on, so a NUL inside the value does not cut it short.
    return QString::fromUtf8(s.data(), int(s.size()));
}

// Keys that decode to the same text collapse into one member, and the later one wins; this can
// happen with keys that differ only in bytes that are no UTF-8.
QJsonObject fromStd(const std::map<std::string, std::string> &map)
{
    QJsonObject out;
    for (const auto &entry : map)
        out.insert(fromUtf8(entry.first), fromUtf8(entry.second));
    return out;
}

/// The JSON a text value holds, when it is an object or an array.
bool parseJsonText(const QString &text, QJsonValue *out)
{
    // Only objects and arrays count as JSON here: a text such as 12 or true stays plain text, so
    // that callers can treat it as a number or an identifier.
    const QString t = text.trimmed();
    if (!t.startsWith(QLatin1Char('{')) && !t.startsWith(QLatin1Char('[')))
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(t.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    *out = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    return true;
}

// Expects an object or an array; another value would come out as an empty array. Members come out
// sorted and without blanks, so the text can differ from the one that was parsed even when no
// value changed.
QString jsonText(const QJsonValue &value)
{
    const QJsonDocument doc = value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

/// "ms" or "s" when the number is a point in time near now in that unit, else empty. A month
/// either way covers lifetimes and clocks that differ; durations and counts are far smaller.
QString timeUnit(double value, qint64 nowMs)
{
    // In seconds: 2678400. With nowMs at 1700000000000, the value 1700000100 is far outside the
    // window for milliseconds but 100 from now in seconds, so it gives "s"; 3600 fits neither
    // window.
    const double month = 31.0 * 24 * 3600;
    if (std::fabs(value - double(nowMs)) < month * 1000)
        return QStringLiteral("ms");
    if (std::fabs(value - double(nowMs) / 1000) < month)
        return QStringLiteral("s");
    return QString();
}

bool isSessionKey(const QString &key)
{
    return key == QLatin1String("chat_sess_id") || key == QLatin1String("session_id");
}

// Walks parsed JSON and enters each varying value in vary under its full path. For a map key
// "data" holding {"items":[{"session_id":"x"}]}, the path is "data/items/0/session_id". Only JSON
// numbers are tested as times here, not numbers written as strings.
void markNested(const QJsonValue &value, const QString &key, const QString &path, bool sessions, qint64 nowMs, QJsonObject &vary)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            markNested(it.value(), it.key(), path + QLatin1Char('/') + it.key(), sessions, nowMs, vary);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        // Elements have no key of their own, so a string directly in an array is never marked as a
        // session.
        for (int i = 0; i < array.size(); ++i)
            markNested(array.at(i), QString(), path + QLatin1Char('/') + QString::number(i), sessions, nowMs, vary);
    } else if (value.isDouble()) {
        const QString unit = timeUnit(value.toDouble(), nowMs);
        if (!unit.isEmpty())
            vary.insert(path, unit);
    } else if (value.isString() && sessions && isSessionKey(key) && !value.toString().isEmpty()) {
        vary.insert(path, QStringLiteral("session"));
    }
}

// Returns value with the identifiers swapped; member names stay as they are. *changed is only ever
// set to true, so the caller must start it at false. Replaced text is not looked up again, so
// swapping a for b and b for a in one call works.
QJsonValue substituteValue(const QJsonValue &value, const Substitutions &ids, bool *changed)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = substituteValue(it.value(), ids, changed);
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i)
            array[i] = substituteValue(array.at(i), ids, changed);
        return array;
    }
    if (!value.isString())
        return value;
    const QString text = value.toString();
    // The whole string is tried before its segments, so an identifier that itself contains a slash
    // can still match.
    const auto exact = ids.constFind(text);
    if (exact != ids.constEnd()) {
        *changed = true;
        return exact.value();
    }
    if (!text.contains(QLatin1Char('/')))
        return value;
    // Only whole segments match: with "s1" mapped to "s9", "files/s1/a.txt" becomes
    // "files/s9/a.txt", while "files/s10/a.txt" stays.
    QStringList segments = text.split(QLatin1Char('/'));
    bool any = false;
    for (QString &segment : segments) {
        const auto it = ids.constFind(segment);
        if (it != ids.constEnd()) {
            segment = it.value();
            any = true;
        }
    }
    if (!any)
        return value;
    *changed = true;
    return segments.join(QLatin1Char('/'));
}

/// Applies fn at the path inside value; false when the path leads nowhere.
bool updateNested(QJsonValue &value, QStringList segments, const std::function<QJsonValue(const QJsonValue &)> &fn)
{
    // The end of the path: fn sees the value itself, and may return Undefined to have the level
    // above remove it.
    if (segments.isEmpty()) {
        value = fn(value);
        return true;
    }
    const QString head = segments.takeFirst();
    if (value.isObject()) {
        // QJsonValue hands out copies, so each level changes its copy and stores it back only
        // after the inner step succeeded. A path that leads nowhere therefore leaves value
        // untouched.
        QJsonObject object = value.toObject();
        auto it = object.find(head);
        if (it == object.end())
            return false;
        QJsonValue inner = it.value();
        if (!updateNested(inner, segments, fn))
            return false;
        if (inner.isUndefined())
            object.erase(it);
        else
            it.value() = inner;
        value = object;
        return true;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        bool ok = false;
        const int index = head.toInt(&ok);
        if (!ok || index < 0 || index >= array.size())
            return false;
        QJsonValue inner = array.at(index);
        if (!updateNested(inner, segments, fn))
            return false;
        // A removed element becomes null instead of closing the gap, so that paths with later
        // indexes still point at the same elements: removing 0 and then 1 from a list of two gives
        // two nulls.
        array[index] = inner.isUndefined() ? QJsonValue() : inner;
        value = array;
        return true;
    }
    return false;
}

} // namespace

// Turns the decoded message into the JSON members for its kind. A "push_reply" matches none of the
// branches and carries just "seq" and "kind".
QJsonObject describeFrame(const char *data, quint32 size)
{
    DecodedMessage m = decodeMessage(data, size);
    // The kind is empty only when the header itself could not be read, so there is no method or
    // sequence number to report, only the size.
    if (m.kind.isEmpty())
        return QJsonObject{
            {kKind, QStringLiteral("frame")}, {QStringLiteral("unreadable"), m.unreadable}, {QStringLiteral("bytes"), double(size)}};
    QJsonObject out{{QStringLiteral("seq"), m.seq}, {kKind, m.kind}};
    // This test must come before those on the kind: a reply that failed to decode is a "reply"
    // too, and would otherwise be recorded as a result with state 0 and an empty map.
    if (!m.unreadable.isEmpty()) {
        // A reply that does not decode is kept whole, so that a replay hands the client the same
        // trouble.
        out.insert(QStringLiteral("method"), m.method);
        out.insert(QStringLiteral("unreadable"), m.unreadable);
        out.insert(QStringLiteral("raw"), QString::fromLatin1(QByteArray(data, int(size)).toBase64()));
    } else if (m.kind == QLatin1String("call")) {
        out.insert(QStringLiteral("action"), fromUtf8(m.action));
        out.insert(QStringLiteral("args"), fromStd(m.map));
    } else if (m.kind == QLatin1String("push")) {
        out.insert(QStringLiteral("args"), fromStd(m.map));
    } else if (m.kind == QLatin1String("reply") && !m.exception.isNull()) {
        out.insert(QStringLiteral("exception"), m.exception);
    } else if (m.kind == QLatin1String("reply")) {
        out.insert(QStringLiteral("state"), m.state);
        out.insert(QStringLiteral("result"), fromStd(m.map));
    } else if (m.kind == QLatin1String("frame")) {
        out.insert(QStringLiteral("method"), m.method);
        out.insert(QStringLiteral("type"), m.type);
    }
    return out;
}

// Reads the header, then picks the body's type from the message type and the method name.
// Exceptions from the decoding end up in "unreadable" instead of reaching the caller.
DecodedMessage decodeMessage(const char *data, quint32 size)
{
    using namespace apache::thrift::protocol;
    DecodedMessage out;
    // OBSERVE makes the buffer read the caller's bytes in place, without a copy. Nothing is
    // written to them, which is why the const_cast is acceptable; data must stay valid until the
    // function returns.
    auto buffer = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(const_cast<char *>(data)), size, TMemoryBuffer::OBSERVE);
    KBoundedCompactProtocol in(buffer);
    std::string name;
    TMessageType type = T_CALL;
    int32_t seqid = 0;
    try {
        in.readMessageBegin(name, type, seqid);
    } catch (const std::exception &e) {
        out.unreadable = QString::fromUtf8(e.what());
        return out;
    }
    out.method = fromUtf8(name);
    out.type = int(type);
    out.seq = seqid;
    const bool chatCall = name == "copilotIpcCall";
    try {
        if (type == T_CALL && chatCall) {
            lumo::toviipc::ToviServices_copilotIpcCall_args args;
            args.read(&in);
            out.kind = QStringLiteral("call");
            out.action = std::move(args.arg.action);
            // Moved, not copied, because the map can hold many megabytes.
            out.map = std::move(args.arg.argMap);
        } else if (type == T_CALL && name == "newChatMsg") {
            lumo::toviipc::ToviServices_newChatMsg_args args;
            args.read(&in);
            out.kind = QStringLiteral("push");
            out.map = std::move(args.arg.argMap);
        } else if (type == T_REPLY && chatCall) {
            lumo::toviipc::CopilotIpcResult result;
            lumo::toviipc::ToviServices_copilotIpcCall_presult reply;
            // The presult type only points at the result it fills, so result is declared before it
            // and must live through the read.
            reply.success = &result;
            reply.read(&in);
            // A reply without its success field still reads without an error; the exception thrown
            // here sends it to the handler below, which marks it unreadable.
            if (!reply.__isset.success)
                throw TApplicationException(TApplicationException::MISSING_RESULT, "no result");
            out.kind = QStringLiteral("reply");
            out.state = result.state;
            out.map = std::move(result.resultMap);
        } else if (type == T_REPLY && name == "newChatMsg") {
            out.kind = QStringLiteral("push_reply");
        } else if (type == T_EXCEPTION && chatCall) {
            TApplicationException x;
            x.read(&in);
            out.kind = QStringLiteral("reply");
            out.exception = QString::fromUtf8(x.what());
        } else {
            out.kind = QStringLiteral("frame");
        }
    } catch (const std::exception &e) {
        // A failed answer to copilotIpcCall keeps the kind "reply", so it can still be told as the
        // answer to a call. Anything else that fails becomes "frame", even a call or a push.
        out.kind = chatCall && (type == T_REPLY || type == T_EXCEPTION) ? QStringLiteral("reply") : QStringLiteral("frame");
        out.map.clear();
        out.unreadable = QString::fromUtf8(e.what());
    }
    return out;
}

namespace {

/// The length of the UTF-8 sequence at s[i], or 0 when the bytes there are no UTF-8.
int utf8SequenceLength(const std::string &s, size_t i)
{
    // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the
    // end of the text counts as invalid.
    const auto at = [&s](size_t k) { return k < s.size() ? uchar(s[k]) : 0; };
    const uchar c = at(i);
    const auto continues = [&](size_t k, uchar low, uchar high) { return at(k) >= low && at(k) <= high; };
    // 0xc0 and 0xc1 are left out: they could only begin overlong forms of ASCII characters.
    if (c >= 0xc2 && c <= 0xdf)
        return continues(i + 1, 0x80, 0xbf) ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        // After 0xe0, a second byte below 0xa0 would be an overlong form. The bytes e2 82 ac pass
        // and give 3, while e0 80 80 gives 0.
        const uchar low = c == 0xe0 ? 0xa0 : 0x80;
        const uchar high = c == 0xed ? 0x9f : 0xbf; // no surrogates
        return continues(i + 1, low, high) && continues(i + 2, 0x80, 0xbf) ? 3 : 0;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        // The second byte's lower bound after 0xf0 rules out overlong forms, and the upper bound
        // after 0xf4 stops at U+10FFFF.
        const uchar low = c == 0xf0 ? 0x90 : 0x80;
        const uchar high = c == 0xf4 ? 0x8f : 0xbf;
        return continues(i + 1, low, high) && continues(i + 2, 0x80, 0xbf) && continues(i + 3, 0x80, 0xbf) ? 4 : 0;
    }
    return 0;
}

// Builds JSON text in a buffer that goes to the device whenever it reaches Capacity, and once more
// on destruction. The device is held by reference and must outlive the writer.
class JsonTextWriter
{
public:
    explicit JsonTextWriter(QIODevice &out)
        : m_out(out)
    {
        // The spare bytes cover the overrun: string() tests the size after each step, and a step
        // adds six bytes at most.
        m_buffer.reserve(Capacity + 16);
    }
    ~JsonTextWriter() { flush(); }

    void raw(const char *text) { append(text, qstrlen(text)); }
    void raw(const QByteArray &text) { append(text.constData(), text.size()); }

    void string(const std::string &s)
    {
        static const char hex[] = "0123456789abcdef";
        m_buffer += '"';
        for (size_t i = 0; i < s.size();) {
            const uchar c = uchar(s[i]);
            if (c < 0x80) {
                if (c == '"' || c == '\\') {
                    m_buffer += '\\';
                    m_buffer += char(c);
                } else if (c < 0x20) {
                    const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
                    m_buffer.append(escaped, 6);
                } else {
                    m_buffer += char(c);
                }
                ++i;
            } else if (const int length = utf8SequenceLength(s, i)) {
                m_buffer.append(s.data() + i, length);
                i += size_t(length);
            } else {
                // One U+FFFD stands for each bad byte, and reading resumes at the very next one:
                // e2 82 41 gives two of them and then the letter A.
                m_buffer += "\xef\xbf\xbd";
                ++i;
            }
            // Testing inside the loop lets a single huge value leave in portions instead of
            // growing the buffer to its full size.
            if (m_buffer.size() >= Capacity)
                flush();
        }
        m_buffer += '"';
    }

    void flush()
    {
        m_out.write(m_buffer);
        m_buffer.clear();
    }

private:
    void append(const char *data, int size)
    {
        m_buffer.append(data, size);
        if (m_buffer.size() >= Capacity)
            flush();
    }

    static constexpr int Capacity = 64 * 1024;
    QIODevice &m_out;
    QByteArray m_buffer;
};

} // namespace

// Splices the map into the end of head's own JSON: head {"kind":"push"} with mapKey "args" gives
// {"kind":"push","args":{...}}. head must not already hold mapKey, or the member would appear
// twice. The rest of the buffer is written when writer goes out of scope.
void writeLargeLine(QIODevice &out, const QJsonObject &head, const char *mapKey, const std::map<std::string, std::string> &map)
{
    JsonTextWriter writer(out);
    QByteArray members = QJsonDocument(head).toJson(QJsonDocument::Compact);
    members.chop(1); // the closing brace: the map follows
    writer.raw(members);
    // An empty head leaves just the opening brace, after which a comma would be invalid JSON.
    if (!head.isEmpty())
        writer.raw(",");
    writer.string(mapKey);
    writer.raw(":{");
    bool first = true;
    for (const auto &entry : map) {
        if (!first)
            writer.raw(",");
        first = false;
        writer.string(entry.first);
        writer.raw(":");
        writer.string(entry.second);
    }
    // The first brace closes the map, the second the object that head began.
    writer.raw("}}\n");
}

QJsonObject varyingValues(const TextMap &map, const QString &kind, qint64 nowMs)
{
    // Calls carry the live identifiers, which a replay swaps back before matching; only what
    // the server hands out is marked as a session.
    const bool sessions = kind != QLatin1String("call");
    QJsonObject vary;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // The task identifier is marked in every kind of message, calls included.
        if (it.key() == QLatin1String("taskId")) {
            vary.insert(it.key(), QStringLiteral("task"));
            continue;
        }
        QJsonValue nested;
        // JSON text is searched inside, with paths that begin with this key; the key itself is
        // then not marked as a whole.
        if (parseJsonText(it.value(), &nested)) {
            markNested(nested, it.key(), it.key(), sessions, nowMs, vary);
            continue;
        }
        bool number = false;
        // Map values are text, so a number has to be parsed before it can be tested as a time.
        const double value = it.value().toDouble(&number);
        const QString unit = number ? timeUnit(value, nowMs) : QString();
        if (!unit.isEmpty())
            vary.insert(it.key(), unit);
        else if (sessions && isSessionKey(it.key()) && !it.value().isEmpty())
            vary.insert(it.key(), QStringLiteral("session"));
    }
    return vary;
}

QJsonObject mapToJson(const TextMap &map)
{
    QJsonObject out;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

TextMap mapFromJson(const QJsonObject &object)
{
    TextMap out;
    // Going through QVariant turns numbers and booleans into their text; an object or array as a
    // value would become an empty text.
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), it.value().toVariant().toString());
    return out;
}

// Swaps identifiers in the values, inside JSON text as well as in plain text; the map's keys stay.
TextMap substitute(const TextMap &map, const Substitutions &ids)
{
    if (ids.isEmpty())
        return map;
    TextMap out = map;
    for (auto it = out.begin(); it != out.end(); ++it) {
        bool changed = false;
        QJsonValue nested;
        if (parseJsonText(it.value(), &nested)) {
            const QJsonValue swapped = substituteValue(nested, ids, &changed);
            // Written back only after a real change, because serializing again would reorder
            // {"b":1,"a":2} even with nothing swapped.
            if (changed)
                it.value() = jsonText(swapped);
        } else {
            const QJsonValue swapped = substituteValue(it.value(), ids, &changed);
            if (changed)
                it.value() = swapped.toString();
        }
    }
    return out;
}

// Since JSON text is compared as parsed values, two calls whose texts differ only in blanks or
// member order come out equal.
QJsonObject comparable(const TextMap &map, const QJsonObject &vary)
{
    QJsonObject out;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (vary.contains(it.key()))
            continue;
        QJsonValue value;
        if (!parseJsonText(it.value(), &value)) {
            out.insert(it.key(), it.value());
            continue;
        }
        // The slash keeps the paths of "data2" from being applied to "data".
        const QString prefix = it.key() + QLatin1Char('/');
        for (auto v = vary.begin(); v != vary.end(); ++v) {
            if (v.key().startsWith(prefix))
                updateNested(value, v.key().mid(prefix.size()).split(QLatin1Char('/')),
                             [](const QJsonValue &) { return QJsonValue::Undefined; });
        }
        out.insert(it.key(), value);
    }
    return out;
}

// The first segment names the map key, the others lead into the JSON text it holds. When false is
// returned, the map is unchanged.
bool updateAt(TextMap &map, const QString &path, const std::function<QJsonValue(const QJsonValue &)> &fn)
{
    QStringList segments = path.split(QLatin1Char('/'));
    const QString key = segments.takeFirst();
    auto it = map.find(key);
    if (it == map.end())
        return false;
    QJsonValue value;
    if (segments.isEmpty()) {
        // A plain text value: numbers travel as text.
        const QJsonValue current = it.value();
        // fn gets a string here, even for a number, whereas inside JSON text it gets the value
        // with its own type.
        const QJsonValue updated = fn(current);
        // The cast to an integer drops a fraction and avoids exponent notation: 1700000000.5 is
        // stored as 1700000000. Undefined leaves an empty text here; the key is not removed.
        it.value() = updated.isDouble() ? QString::number(qint64(updated.toDouble())) : updated.toString();
        return true;
    }
    if (!parseJsonText(it.value(), &value) || !updateNested(value, segments, fn))
        return false;
    it.value() = jsonText(value);
    return true;
}

} // namespace recording
} // namespace refserver
