// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovijsonlength.h"

#include <lumolite/jsonhelper.h>

#include <QChar>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstring>

namespace {

/// What the JSON writer adds to each ASCII code unit: '"', '\\' and the five named controls
/// become two characters, the other controls "\u00XX" (six).
struct AsciiExtra {
    quint8 extra[0x80] = {};
    constexpr AsciiExtra()
    {
        for (int u = 0; u < 0x20; ++u)
            extra[u] = 5;
        for (int u : {'"', '\\', '\b', '\f', '\n', '\r', '\t'})
            extra[u] = 1;
    }
};
constexpr AsciiExtra kAsciiExtra;

constexpr quint64 kLanes = 0x0001000100010001ULL; // one in each 16-bit lane

/// True when any of the four UTF-16 units in w is below 0x20, above 0x7f, '"' or '\\'.
inline bool needsLook(quint64 w)
{
    const quint64 high = kLanes * 0x8000;
    auto hasZero = [high](quint64 x) { return ((x - kLanes) & ~x & high) != 0; };
    const bool control = ((w - kLanes * 0x20) & ~w & high) != 0;
    const bool beyondAscii = (w & (kLanes * 0xff80)) != 0;
    return control || beyondAscii || hasZero(w ^ (kLanes * '"')) || hasZero(w ^ (kLanes * '\\'));
}

/// Length of s between its quotes as the JSON writer escapes it, read back from UTF-8. Beyond
/// ASCII every code unit keeps its length, except a lone surrogate: it cannot be UTF-8 and
/// becomes "\uXXXX".
qint64 escapedLength(QStringView s)
{
    const ushort *p = reinterpret_cast<const ushort *>(s.data());
    const ushort *const end = p + s.size();
    qint64 length = s.size();
    while (p != end) {
        // Four code units at a time while they are plain printable ASCII (no control, no '"', no
        // '\\', nothing beyond 0x7f): such units are written as they are, and they are most of
        // any text.
        while (end - p >= 4) {
            quint64 w;
            std::memcpy(&w, p, sizeof(w));
            if (needsLook(w))
                break;
            p += 4;
        }
        if (p == end)
            break;
        const ushort u = *p++;
        if (u < 0x80) {
            length += kAsciiExtra.extra[u];
        } else if (Q_UNLIKELY((u & 0xf800) == 0xd800)) {
            if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p))
                ++p; // a pair: two code units either way
            else
                length += 5;
        }
    }
    return length;
}

} // namespace

namespace tovi {

qint64 jsonStringLength(const QString &s)
{
    return escapedLength(s) + 2;
}

qint64 jsonStringLength(QStringView s)
{
    return escapedLength(s) + 2;
}

qint64 jsonValueLength(const QJsonValue &value);

qint64 jsonObjectLength(const QJsonObject &object)
{
    qint64 length = 2 + (object.isEmpty() ? 0 : object.size() - 1);
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        length += escapedLength(it.key()) + 3 + jsonValueLength(it.value());
    return length;
}

qint64 jsonArrayLength(const QJsonArray &array)
{
    qint64 length = 2 + (array.isEmpty() ? 0 : array.size() - 1);
    for (const QJsonValue &element : array)
        length += jsonValueLength(element);
    return length;
}

/// A JSON value's text, counted as the writer would write it: only numbers, whose spelling is
/// the writer's own business, are written out to be counted.
qint64 jsonValueLength(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return escapedLength(value.toString()) + 2;
    case QJsonValue::Object:
        return jsonObjectLength(value.toObject());
    case QJsonValue::Array:
        return jsonArrayLength(value.toArray());
    case QJsonValue::Bool:
        return value.toBool() ? 4 : 5;
    case QJsonValue::Null:
        return 4;
    default: {
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return wrapped.size() - 2;
    }
    }
}

qint64 jsonTextLength(const QVariantMap &map)
{
    // "{", "}", a "," between members, and per member its quoted key, a ":" and its value. A
    // member's value is written exactly as it would be on its own.
    qint64 length = 2 + (map.isEmpty() ? 0 : map.size() - 1);
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QVariant &value = it.value();
        length += escapedLength(it.key()) + 3;
        switch (value.userType()) {
        case QMetaType::QString:
            length += escapedLength(*static_cast<const QString *>(value.constData())) + 2;
            break;
        case QMetaType::QVariantMap:
            length += jsonTextLength(*static_cast<const QVariantMap *>(value.constData()));
            break;
        // JSON values as a request's "ext" carries them: counted without being written out.
        case QMetaType::QJsonObject:
            length += jsonObjectLength(*static_cast<const QJsonObject *>(value.constData()));
            break;
        case QMetaType::QJsonArray:
            length += jsonArrayLength(*static_cast<const QJsonArray *>(value.constData()));
            break;
        case QMetaType::QJsonValue:
            length += jsonValueLength(*static_cast<const QJsonValue *>(value.constData()));
            break;
        default:
            // Numbers, arrays, JSON values: written out, which stays exact for every type.
            length += JsonHelper::convertVariantToString(value).size();
            break;
        }
    }
    return length;
}

} // namespace tovi
