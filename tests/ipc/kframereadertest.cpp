// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include <lumolite/kframereader.h>

#include "tovitestmain.h"

#include <QTest>

namespace {
// Header and payload together, so the result is four bytes longer than the payload; the literal 6
// passed with framed("ok") below is 4 + 2.
QByteArray framed(const QByteArray &payload)
{
    return KFrameReader::frame(payload.constData(), quint32(payload.size()));
}

// A header on its own lets a test claim a length without supplying the bytes. The array must be
// four bytes long beforehand, since writeHeader() writes through a bare pointer.
QByteArray header(quint32 size)
{
    QByteArray h(4, '\0');
    KFrameReader::writeHeader(size, h.data());
    return h;
}
} // namespace

// Qt Test runs the private slots as test functions, and a slot ending in _data fills the table of
// rows its namesake runs through. Every test builds its own reader, so none depends on another
// having run.
class KFrameReaderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headerIsBigEndian();
    void framesCutAtEveryByte();
    void severalFramesInOneRead();
    void emptyFrame();
    void limit_data();
    void limit();
    void claimedLengthIsNeverAllocated();
    void clearStartsOver();
    void largeFrameReleasesItsMemory_data();
    void largeFrameReleasesItsMemory();
    void largeFrameTakesNoMoreThanItsSize_data();
    void largeFrameTakesNoMoreThanItsSize();
};

void KFrameReaderTest::headerIsBigEndian()
{
    QCOMPARE(header(0x01020304).toHex(), QByteArray("01020304"));
    // The length counts the payload alone: two bytes give 00000002, then 61 62.
    QCOMPARE(framed("ab").toHex(), QByteArray("000000026162"));
}

void KFrameReaderTest::framesCutAtEveryByte()
{
    // The explicit 3 keeps the trailing zero byte, which would otherwise end the string.
    const QList<QByteArray> payloads{QByteArray("first"), QByteArray(5000, 'x'), QByteArray("\x82\x21\x00", 3)};
    QByteArray stream;
    for (const QByteArray &p : payloads)
        stream += framed(p);
    KFrameReader reader;
    QList<QByteArray> got;
    for (char byte : stream) {
        reader.append(&byte, 1);
        // The bytes are copied out at once, because frameData() points into memory the reader goes
        // on using.
        while (reader.next() == KFrameReader::FrameReady)
            got.append(QByteArray(reader.frameData(), int(reader.frameSize())));
        // The frame being received says its size as soon as its header is in.
        const quint32 pending = reader.bufferedBytes() >= KFrameReader::HeaderSize && got.size() < payloads.size()
            ? quint32(payloads.at(got.size()).size())
            : 0;
        // For "first", 0 is expected through the third header byte, 5 from the fourth to the
        // eighth byte, and 0 again after the ninth, when the frame has been taken and no longer
        // counts as buffered.
        QCOMPARE(reader.pendingFrameSize(), pending);
    }
    QCOMPARE(got, payloads);
    QCOMPARE(reader.bufferedBytes(), qint64(0));
}

void KFrameReaderTest::severalFramesInOneRead()
{
    KFrameReader reader;
    const QByteArray stream = framed("one") + framed("two") + header(3) + "th";
    // The caller writes straight into the reader's memory; commit() then says how many bytes are
    // really there, so the copy has to come between the two.
    char *into = reader.prepare(stream.size());
    memcpy(into, stream.constData(), size_t(stream.size()));
    reader.commit(stream.size());
    QCOMPARE(reader.next(), KFrameReader::FrameReady);
    QCOMPARE(QByteArray(reader.frameData(), int(reader.frameSize())), QByteArray("one"));
    QCOMPARE(reader.next(), KFrameReader::FrameReady);
    QCOMPARE(QByteArray(reader.frameData(), int(reader.frameSize())), QByteArray("two"));
    QCOMPARE(reader.next(), KFrameReader::NeedMore);
    // "th" and "ree" make five bytes, but the header claimed three: the frame is "thr", and "ee"
    // stays buffered as the start of the next header.
    reader.append("ree", 3);
    QCOMPARE(reader.next(), KFrameReader::FrameReady);
    QCOMPARE(QByteArray(reader.frameData(), int(reader.frameSize())), QByteArray("thr"));
    QCOMPARE(reader.bufferedBytes(), qint64(2));
}

void KFrameReaderTest::emptyFrame()
{
    KFrameReader reader;
    reader.append(header(0).constData(), 4);
    // A length of zero is complete with its header, and must not be mistaken for a frame still
    // waiting for bytes.
    QCOMPARE(reader.next(), KFrameReader::FrameReady);
    QCOMPARE(reader.frameSize(), quint32(0));
}

void KFrameReaderTest::limit_data()
{
    QTest::addColumn<quint32>("claimed");
    QTest::addColumn<int>("status");
    // The limit is inclusive: 16 is accepted and merely lacks its payload, while 17 is refused
    // from the header alone.
    QTest::addRow("at the limit") << quint32(16) << int(KFrameReader::NeedMore);
    QTest::addRow("one above") << quint32(17) << int(KFrameReader::Oversized);
    // Adding the four header bytes to this in 32 bits would wrap round to 3, so a check on such a
    // sum would let it through.
    QTest::addRow("all bits set") << quint32(0xffffffff) << int(KFrameReader::Oversized);
}

