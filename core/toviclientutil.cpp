// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviclientutil.h"

#include "tovijsonspan.h"
#include "tovitrace.h"
#include "toviutf8text.h"

#include <lumolite/jsonhelper.h>

#include <QJsonObject>
#include <QJsonValue>

#include <limits>
#include <string_view>

namespace {
const std::string kData("data");
const std::string kErrorCode("error_code");
const std::string kErrorMessage("error_message");
const std::string kMsgFinished("msg_finished");

// An envelope's "code" in decimal, "0" meaning success. Numbers beyond the int range keep their
// value instead of wrapping (a huge code must never read as 0, or as someone else's code).
std::string codeText(const QJsonValue &code)
{
    if (code.isDouble()) {
        const double d = code.toDouble();
        if (d > double(std::numeric_limits<int>::min()) - 0.5 && d < double(std::numeric_limits<int>::max()) + 0.5)
            return std::to_string(code.toVariant().toInt());
        return QString::number(d, 'f', 0).toStdString();
    }
    return std::to_string(code.toVariant().toInt());
}

// An envelope's payload as JSON text. The payload's own text, cut from the envelope, is the same
// JSON value as the parsed payload written out anew, for a fraction of the cost (writing out was
// most of what an envelope cost); its spacing, member order, escapes and number spellings are the
// server's rather than Qt's. Writing out remains for what cutting cannot settle.
std::string payloadText(const std::string &envelope, const QJsonObject &payload)
{
    size_t begin = 0, length = 0;
    if (tovi::lastMemberSpan(envelope, "data", &begin, &length) && envelope[begin] == '{')
        return envelope.substr(begin, length);
    return JsonHelper::convertQJsonToString(payload).toStdString();
}

QJsonObject parseObject(const std::string &text)
{
    // Text too long for a QByteArray cannot be a payload we handle; it passes through as it is.
    if (text.empty() || text.size() > size_t(std::numeric_limits<int>::max()))
        return QJsonObject();
    return JsonHelper::convertByteArrayToQJson(QByteArray::fromRawData(text.data(), int(text.size())));
}
} // namespace

QString ToviClientUtil::serverStateName(int state)
{
    switch (state) {
    case tovi::StateIpcUnconnected:
        return QStringLiteral("FailedOnIpcUnconnected");
    case tovi::StateInvalidParameters:
        return QStringLiteral("FailedOnInvalidParameters");
    case tovi::StateInvalidAction:
        return QStringLiteral("FailedOnInvalidAction");
    case tovi::StateJsonException:
        return QStringLiteral("FailedOnJsonException");
    case tovi::StateMethodNotFound:
        return QStringLiteral("FailedOnMethodNoFound");
    default:
        return QStringLiteral("Unknown Error");
    }
}

QString ToviClientUtil::clientStateName(int state)
{
    switch (state) {
    case tovi::StateIpcUnconnected:
        return QStringLiteral("FailedOnIpcUnconnected");
    case tovi::StateIpcDisconnected:
        return QStringLiteral("FailedOnIpcDisconnected");
    case tovi::StateSessionUninit:
        return QStringLiteral("FaileOnSessionUninit");
    case tovi::StateSessionInvalid:
        return QStringLiteral("FailedOnSessionInvalid");
    default:
        return QStringLiteral("Unknown Error");
    }
}

// Normalisation reads the members "code" (an envelope) and "msg_failed". Text in which neither
// name appears between quotes, and no \u escape could spell one, has neither member whatever it
// holds, so it is left as it is without being parsed.
bool ToviClientUtil::normalizationReadsData(std::string_view data)
{
    return tovi::mayHoldNormalisedMembers(data);
}

ToviClientUtil::StringMap ToviClientUtil::normalizeResultMap(StringMap resultMap, int state)
{
    const bool mayHold = state == 0 && normalizationReadsData(resultMap[kData]);
    return normalizeResultMap(std::move(resultMap), state, mayHold);
}

ToviClientUtil::StringMap ToviClientUtil::normalizeResultMap(StringMap resultMap, int state, bool dataMayHoldMembers)
{
    std::string &data = resultMap[kData];
    std::string &errorCode = resultMap[kErrorCode];
    std::string &errorMessage = resultMap[kErrorMessage];

    if (state != 0) {
        // A failed state reads nothing of "data".
        errorCode = "400";
        errorMessage = serverStateName(state).toStdString();
    } else if (dataMayHoldMembers) {
        // Any bytes are accepted: text that is not a JSON object (not JSON, invalid UTF-8, nested
        // deeper than the parser allows) gives an empty object.
        QJsonObject outer = parseObject(data);
        // The text is read as decoded, bad bytes (a character cut short, another encoding)
        // become U+FFFD: the parser refuses the raw bytes, not what they decode to. Decoding
        // turns no byte into a name's letter, so text the scan passed over holds no member read
        // here either.
        std::string decoded;
        if (outer.isEmpty()) {
            decoded = QString::fromStdString(data).toStdString();
            if (decoded != data)
                outer = parseObject(decoded);
        }
        const std::string &text = decoded.empty() ? data : decoded;
        const bool envelope = outer.contains(QLatin1String("code"));
        const QJsonObject payload = envelope ? outer.value(QLatin1String("data")).toObject() : outer;
        if (envelope) {
            const std::string code = codeText(outer.value(QLatin1String("code")));
            if (code != "0") {
                errorCode = code;
                errorMessage = outer.value(QLatin1String("msg")).toVariant().toString().toStdString();
            }
            data = payloadText(text, payload);
        }
        if (errorCode.empty() && payload.value(QLatin1String("msg_failed")).toBool()) {
            errorCode = "500";
            errorMessage = outer.value(QLatin1String("msg_fail_reason")).toVariant().toString().toStdString();
        }
    }

    if (!errorCode.empty())
        resultMap[kMsgFinished] = "true";
    return resultMap;
}

tovi::ToviIpcResult ToviClientUtil::makeClientErrorResult(const tovi::ToviIpcResult &result)
{
    if (result.state == 0) {
        tovi::ToviIpcResult out = result;
        out.resultMap.insert(QStringLiteral("error_code"), QString());
        out.resultMap.insert(QStringLiteral("error_message"), QString());
        out.resultMap.insert(QStringLiteral("msg_finished"), QStringLiteral("true"));
        return out;
    }
    TOVI_TRACE("failed", result.resultMap.value(QStringLiteral("taskId")).toString(), {"state", result.state},
               {"why", clientStateName(result.state)});
    return failedResult(result.state, result.resultMap);
}

tovi::ToviIpcResult ToviClientUtil::clientFailure(const QString &taskId, int state)
{
    tovi::ToviIpcResult failed;
    failed.state = state;
    failed.resultMap.insert(QStringLiteral("taskId"), taskId);
    return makeClientErrorResult(failed);
}

tovi::ToviIpcResult ToviClientUtil::failedResult(int state, QVariantMap resultMap)
{
    tovi::ToviIpcResult out;
    out.state = state;
    out.resultMap = std::move(resultMap);
    out.resultMap.insert(QStringLiteral("error_code"), QStringLiteral("400"));
    out.resultMap.insert(QStringLiteral("error_message"), clientStateName(state));
    out.resultMap.insert(QStringLiteral("msg_finished"), QStringLiteral("true"));
    return out;
}
