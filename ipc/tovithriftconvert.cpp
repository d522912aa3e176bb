// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovithriftconvert.h"

#include "tovicompactjson.h"

#include "toviclientutil.h"
#include "tovijsonlength.h"
#include "toviutf8text.h"

#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <array>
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
const SharedText *sharedText(std::string_view s)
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

/// The text of s (every text of a result becomes a QString here), with the length of its JSON
/// string added to length when it is given.
QString sharedOrDecoded(std::string_view s, qint64 *length = nullptr)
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

/// Adds a member to a map made in key order (at its end, without a search from the root), and
/// returns the JSON length of the member: its key, the colon and its value. A value decoded
/// already is taken from decodedValue.
qint64 appendMeasured(QVariantMap *out, std::string_view key, std::string_view value, tovi::Utf8Text *decodedValue = nullptr)
{
    qint64 length = 1;
    QString k = sharedOrDecoded(key, &length);
    QString v;
    if (decodedValue) {
        v = std::move(decodedValue->text);
        length += decodedValue->jsonLength;
    } else {
        v = sharedOrDecoded(value, &length);
    }
    out->insert(out->cend(), std::move(k), QVariant(std::move(v)));
    return length;
}

/// The JSON length of a map of count string members, given their lengths' sum: braces, a comma
/// between members.
qint64 mapLength(qint64 members, size_t count)
{
    return members + 2 + (count == 0 ? 0 : qint64(count) - 1);
}

/// toVariantMap(), "data" taken from decodedData when given: its text was made before the map
/// was normalised, and normalisation left it as it was.
QVariantMap variantMap(const ToviStdStringMap &map, qint64 *jsonLength, tovi::Utf8Text *decodedData)
{
    QVariantMap out;
    if (!jsonLength && !decodedData) {
        // The entries come in key order: each goes in at the end, without a search from the root.
        for (const auto &entry : map)
            out.insert(out.cend(), sharedOrDecoded(entry.first), QVariant(sharedOrDecoded(entry.second)));
        return out;
    }
    qint64 length = 0;
    for (const auto &entry : map) {
        const bool predecoded = decodedData && entry.first == "data";
        length += appendMeasured(&out, entry.first, entry.second, predecoded ? decodedData : nullptr);
        if (predecoded)
            decodedData = nullptr;
    }
    // Two keys that are not UTF-8 may decode to the same text and leave one member: measure the map.
    if (jsonLength)
        *jsonLength = out.size() == int(map.size()) ? mapLength(length, map.size()) : tovi::jsonTextLength(out);
    return out;
}

/// How far into "data" an envelope's "code" stands: it is the envelope's first member.
constexpr size_t EnvelopeStart = 64;

/// Whether the start of a large text already shows that normalisation reads it (an envelope's
/// "code" comes first): then decoding it before normalising would be wasted, as normalisation
/// makes another text of it. The same rule as on the whole text, on a prefix; a small text is
/// decoded first whatever it holds.
bool largeAndReadAtItsStart(std::string_view data)
{
    constexpr size_t Large = 4096;
    return data.size() >= Large && ToviClientUtil::normalizationReadsData(data.substr(0, EnvelopeStart));
}

/// The map normalised into the error shape and made a QVariantMap. "data" is decoded first: the
/// pass that makes its text also tells whether normalisation has anything to read in it, and
/// when it has not (nearly every result), that text is the one handed on.
QVariantMap normalisedVariantMap(ToviStdStringMap &&map, int state, qint64 *jsonLength)
{
    const auto data = state == 0 ? map.find("data") : map.end();
    if (data == map.end() || data->second.empty())
        return variantMap(ToviClientUtil::normalizeResultMap(std::move(map), state), jsonLength, nullptr);
    if (largeAndReadAtItsStart(data->second))
        return variantMap(ToviClientUtil::normalizeResultMap(std::move(map), state, true), jsonLength, nullptr);
    tovi::Utf8Text decoded = tovi::decodeUtf8Text(data->second);
    const bool mayHold = decoded.mayHoldNormalisedMembers;
    return variantMap(ToviClientUtil::normalizeResultMap(std::move(map), state, mayHold), jsonLength, mayHold ? nullptr : &decoded);
}

