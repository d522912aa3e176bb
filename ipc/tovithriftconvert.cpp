// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovithriftconvert.h"

#include "toviclientutil.h"
#include "tovijsonlength.h"
#include "toviutf8text.h"

#include <lumolite/jsonhelper.h>

#include <QJsonObject>
#include <QJsonValue>

#include <cstring>

namespace {

/// A text that nearly every result carries, with the length of its JSON string.
struct SharedText {
    QString text;
    qint64 jsonLength;
    explicit SharedText(const char *latin1)
        : text(QString::fromLatin1(latin1))
        , jsonLength(tovi::jsonStringLength(text))
    {
    }
};

/// Keys and values that nearly every result carries, shared rather than decoded and allocated
/// once per result; null for any other text. Told apart by their length first, then by their
/// bytes: comparing each text with every QString in turn cost 500 instructions a result more
/// (callgrind, the benchmark's 300 B plain flood).
const SharedText *sharedText(const std::string &s)
{
    static const SharedText data("data"), errorCode("error_code"), errorMessage("error_message"), msgFinished("msg_finished"),
        taskId("taskId"), trueText("true"), falseText("false"), empty("");
    auto is = [&s](const char *text) { return std::memcmp(s.data(), text, s.size()) == 0; };
    switch (s.size()) {
    case 0:
        return &empty;
    case 4:
        if (is("data"))
            return &data;
        if (is("true"))
            return &trueText;
        break;
    case 5:
        if (is("false"))
            return &falseText;
        break;
    case 6:
        if (is("taskId"))
            return &taskId;
        break;
    case 10:
        if (is("error_code"))
            return &errorCode;
        break;
    case 12:
        if (is("msg_finished"))
            return &msgFinished;
        break;
    case 13:
        if (is("error_message"))
            return &errorMessage;
        break;
    default:
        break;
    }
    return nullptr;
}

/// The text of s, with the length of its JSON string added to length when it is given.
QString sharedOrDecoded(const std::string &s, qint64 *length = nullptr)
{
    if (const SharedText *shared = sharedText(s)) {
        if (length)
            *length += shared->jsonLength;
        return shared->text;
    }
    tovi::Utf8Text decoded = tovi::decodeUtf8Text(s);
    if (length)
        *length += decoded.jsonLength;
    return std::move(decoded.text);
}

/// toVariantMap(), "data" taken from decodedData when given: its text was made before the map
/// was normalised, and normalisation left it as it was.
QVariantMap variantMap(const ToviStdStringMap &map, qint64 *jsonLength, tovi::Utf8Text *decodedData)
{
    QVariantMap out;
    // Braces, a comma between members, a colon in each; every key and value is a string.
    qint64 length = 2 + (map.empty() ? 0 : qint64(map.size()) - 1);
    qint64 *const measure = jsonLength ? &length : nullptr;
    // The entries come in key order: each goes in at the end, without a search from the root.
    for (const auto &entry : map) {
        QString key = sharedOrDecoded(entry.first, measure);
        QString value;
        if (decodedData && entry.first == "data") {
            value = std::move(decodedData->text);
            length += decodedData->jsonLength;
            decodedData = nullptr;
        } else {
            value = sharedOrDecoded(entry.second, measure);
        }
        length += 1;
        out.insert(out.cend(), std::move(key), QVariant(std::move(value)));
    }
    // Two keys that are not UTF-8 may decode to the same text and leave one member: measure the map.
    if (jsonLength)
        *jsonLength = out.size() == int(map.size()) ? length : tovi::jsonTextLength(out);
    return out;
}

/// The map normalised into the error shape and made a QVariantMap. "data" is decoded first: the
/// pass that makes its text also tells whether normalisation has anything to read in it, and
/// when it has not (nearly every result), that text is the one handed on.
QVariantMap normalisedVariantMap(ToviStdStringMap &&map, int state, qint64 *jsonLength)
{
    const auto data = state == 0 ? map.find("data") : map.end();
    if (data == map.end() || data->second.empty())
        return variantMap(ToviClientUtil::normalizeResultMap(std::move(map), state), jsonLength, nullptr);
    tovi::Utf8Text decoded = tovi::decodeUtf8Text(data->second);
    const bool mayHold = decoded.mayHoldNormalisedMembers;
    return variantMap(ToviClientUtil::normalizeResultMap(std::move(map), state, mayHold), jsonLength, mayHold ? nullptr : &decoded);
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
            text = JsonHelper::convertQJsonToString(value.toJsonObject()).toStdString();
        else
            text = value.toString().toStdString();
        out.emplace_hint(out.end(), it.key().toStdString(), std::move(text));
    }
    return out;
}

QVariantMap toVariantMap(const ToviStdStringMap &map, qint64 *jsonLength)
{
    return variantMap(map, jsonLength, nullptr);
}

tovi::ToviIpcResult resultFromIpcResult(const lumo::toviipc::CopilotIpcResult &result)
{
    return resultFromIpcResult(lumo::toviipc::CopilotIpcResult(result));
}

tovi::ToviIpcResult resultFromIpcResult(lumo::toviipc::CopilotIpcResult &&result, qint64 *jsonLength)
{
    tovi::ToviIpcResult out;
    out.state = result.state;
    out.resultMap = normalisedVariantMap(std::move(result.resultMap), result.state, jsonLength);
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
    out.resultMap = normalisedVariantMap(std::move(arg.argMap), 0, jsonLength);
    return out;
}
