// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "streamedanswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// Extracts answer text from the JSON of each streamed piece and accumulates it in m_text. add()
// gets the text through textOf(), which hands parsed JSON to the recursive findText(), and then
// returns only the part not shown before.
constexpr int MaxDepth = 4;

QString findText(const QJsonValue &value, int depth)
{
    static const char *const textKeys[] = {"content", "text", "answer", "delta"};
    // The top value has depth 0, so five levels are searched and anything deeper counts as empty.
    if (depth > MaxDepth)
        return QString();
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (const char *key : textKeys) {
            const QJsonValue member = object.value(QLatin1String(key));
            if (member.isString())
                return member.toString();
        }
        // Runs only when no key holds a string directly: {"content": {"text": "a"}, "answer": "b"}
        // gives "b".
        for (const char *key : textKeys) {
            const QString nested = findText(object.value(QLatin1String(key)), depth + 1);
            if (!nested.isEmpty())
                return nested;
        }
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isObject() || it.value().isArray()) {
                const QString nested = findText(it.value(), depth + 1);
                if (!nested.isEmpty())
                    return nested;
            }
        }
    } else if (value.isArray()) {
        // Array elements are joined in order without a separator, as parts of one text.
        QString joined;
        for (const QJsonValue &element : value.toArray())
            joined += findText(element, depth + 1);
        return joined;
    }
    return QString();
}

} // namespace

QString StreamedAnswer::textOf(const QString &data)
{
    if (data.trimmed().isEmpty())
        return QString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return data;
    return findText(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()), 0);
}

QString StreamedAnswer::add(const QString &data)
{
    const QString piece = textOf(data);
    if (piece.isEmpty())
        return QString();
    // After "Hel", the piece "Hello" adds "lo" and replaces the stored text; the piece "lo" is
    // appended instead.
    if (!m_text.isEmpty() && piece.startsWith(m_text)) {
        const QString added = piece.mid(m_text.size());
        m_text = piece;
        return added;
    }
    m_text += piece;
    return piece;
}
