// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_JSONHELPER_H
#define LUMOLITE_JSONHELPER_H

#include <lumolite/lumolite_export.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>

/// JSON conversions of the host. Parsing yields the object held in the text, or an empty object
/// when the text holds no object (callers take an empty object as a failure to parse).
///
/// \since 1.2
namespace JsonHelper {

/// The object in JSON text.
/// \param text The text.
/// \return The object, or an empty object when the text is not a JSON object.
LUMOLITE_EXPORT QJsonObject convertStringToQJson(const QString &text);
/// The object in UTF-8 JSON text.
/// \param utf8 The text, in UTF-8.
/// \return The object, or an empty object when the text is not a JSON object.
LUMOLITE_EXPORT QJsonObject convertByteArrayToQJson(const QByteArray &utf8);
/// Compact JSON text of the object.
/// \param object The object.
/// \return Its text, without spaces or line breaks.
LUMOLITE_EXPORT QString convertQJsonToString(const QJsonObject &object);
/// Compact JSON text of a value: maps become objects, lists arrays, strings quoted strings.
/// \param value The value.
/// \return Its text, without spaces or line breaks.
LUMOLITE_EXPORT QString convertVariantToString(const QVariant &value);

} // namespace JsonHelper

#endif
