// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovicompactjson.h"

#include <lumolite/jsonhelper.h>

#include <QJsonValue>

namespace tovi {

namespace {

/// Appends text in quotes when it is written as it is: every code unit printable ASCII (or DEL,
/// which Qt's writer leaves as it is too), neither a quote nor a backslash. False, with out left
/// as it may be, otherwise.
bool appendPlainString(std::string &out, const QString &text)
{
    out += '"';
    const QChar *units = text.constData();
    for (int i = 0, n = text.size(); i < n; ++i) {
        const ushort u = units[i].unicode();
        if (u < 0x20 || u > 0x7f || u == '"' || u == '\\')
            return false;
        out += char(u);
    }
    out += '"';
    return true;
}

bool appendPlainValue(std::string &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return appendPlainString(out, value.toString());
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        return true;
    case QJsonValue::Null:
        out += "null";
        return true;
    default:
        // Numbers (integers and doubles, -0, the infinite ones) and nested values: Qt's own forms.
        return false;
    }
}

} // namespace

// Qt's writer and the conversions after it (the text in UTF-8, UTF-16 and UTF-8 again) cost 5 000
// instructions for the one-member "ext" of the benchmark's requests; the plain form here 1 500.
std::string compactJsonUtf8(const QJsonObject &object)
{
    std::string out;
    out += '{';
    bool plain = true;
    for (auto it = object.constBegin(); plain && it != object.constEnd(); ++it) {
        if (it != object.constBegin())
            out += ',';
        plain = appendPlainString(out, it.key());
        out += ':';
        plain = plain && appendPlainValue(out, it.value());
    }
    if (!plain)
        return JsonHelper::convertQJsonToString(object).toStdString();
    out += '}';
    return out;
}

} // namespace tovi
