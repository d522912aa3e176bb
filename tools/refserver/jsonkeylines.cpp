// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "jsonkeylines.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <vector>

namespace refserver {

namespace {

// One open bracket of the scan. The stack of these, outermost first, spells the path of whatever
// is being read.
struct Level {
    bool array = false;
    int index = -1;
    QString key; ///< the member being read, in an object
    bool expecting = true; ///< a key (object) or an element (array) comes next
};

QString pathText(const std::vector<Level> &levels)
{
    QStringList parts;
    for (const Level &level : levels)
        parts.append(level.array ? QString::number(level.index) : level.key);
    return parts.join(QLatin1Char('/'));
}

bool startsValue(char c)
{
    return c == '"' || c == '{' || c == '[' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n';
}

} // namespace

JsonKeyLines::JsonKeyLines(const QByteArray &text)
{
    // A scan of the structure only: strings (keys among them), brackets and commas.
    std::vector<Level> levels;
    int line = 1;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\n') {
            ++line;
            continue;
        }
        // An element is counted when its first character appears, before any push below, so in
        // [[7]] the inner array is recorded as "0" and its 7 as "0/0". An empty array records no
        // element.
        if (!levels.empty() && levels.back().array && levels.back().expecting && startsValue(c)) {
            ++levels.back().index;
            levels.back().expecting = false;
            m_lines.insert(pathText(levels), line);
        }
        if (c == '"') {
            const int start = i;
            // Skipping the whole string keeps brackets and commas inside it from being taken for
            // structure. A backslash takes the next character with it, so \" does not end the
            // string.
            for (++i; i < text.size() && text.at(i) != '"'; ++i) {
                if (text.at(i) == '\\')
                    ++i;
                else if (text.at(i) == '\n')
                    ++line;
            }
            Level *top = levels.empty() ? nullptr : &levels.back();
            // After a key, expecting stays false until the comma, so a string value is not
            // mistaken for another key.
            if (top && !top->array && top->expecting) {
                // The key as JSON decodes it, escapes and all.
                const QJsonArray decoded = QJsonDocument::fromJson("[" + text.mid(start, i - start + 1) + "]").array();
                top->key = decoded.at(0).toString();
                top->expecting = false;
                m_lines.insert(pathText(levels), line);
            }
        } else if (c == '{' || c == '[') {
            levels.push_back(Level{c == '['});
        } else if (c == '}' || c == ']') {
            // A stray closing bracket is ignored, since pop_back on an empty vector is undefined.
            if (!levels.empty())
                levels.pop_back();
        } else if (c == ',' && !levels.empty()) {
            levels.back().expecting = true;
        }
    }
}

int JsonKeyLines::lineOf(const QStringList &path) const
{
    // Drops trailing parts until a prefix is known: with "rules/2/match" recorded, a missing
    // "rules/2/match/action" gets that line.
    for (int n = path.size(); n > 0; --n) {
        const auto it = m_lines.constFind(path.mid(0, n).join(QLatin1Char('/')));
        if (it != m_lines.constEnd())
            return it.value();
    }
    return 1;
}

int JsonKeyLines::lineOfOffset(const QByteArray &text, int offset)
{
    return 1 + int(text.left(qBound(0, offset, int(text.size()))).count('\n'));
}

} // namespace refserver
