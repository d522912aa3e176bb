// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "eventstreamreader.h"

namespace refserver {

bool EventStreamReader::feed(const QByteArray &bytes, QList<QByteArray> *events)
{
    if (m_spent)
        return false;
    for (const char c : bytes) {
        // A CR ends the line; an LF right after it belongs to the same line end.
        if (c == '\n' && m_afterCr) {
            m_afterCr = false;
            continue;
        }
        m_afterCr = c == '\r';
        if (c == '\n' || c == '\r') {
            takeLine(m_line, events);
            m_line.clear();
            if (m_spent)
                return false;
            continue;
        }
        if (m_line.size() >= MaxLineBytes) {
            m_spent = true;
            m_line.clear();
            m_data.clear();
            return false;
        }
        m_line += c;
    }
    return true;
}

void EventStreamReader::takeLine(const QByteArray &line, QList<QByteArray> *events)
{
    if (line.isEmpty()) {
        if (m_hasData)
            events->append(m_data);
        m_data.clear();
        m_hasData = false;
        return;
    }
    if (line.startsWith(':'))
        return;
    const int colon = line.indexOf(':');
    const QByteArray field = colon < 0 ? line : line.left(colon);
    if (field != "data")
        return;
    QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
    if (value.startsWith(' '))
        value.remove(0, 1);
    if (m_hasData)
        m_data += '\n';
    m_data += value;
    m_hasData = true;
    if (m_data.size() > MaxLineBytes) {
        // Many short data lines make one long event just as well.
        m_spent = true;
        m_data.clear();
    }
}

} // namespace refserver
