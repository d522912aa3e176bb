// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// How tovi-cli turns the pieces of a streamed answer into text, and its progress indication's text.

#include "streamedanswer.h"
#include "cliprogress.h"
#include "tovitestmain.h"

#include <QTest>

// Checks the two text makers without starting a process. StreamedAnswer::textOf() is tried on
// single pieces, where it must find the text in differing JSON shapes. StreamedAnswer::add() is
// tried on sequences, where the object remembers the text so far and returns what is new.
// CliProgress::statusText() is compared with fixed strings.
class StreamedAnswerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textOfOnePiece_data();
    void textOfOnePiece();
    void piecesBecomeTheAnswer_data();
    void piecesBecomeTheAnswer();
    void statusText();
};

void StreamedAnswerTest::textOfOnePiece_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("text");

    QTest::addRow("content") << QStringLiteral("{\"content\":\"Hello\"}") << QStringLiteral("Hello");
    QTest::addRow("text") << QStringLiteral("{\"text\":\"Hi\",\"index\":2}") << QStringLiteral("Hi");
    // "content" wins although "text" stands first in the piece; the two are not joined.
    QTest::addRow("content before text") << QStringLiteral("{\"text\":\"no\",\"content\":\"yes\"}") << QStringLiteral("yes");
    // Texts found in several elements of an array are joined in their order, here "a" and "b" to
    // "ab".
    QTest::addRow("nested delta") << QStringLiteral("{\"choices\":[{\"delta\":{\"content\":\"a\"}},{\"delta\":{\"content\":\"b\"}}]}")
                                  << QStringLiteral("ab");
    QTest::addRow("answer in message") << QStringLiteral("{\"message\":{\"answer\":\"42\"}}") << QStringLiteral("42");
    QTest::addRow("no text member") << QStringLiteral("{\"chat_sess_id\":\"s1\",\"count\":3}") << QString();
    QTest::addRow("empty object") << QStringLiteral("{}") << QString();
    QTest::addRow("empty") << QString() << QString();
    QTest::addRow("blank") << QStringLiteral("  ") << QString();
    // Data that is not JSON is taken as the text itself, while the blank data above gives none.
    QTest::addRow("plain text") << QStringLiteral("just words") << QStringLiteral("just words");
    // A number is not turned into text: 7 gives an empty string, not "7".
    QTest::addRow("non-string content") << QStringLiteral("{\"content\":7}") << QString();
    // The search has a depth limit. Here "content" lies five objects below the outermost one and
    // is no longer found.
    QTest::addRow("too deep") << QStringLiteral("{\"a\":{\"b\":{\"c\":{\"d\":{\"e\":{\"content\":\"x\"}}}}}}") << QString();
}

void StreamedAnswerTest::textOfOnePiece()
{
    QFETCH(QString, data);
    QFETCH(QString, text);
    QCOMPARE(StreamedAnswer::textOf(data), text);
}

void StreamedAnswerTest::piecesBecomeTheAnswer_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("added");

    // The text goes into the JSON unescaped, so a row must not use quotes or backslashes in it.
    const auto content = [](const char *text) { return QStringLiteral("{\"content\":\"%1\"}").arg(QString::fromUtf8(text)); };
    QTest::addRow("deltas") << QStringList{content("Hel"), content("lo"), content(" world")}
                            << QStringList{QStringLiteral("Hel"), QStringLiteral("lo"), QStringLiteral(" world")};
    // A server may send the whole answer so far each time. After "Hel" the piece "Hello" adds
    // "lo", so nothing is shown twice.
    QTest::addRow("whole answer so far") << QStringList{content("Hel"), content("Hello"), content("Hello world")}
                                         << QStringList{QStringLiteral("Hel"), QStringLiteral("lo"), QStringLiteral(" world")};
    QTest::addRow("pieces without text") << QStringList{QStringLiteral("{}"), content("Hi"), QString()}
                                         << QStringList{QString(), QStringLiteral("Hi"), QString()};
    QTest::addRow("repeat adds nothing") << QStringList{content("Hi"), content("Hi")} << QStringList{QStringLiteral("Hi"), QString()};
}

// One object takes all pieces of a row, because what a piece adds depends on those before it.
void StreamedAnswerTest::piecesBecomeTheAnswer()
{
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, added);

    StreamedAnswer answer;
    QStringList got;
    for (const QString &piece : qAsConst(pieces))
        got.append(answer.add(piece));
    QCOMPARE(got, added);
    // The additions put together must be the whole answer, so printing them as they come shows the
    // same text.
    QCOMPARE(answer.text(), added.join(QString()));
}

// The first argument is in milliseconds and shown in seconds with one decimal: 2449 gives "2.4 s".
// Times above a minute stay in seconds, and only a count of one drops the plural.
void StreamedAnswerTest::statusText()
{
    QCOMPARE(CliProgress::statusText(0, 0), QStringLiteral("[0.0 s \u00b7 0 pieces]"));
    QCOMPARE(CliProgress::statusText(2449, 1), QStringLiteral("[2.4 s \u00b7 1 piece]"));
    QCOMPARE(CliProgress::statusText(61000, 12), QStringLiteral("[61.0 s \u00b7 12 pieces]"));
}

TOVI_TEST_MAIN(StreamedAnswerTest)
#include "streamedanswertest.moc"