void KFrameReaderTest::limit()
{
    QFETCH(quint32, claimed);
    QFETCH(int, status);
    KFrameReader reader(16);
    reader.append(header(claimed).constData(), 4);
    QCOMPARE(int(reader.next()), status);
    if (status == KFrameReader::Oversized) {
        // Stays stopped: nothing after an oversized claim is read.
        reader.append(framed("ok").constData(), 6);
        QCOMPARE(reader.next(), KFrameReader::Oversized);
        QVERIFY(reader.isOversized());
    }
}

void KFrameReaderTest::claimedLengthIsNeverAllocated()
{
    KFrameReader reader;
    const QByteArray start = header(KFrameReader::DefaultMaxFrameSize) + QByteArray(100, 'x');
    reader.append(start.constData(), start.size());
    QCOMPARE(reader.next(), KFrameReader::NeedMore);
    // Only 104 bytes have arrived, so the capacity has to follow what was received, not what the
    // header claims.
    QVERIFY2(reader.capacity() < 64 * 1024, qPrintable(QString::number(reader.capacity())));

    KFrameReader bounded;
    const QByteArray over = header(KFrameReader::DefaultMaxFrameSize + 1) + QByteArray(100, 'x');
    bounded.append(over.constData(), over.size());
    QCOMPARE(bounded.next(), KFrameReader::Oversized);
    QVERIFY(bounded.capacity() < 64 * 1024);
}

void KFrameReaderTest::clearStartsOver()
{
    KFrameReader reader(16);
    reader.append(header(100).constData(), 4);
    QCOMPARE(reader.next(), KFrameReader::Oversized);
    // Without this the reader would stay stopped and the valid frame below would go unread.
    reader.clear();
    reader.append(framed("ok").constData(), 6);
    QCOMPARE(reader.next(), KFrameReader::FrameReady);
}

void KFrameReaderTest::largeFrameReleasesItsMemory_data()
{
    QTest::addColumn<QByteArray>("after");
    QTest::addRow("nothing after it") << QByteArray();
    // Four of the ten claimed bytes; the six of "-rest-" complete them later.
    QTest::addRow("the start of a small frame") << (header(10) + "half");
}

void KFrameReaderTest::largeFrameReleasesItsMemory()
{
    QFETCH(QByteArray, after);
    const int large = 8 * 1024 * 1024;
    KFrameReader reader;
    const QByteArray stream = framed(QByteArray(large, 'L')) + after;
    // In pieces, as a socket hands them over.
    for (int at = 0; at < stream.size(); at += 200 * 1024)
        reader.append(stream.constData() + at, qMin(200 * 1024, stream.size() - at));
    QVERIFY(reader.capacity() >= large);
    QCOMPARE(reader.next(), KFrameReader::FrameReady);
    QCOMPARE(int(reader.frameSize()), large);
    QCOMPARE(reader.frameData()[large - 1], 'L');
    // The large frame must be read before this call: afterwards the capacity checked below is too
    // small to hold it.
    QCOMPARE(reader.next(), KFrameReader::NeedMore);
    // Delivered: the memory goes, what followed the frame stays.
    QVERIFY2(reader.capacity() <= 1024 * 1024, qPrintable(QString::number(reader.capacity())));
    QCOMPARE(reader.bufferedBytes(), qint64(after.size()));
    reader.append("-rest-", 6);
    // With nothing after the large frame, the first four bytes of "-rest-" would be read as a
    // length, so no frame is expected.
    if (!after.isEmpty()) {
        QCOMPARE(reader.next(), KFrameReader::FrameReady);
        QCOMPARE(QByteArray(reader.frameData(), int(reader.frameSize())), QByteArray("half-rest-"));
    }
}

void KFrameReaderTest::largeFrameTakesNoMoreThanItsSize_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("piece");
    // With its header the stream is 1048580 bytes: sixteen full pieces, then four bytes that just
    // pass 1 MiB, where doubling would reserve 2 MiB.
    QTest::addRow("1 MiB in pieces of 64 KiB") << 1024 * 1024 << 64 * 1024;
    QTest::addRow("1 MiB and a byte in pieces of 64 KiB") << 1024 * 1024 + 1 << 64 * 1024;
    QTest::addRow("3 MiB in pieces of 100 000 bytes") << 3 * 1024 * 1024 << 100000;
    QTest::addRow("1 MiB in pieces of 16 KiB") << 1024 * 1024 << 16 * 1024;
}

void KFrameReaderTest::largeFrameTakesNoMoreThanItsSize()
{
    // A large frame grows the buffer as its bytes arrive, but the buffer that completes it holds
    // the frame and room for one read of what follows it, no more: doubling past its end would
    // hold nearly twice the frame.
    QFETCH(int, size);
    QFETCH(int, piece);
    KFrameReader reader;
    const QByteArray stream = framed(QByteArray(size, 'L'));
    for (int at = 0; at < stream.size(); at += piece)
        reader.append(stream.constData() + at, qMin(piece, stream.size() - at));
    // Measured before next(), while the buffer still has to hold the whole frame.
    QVERIFY2(reader.capacity() <= qint64(stream.size()) + KFrameReader::ReadBeyondFrame, qPrintable(QString::number(reader.capacity())));
    QCOMPARE(reader.next(), KFrameReader::FrameReady);
    QCOMPARE(int(reader.frameSize()), size);
    QCOMPARE(reader.frameData()[0], 'L');
    QCOMPARE(reader.frameData()[size - 1], 'L');
}

TOVI_TEST_MAIN(KFrameReaderTest)
#include "kframereadertest.moc"
