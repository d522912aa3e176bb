// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_JSONKEYLINES_H
#define TOVI_REFSERVER_JSONKEYLINES_H

#include <QByteArray>
#include <QHash>
#include <QStringList>

namespace refserver {

/// Where each member and array element of a JSON text starts: the line (from 1) by its path of
/// keys and positions ("rules/2/match/action"), so that a message about a value can name the
/// line a person edits. The text is expected to be valid JSON; QJsonDocument reads the values.
class JsonKeyLines
{
public:
    explicit JsonKeyLines(const QByteArray &text);

    /// The line of the value at path, or of the nearest enclosing one that is known; 1 for none.
    int lineOf(const QStringList &path) const;
    /// The line of a byte offset into the text (a parse error's).
    static int lineOfOffset(const QByteArray &text, int offset);

private:
    QHash<QString, int> m_lines;
};

} // namespace refserver

#endif
