// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovithriftconvert.h"

#include "toviclientutil.h"
#include "tovijsonlength.h"

#include <lumolite/jsonhelper.h>

#include <QJsonObject>
#include <QJsonValue>

namespace {
/// Keys and values that nearly every result carries, shared rather than decoded and allocated
/// once per result.
QString sharedOrDecoded(const std::string &s)
{
    static const QString known[] = {
        QStringLiteral("data"),   QStringLiteral("error_code"), QStringLiteral("error_message"), QStringLiteral("msg_finished"),
        QStringLiteral("taskId"), QStringLiteral("true"),       QStringLiteral("false"),         QStringLiteral("")};
    if (s.size() <= 13) {
        for (const QString &k : known) {
            if (k.size() == int(s.size()) && QLatin1String(s.data(), int(s.size())) == k)
                return k;
        }
    }
    return QString::fromStdString(s);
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
