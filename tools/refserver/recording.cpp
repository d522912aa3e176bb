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
    return QString::fromUtf8(s.data(), int(s.size()));
}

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

QString jsonText(const QJsonValue &value)
{
    const QJsonDocument doc = value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

/// "ms" or "s" when the number is a point in time near now in that unit, else empty. A month
/// either way covers lifetimes and clocks that differ; durations and counts are far smaller.
QString timeUnit(double value, qint64 nowMs)
{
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

void markNested(const QJsonValue &value, const QString &key, const QString &path, bool sessions, qint64 nowMs, QJsonObject &vary)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            markNested(it.value(), it.key(), path + QLatin1Char('/') + it.key(), sessions, nowMs, vary);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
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
    const auto exact = ids.constFind(text);
    if (exact != ids.constEnd()) {
        *changed = true;
        return exact.value();
    }
    if (!text.contains(QLatin1Char('/')))
        return value;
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
    if (segments.isEmpty()) {
        value = fn(value);
        return true;
    }
    const QString head = segments.takeFirst();
    if (value.isObject()) {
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
        array[index] = inner.isUndefined() ? QJsonValue() : inner;
        value = array;
        return true;
    }
    return false;
}

QJsonObject describeMessage(const char *data, quint32 size)
{
    using namespace apache::thrift::protocol;
    auto buffer = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t *>(const_cast<char *>(data)), size, TMemoryBuffer::COPY);
    KBoundedCompactProtocol in(buffer);
    std::string name;
    TMessageType type = T_CALL;
    int32_t seqid = 0;
    in.readMessageBegin(name, type, seqid);
    const QString method = fromUtf8(name);
    QJsonObject out{{QStringLiteral("seq"), int(seqid)}};
    const bool chatCall = name == "copilotIpcCall";
    try {
        if (type == T_CALL && chatCall) {
            lumo::toviipc::ToviServices_copilotIpcCall_args args;
            args.read(&in);
            out.insert(kKind, QStringLiteral("call"));
            out.insert(QStringLiteral("action"), fromUtf8(args.arg.action));
            out.insert(QStringLiteral("args"), fromStd(args.arg.argMap));
        } else if (type == T_CALL && name == "newChatMsg") {
            lumo::toviipc::ToviServices_newChatMsg_args args;
            args.read(&in);
            out.insert(kKind, QStringLiteral("push"));
            out.insert(QStringLiteral("args"), fromStd(args.arg.argMap));
        } else if (type == T_REPLY && chatCall) {
            lumo::toviipc::CopilotIpcResult result;
            lumo::toviipc::ToviServices_copilotIpcCall_presult reply;
            reply.success = &result;
            reply.read(&in);
            if (!reply.__isset.success)
                throw TApplicationException(TApplicationException::MISSING_RESULT, "no result");
            out.insert(kKind, QStringLiteral("reply"));
            out.insert(QStringLiteral("state"), int(result.state));
            out.insert(QStringLiteral("result"), fromStd(result.resultMap));
        } else if (type == T_REPLY && name == "newChatMsg") {
            out.insert(kKind, QStringLiteral("push_reply"));
        } else if (type == T_EXCEPTION && chatCall) {
            TApplicationException x;
            x.read(&in);
            out.insert(kKind, QStringLiteral("reply"));
            out.insert(QStringLiteral("exception"), QString::fromUtf8(x.what()));
        } else {
            out.insert(kKind, QStringLiteral("frame"));
            out.insert(QStringLiteral("method"), method);
            out.insert(QStringLiteral("type"), int(type));
        }
    } catch (const std::exception &e) {
        // A reply that does not decode is kept whole, so that a replay hands the client the same
        // trouble.
        out.insert(kKind, chatCall && (type == T_REPLY || type == T_EXCEPTION) ? QStringLiteral("reply") : QStringLiteral("frame"));
        out.insert(QStringLiteral("method"), method);
        out.insert(QStringLiteral("unreadable"), QString::fromUtf8(e.what()));
        out.insert(QStringLiteral("raw"), QString::fromLatin1(QByteArray(data, int(size)).toBase64()));
    }
    return out;
}

} // namespace

QJsonObject describeFrame(const char *data, quint32 size)
{
    try {
        return describeMessage(data, size);
    } catch (const std::exception &e) {
        return QJsonObject{{kKind, QStringLiteral("frame")},
                           {QStringLiteral("unreadable"), QString::fromUtf8(e.what())},
                           {QStringLiteral("bytes"), double(size)}};
    }
}

QJsonObject varyingValues(const TextMap &map, const QString &kind, qint64 nowMs)
{
    // Calls carry the live identifiers, which a replay swaps back before matching; only what
    // the server hands out is marked as a session.
    const bool sessions = kind != QLatin1String("call");
    QJsonObject vary;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.key() == QLatin1String("taskId")) {
            vary.insert(it.key(), QStringLiteral("task"));
            continue;
        }
        QJsonValue nested;
        if (parseJsonText(it.value(), &nested)) {
            markNested(nested, it.key(), it.key(), sessions, nowMs, vary);
            continue;
        }
        bool number = false;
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
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), it.value().toVariant().toString());
    return out;
}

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
        const QJsonValue updated = fn(current);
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
