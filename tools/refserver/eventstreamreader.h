// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_EVENTSTREAMREADER_H
#define TOVI_REFSERVER_EVENTSTREAMREADER_H

#include <QByteArray>
#include <QList>

namespace refserver {

/// Reads a server-sent event stream (text/event-stream) as it arrives, in pieces of any size:
/// lines end with LF, CRLF or CR; a line that starts with ':' is a comment; "data:" lines
/// (one blank after the colon dropped) are joined with LF; an empty line ends the event. Other
/// fields (event, id, retry) are not needed here and are skipped.
class EventStreamReader
{
public:
    /// A line longer than this ends the stream: memory stays bounded whatever the peer sends.
    static constexpr int MaxLineBytes = 1024 * 1024;

    /// The data of each event that bytes complete, in order. False when a line grew over
    /// MaxLineBytes; the reader is then spent.
    bool feed(const QByteArray &bytes, QList<QByteArray> *events);

private:
    void takeLine(const QByteArray &line, QList<QByteArray> *events);

    QByteArray m_line;
    QByteArray m_data;
    bool m_hasData = false;
    bool m_afterCr = false;
    bool m_spent = false;
};

} // namespace refserver

#endif
