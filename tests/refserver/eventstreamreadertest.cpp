// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The server-sent event stream as a model server writes it, however its bytes are cut into
// reads: events, comments, the three line ends, fields that are not data, and the bound.

#include "eventstreamreader.h"

#include <QTest>

using refserver::EventStreamReader;

class EventStreamReaderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void eventsWhateverTheReads_data();
    void eventsWhateverTheReads();
    void aLineOverTheBoundEndsTheStream_data();
    void aLineOverTheBoundEndsTheStream();
};

void EventStreamReaderTest::eventsWhateverTheReads_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("events");
    QTest::addRow("two events") << QByteArray("data: a\n\ndata: b\n\n") << QList<QByteArray>{"a", "b"};
    QTest::addRow("CRLF line ends") << QByteArray("data: a\r\n\r\ndata: b\r\n\r\n") << QList<QByteArray>{"a", "b"};
    QTest::addRow("CRLF between the data lines of one event") << QByteArray("data: a\r\ndata: b\r\n\r\n") << QList<QByteArray>{"a\nb"};
    QTest::addRow("CR line ends") << QByteArray("data: a\r\rdata: b\r\r") << QList<QByteArray>{"a", "b"};
    QTest::addRow("a comment is no event") << QByteArray(": keep-alive\n\ndata: x\n\n:another\n") << QList<QByteArray>{"x"};
    QTest::addRow("data lines of one event joined") << QByteArray("data: a\ndata: b\n\n") << QList<QByteArray>{"a\nb"};
    QTest::addRow("one blank after the colon dropped") << QByteArray("data:x\n\ndata:  y\n\n") << QList<QByteArray>{"x", " y"};
    QTest::addRow("other fields skipped") << QByteArray("event: message\nid: 3\nretry: 10\ndata: y\n\n") << QList<QByteArray>{"y"};
    QTest::addRow("an event not ended yet is not given") << QByteArray("data: a\n\ndata: b\n") << QList<QByteArray>{"a"};
    QTest::addRow("a data field without a colon") << QByteArray("data\n\n") << QList<QByteArray>{""};
    QTest::addRow("blank lines without data") << QByteArray("\n\n\r\n") << QList<QByteArray>{};
    QTest::addRow("JSON as a model server sends it")
        << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\r\n\r\ndata: [DONE]\r\n\r\n")
        << QList<QByteArray>{"{\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}", "[DONE]"};
}

void EventStreamReaderTest::eventsWhateverTheReads()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, events);
    // At once, a byte a read, and cut in two at every place.
    {
        EventStreamReader reader;
        QList<QByteArray> got;
        QVERIFY(reader.feed(stream, &got));
        QCOMPARE(got, events);
    }
    {
        EventStreamReader reader;
        QList<QByteArray> got;
        for (const char c : stream)
            QVERIFY(reader.feed(QByteArray(1, c), &got));
        QCOMPARE(got, events);
    }
    for (int cut = 1; cut < stream.size(); ++cut) {
        EventStreamReader reader;
        QList<QByteArray> got;
        QVERIFY(reader.feed(stream.left(cut), &got));
        QVERIFY(reader.feed(stream.mid(cut), &got));
        QVERIFY2(got == events, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
}

void EventStreamReaderTest::aLineOverTheBoundEndsTheStream_data()
{
    QTest::addColumn<QByteArray>("stream");
    // 1 MiB is the bound.
    QTest::addRow("one long line") << "data: " + QByteArray(1024 * 1024, 'x');
    QTest::addRow("one long line without a field") << QByteArray(1024 * 1024 + 1, ':');
    QTest::addRow("many data lines of one event") << QByteArray("data: ").append(QByteArray(1000, 'y')).append('\n').repeated(1100);
}

void EventStreamReaderTest::aLineOverTheBoundEndsTheStream()
{
    QFETCH(QByteArray, stream);
    EventStreamReader reader;
    QList<QByteArray> got;
    QVERIFY(!reader.feed(stream + "\n\n", &got));
    QVERIFY(got.isEmpty());
    // Spent: nothing more is read.
    QVERIFY(!reader.feed("data: later\n\n", &got));
    QVERIFY(got.isEmpty());
    // Just under the bound is fine.
    EventStreamReader fine;
    QVERIFY(fine.feed("data: " + QByteArray(1024 * 1024 - 7, 'x') + "\n\n", &got));
    QCOMPARE(got.size(), 1);
}

QTEST_GUILESS_MAIN(EventStreamReaderTest)
#include "eventstreamreadertest.moc"