bool isAscii(std::string_view s)
{
    for (const char c : s) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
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

tovi::ToviIpcResult resultFromPushedMembers(const ToviPushedMembers &members, qint64 *jsonLength)
{
    // The map the generated decoder makes, each key once with its last value, in key order. Kept
    // on the stack for the few members a piece carries; with more, or a key that is not ASCII
    // (two such keys may decode to one text), the general conversion below does it.
    constexpr size_t MostMembers = 16;
    using Member = std::pair<std::string_view, std::string_view>;
    std::array<Member, MostMembers + 4> map;
    size_t count = 0;
    bool plain = members.size() <= MostMembers;
    for (size_t i = 0; plain && i < members.size(); ++i) {
        const Member &member = members[i];
        plain = isAscii(member.first);
        Member *const end = map.data() + count;
        Member *const at =
            std::lower_bound(map.data(), end, member.first, [](const Member &m, std::string_view key) { return m.first < key; });
        if (at != end && at->first == member.first) {
            at->second = member.second;
        } else {
            std::move_backward(at, end, end + 1);
            *at = member;
            ++count;
        }
    }
    const auto find = [&map, &count](std::string_view key) -> Member * {
        Member *const end = map.data() + count;
        Member *const at = std::lower_bound(map.data(), end, key, [](const Member &m, std::string_view k) { return m.first < k; });
        return at != end && at->first == key ? at : nullptr;
    };
    const auto add = [&map, &count](std::string_view key, std::string_view value) {
        Member *const end = map.data() + count;
        Member *const at = std::lower_bound(map.data(), end, key, [](const Member &m, std::string_view k) { return m.first < k; });
        std::move_backward(at, end, end + 1);
        *at = Member(key, value);
        ++count;
        return at;
    };
    const Member *data = plain ? find("data") : nullptr;
    // The pass that makes the text of "data" also tells whether normalisation reads it. An
    // envelope names "code" first, at its start: its text is not made, since normalisation
    // replaces it with the payload's. Only the start is searched: any other text is scanned once,
    // by that pass, which finds a name further on as well.
    tovi::Utf8Text decodedData;
    const bool envelope = data && data->second.substr(0, EnvelopeStart).find("\"code\"") != std::string_view::npos;
    if (data && !data->second.empty() && !envelope)
        decodedData = tovi::decodeUtf8Text(data->second);
    if (!plain || envelope || decodedData.mayHoldNormalisedMembers) {
        lumo::toviipc::CopilotIpcArg arg;
        for (const Member &member : members)
            arg.argMap[std::string(member.first)] = std::string(member.second);
        if (!plain)
            return resultFromIpcArg(std::move(arg), jsonLength);
        // "data" was read once already, and normalisation reads it: not a second pass over it.
        tovi::ToviIpcResult out;
        out.state = 0;
        out.resultMap = variantMap(ToviClientUtil::normalizeResultMap(std::move(arg.argMap), 0, true), jsonLength, nullptr);
        return out;
    }
    // What normalisation does to a pushed map whose "data" it need not read: the members of the
    // error shape are there, and a piece with an error code is the last one.
    if (!data)
        add("data", std::string_view());
    const Member *errorCode = find("error_code");
    if (!errorCode)
        errorCode = add("error_code", std::string_view());
    const bool failed = !errorCode->second.empty();
    if (!find("error_message"))
        add("error_message", std::string_view());
    if (failed) {
        if (Member *finished = find("msg_finished"))
            finished->second = "true";
        else
            add("msg_finished", "true");
    }

    tovi::ToviIpcResult out;
    out.state = 0;
    qint64 length = 0;
    for (size_t i = 0; i < count; ++i) {
        const bool predecoded = !decodedData.text.isNull() && map[i].first == "data";
        length += appendMeasured(&out.resultMap, map[i].first, map[i].second, predecoded ? &decodedData : nullptr);
    }
    if (jsonLength)
        *jsonLength = mapLength(length, count);
    return out;
}
