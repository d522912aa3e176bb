// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "jsonhelper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace JsonHelper {

QJsonObject convertByteArrayToQJson(const QByteArray &utf8)
{
    if (utf8.isEmpty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    // Text such as [1] parses without error but holds an array, so isObject() is tested as well.
    // The caller gets the same empty object for malformed text, for an array and for a valid {}.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QJsonObject();
    return doc.object();
}

QJsonObject convertStringToQJson(const QString &text)
{
    return convertByteArrayToQJson(text.toUtf8());
}

QString convertQJsonToString(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString convertVariantToString(const QVariant &value)
{
    const QJsonValue json = QJsonValue::fromVariant(value);
    switch (json.type()) {
    case QJsonValue::Object:
        return convertQJsonToString(json.toObject());
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    default: {
        // A scalar: wrap it so that QJsonDocument renders it, then strip the wrapper.
        const QByteArray wrapped = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
        // Compact output adds exactly one bracket at each end: true is rendered as [true], 6
        // bytes, and mid(1, 4) leaves true. An invalid variant becomes JSON null and comes back as
        // the text null, not as an empty string.
        return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
    }
    }
}

} // namespace JsonHelper
