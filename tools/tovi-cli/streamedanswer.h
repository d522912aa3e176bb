// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_STREAMEDANSWER_H
#define TOVI_TOVICLI_STREAMEDANSWER_H

#include <QString>

/// Turns the pieces of a streamed chat answer into the text to show next.
///
/// A piece's "data" is JSON text whose answer text sits in a member named "content", "text",
/// "answer" or "delta" (looked for in that order, also in nested objects and arrays); data that
/// is not JSON is shown as it is. Servers either send each piece's new text or the whole answer
/// so far; a piece that repeats everything shown so far only adds what follows it.
class StreamedAnswer
{
public:
    /// The text that this piece adds to the answer; empty when it adds nothing.
    QString add(const QString &data);

    QString text() const { return m_text; }

    /// The answer text in one piece's data; empty when it holds none.
    static QString textOf(const QString &data);

private:
    QString m_text;
};

#endif
