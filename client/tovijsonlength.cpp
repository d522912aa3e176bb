#include "tovijsonlength.h"

#include <lumolite/jsonhelper.h>

#include <QChar>

namespace {

/// Length of s between its quotes as the JSON writer escapes it, read back from UTF-8: '"' and
/// '\' and the five named controls take two characters, other controls "\u00XX" (six); a
/// surrogate pair stays two code units, a lone surrogate cannot be UTF-8 and becomes "\uXXXX".
qint64 escapedLength(const QString &s)
{
    const ushort *p = reinterpret_cast<const ushort *>(s.constData());
    const ushort *const end = p + s.size();
    qint64 length = s.size();
    while (p != end) {
        const ushort u = *p++;
        // Printable ASCII and BMP characters outside the surrogates keep their length.
        if (Q_LIKELY(u >= 0x20 && u != '"' && u != '\\' && (u < 0xd800 || u > 0xdfff)))
            continue;
        if (u == '"' || u == '\\' || u == '\b' || u == '\f' || u == '\n' || u == '\r' || u == '\t') {
            length += 1;
        } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            ++p; // a pair: two code units either way
        } else {
            length += 5; // "\u" and four hex digits
        }
    }
    return length;
}

} // namespace

namespace tovi {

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
        default:
            // Numbers, arrays, JSON values: written out, which stays exact for every type.
            length += JsonHelper::convertVariantToString(value).size();
            break;
        }
    }
    return length;
}

} // namespace tovi
