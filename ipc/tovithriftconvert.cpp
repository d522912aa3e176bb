// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovithriftconvert.h"

#include "tovicompactjson.h"

#include "toviclientutil.h"
#include "tovijsonlength.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cstring>

namespace {

/// The text, a byte-order mark at its start kept: QString::fromUtf8() takes one for a header
/// and drops it, and the value would reach the caller shorter than the server wrote it.
QString decodedUtf8(const std::string &s)
{
    if (s.size() >= 3 && s.compare(0, 3, "\xef\xbb\xbf") == 0)
        return QChar(0xfeff) + QString::fromUtf8(s.data() + 3, int(s.size() - 3));
    return QString::fromStdString(s);
}
/// Keys and values that nearly every result carries, shared rather than decoded and allocated
/// once per result. Told apart by their length first, then by their bytes: comparing each text with
/// every QString in turn cost 500 instructions a result more (callgrind, the benchmark's 300 B
/// plain flood).
QString sharedOrDecoded(const std::string &s)
{
    static const QString data = QStringLiteral("data"), errorCode = QStringLiteral("error_code"),
                         errorMessage = QStringLiteral("error_message"), msgFinished = QStringLiteral("msg_finished"),
                         taskId = QStringLiteral("taskId"), trueText = QStringLiteral("true"), falseText = QStringLiteral("false"),
                         empty = QStringLiteral("");
    auto is = [&s](const char *text) { return std::memcmp(s.data(), text, s.size()) == 0; };
    switch (s.size()) {
    case 0:
        return empty;
    case 4:
        if (is("data"))
            return data;
        if (is("true"))
            return trueText;
        break;
    case 5:
        if (is("false"))
            return falseText;
        break;
    case 6:
        if (is("taskId"))
            return taskId;
        break;
    case 10:
        if (is("error_code"))
            return errorCode;
        break;
    case 12:
        if (is("msg_finished"))
            return msgFinished;
        break;
    case 13:
        if (is("error_message"))
            return errorMessage;
        break;
    default:
        break;
    }
    return decodedUtf8(s);
}
} // namespace

ToviStdStringMap toStdStringMap(const QVariantMap &map)
{
    ToviStdStringMap out;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QVariant &value = it.value();
        const int type = value.userType();
        std::string text;
        if (type == QMetaType::QJsonValue || type == QMetaType::QJsonObject)
            text = tovi::compactJsonUtf8(value.toJsonObject());
        else
            text = value.toString().toStdString();
        out.emplace_hint(out.end(), it.key().toStdString(), std::move(text));
    }
    return out;
}

QVariantMap toVariantMap(const ToviStdStringMap &map, qint64 *jsonLength)
{
    QVariantMap out;
    if (!jsonLength) {
        // The entries come in key order: each goes in at the end, without a search from the root.
        for (const auto &entry : map)
            out.insert(out.cend(), sharedOrDecoded(entry.first), QVariant(sharedOrDecoded(entry.second)));
        return out;
    }
    // Braces, a comma between members, a colon in each; every key and value is a string.
    qint64 length = 2 + (map.empty() ? 0 : qint64(map.size()) - 1);
    for (const auto &entry : map) {
        QString key = sharedOrDecoded(entry.first);
        QString value = sharedOrDecoded(entry.second);
        length += tovi::jsonStringLength(key, entry.first.data(), qint64(entry.first.size())) + 1 +
            tovi::jsonStringLength(value, entry.second.data(), qint64(entry.second.size()));
        out.insert(out.cend(), std::move(key), QVariant(std::move(value)));
    }
    // Two keys that are not UTF-8 may decode to the same text and leave one member: measure the map.
    *jsonLength = out.size() == int(map.size()) ? length : tovi::jsonTextLength(out);
    return out;
}

tovi::ToviIpcResult resultFromIpcResult(const lumo::toviipc::CopilotIpcResult &result)
{
    return resultFromIpcResult(lumo::toviipc::CopilotIpcResult(result));
}

tovi::ToviIpcResult resultFromIpcResult(lumo::toviipc::CopilotIpcResult &&result, qint64 *jsonLength)
{
    tovi::ToviIpcResult out;
    out.state = result.state;
    out.resultMap = toVariantMap(ToviClientUtil::normalizeResultMap(std::move(result.resultMap), result.state), jsonLength);
    return out;
}

tovi::ToviIpcResult resultFromIpcArg(const lumo::toviipc::CopilotIpcArg &arg)
{
    tovi::ToviIpcResult out;
    out.state = 0;
    out.resultMap = toVariantMap(ToviClientUtil::normalizeResultMap(arg.argMap, 0));
    return out;
}

tovi::ToviIpcResult resultFromIpcArg(lumo::toviipc::CopilotIpcArg &&arg, qint64 *jsonLength)
{
    tovi::ToviIpcResult out;
    out.state = 0;
    out.resultMap = toVariantMap(ToviClientUtil::normalizeResultMap(std::move(arg.argMap), 0), jsonLength);
    return out;
}
