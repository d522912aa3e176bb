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

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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
qint64 escapedLength(const QString &s)
{
    const ushort *p = reinterpret_cast<const ushort *>(s.constData());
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

constexpr quint64 kBytes = 0x0101010101010101ULL; // one in each byte

/// 0x80 in exactly those of the eight bytes of x that are zero (no borrow runs from one byte
/// into the next, as it does in the quicker test for whether there is one at all).
inline quint64 zeroBytes(quint64 x)
{
    const quint64 low7 = kBytes * 0x7f;
    return ~(((x & low7) + low7) | x | low7);
}

} // namespace

namespace tovi {

qint64 jsonStringLength(const QString &s)
{
    return escapedLength(s) + 2;
}

qint64 jsonStringLength(const QString &decoded, const char *utf8, qint64 size)
{
    const char *p = utf8;
    const char *const end = utf8 + size;
    qint64 length = size + 2;
#if defined(__SSE2__) || defined(_M_X64)
    // Sixteen bytes at a time where the processor compares them at once (every x86-64 one), the
    // eight-byte loop below taking the rest: callgrind on the benchmark's plain floods counts 700
    // instructions fewer a 300 B piece than that loop alone, and 175 000 fewer at 64 KiB.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (; end - p >= 16; p += 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // Beyond ASCII, bytes and code units part ways: the decoded text says how many there are.
        if (_mm_movemask_epi8(w) != 0)
            return jsonStringLength(decoded);
        // Signed, and every byte is below 0x80 here: below 0x20 is a control character.
        if (_mm_movemask_epi8(_mm_cmplt_epi8(w, space)) != 0) {
            for (int i = 0; i < 16; ++i)
                length += kAsciiExtra.extra[quint8(p[i])];
            continue;
        }
        // Each '"' and '\\' adds one; most blocks have none.
        for (int marks = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash))); marks != 0;
             marks &= marks - 1)
            ++length;
    }
#endif
    const quint64 high = kBytes * 0x80;
    // Eight bytes at a time: each '"' and '\\' among them adds one, counted at once; a control
    // character (rare) sends the eight through the table one by one.
    for (; end - p >= 8; p += 8) {
        quint64 w;
        std::memcpy(&w, p, sizeof(w));
        // Beyond ASCII, bytes and code units part ways: the decoded text says how many there are.
        if (w & high)
            return jsonStringLength(decoded);
        if (((w - kBytes * 0x20) & ~w & high) != 0) {
            for (int i = 0; i < 8; ++i)
                length += kAsciiExtra.extra[quint8(p[i])];
            continue;
        }
        // The marks sit in the bytes' top bits: moved to the bottom and summed by one multiply
        // into the top byte (a portable build has no population-count instruction to call).
        const quint64 marks = zeroBytes(w ^ (kBytes * '"')) | zeroBytes(w ^ (kBytes * '\\'));
        length += qint64(((marks >> 7) * kBytes) >> 56);
    }
    for (; p != end; ++p) {
        const auto u = quint8(*p);
        if (u >= 0x80)
            return jsonStringLength(decoded);
        length += kAsciiExtra.extra[u];
    }
    return length;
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
