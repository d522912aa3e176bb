// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The one pass that decodes a server's text must give what decoding, measuring and looking for
// the member names one after the other give: Qt's decoder (bad bytes to U+FFFD, byte-order marks
// kept), the length of the text the JSON writer makes, and whether the names "code" or
// "msg_failed", quoted, or "\u" occur in the bytes. Rows put each kind of byte at every offset around the widths read at once
// (eight and sixteen bytes, and the three read past a block); generated texts mix them.

#include "toviutf8text.h"

#include "tovitestmain.h"

#include <lumolite/jsonhelper.h>

#include <QRandomGenerator>
#include <QTest>

#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::string)

class ToviUtf8TextTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameAsDecodingThenMeasuring_data();
    void sameAsDecodingThenMeasuring();
    void sameAsDecodingThenMeasuringGeneratedTexts();
    void byteOrderMarksAreKept_data();
    void byteOrderMarksAreKept();
};

namespace {

/// Qt's decoding of the bytes where they do not stand first: a mark at the start is then not
/// taken for a header, and every other byte decodes as it would on its own.
QString decodedByQt(const std::string &bytes)
{
    const std::string prefixed = "a" + bytes;
    return QString::fromUtf8(prefixed.data(), int(prefixed.size())).mid(1);
}

/// The text written by the JSON writer as a member's value, its quotes included.
qint64 writtenLength(const QString &text)
{
    // {"":...}: two braces, the empty name's two quotes and a colon around the value.
    return JsonHelper::convertVariantToString(QVariantMap{{QString(), text}}).size() - 5;
}

bool holdsAName(const std::string &bytes)
{
    return bytes.find("\"code\"") != std::string::npos || bytes.find("\"msg_failed\"") != std::string::npos ||
        bytes.find("\\u") != std::string::npos;
}

void compareWithSteps(const std::string &bytes)
{
    // Read from a buffer of exactly the text's size, so that a sanitizer sees a read past its end.
    const std::vector<char> exact(bytes.begin(), bytes.end());
    const tovi::Utf8Text decoded = tovi::decodeUtf8Text(std::string_view(exact.data(), exact.size()));
    const QString expected = decodedByQt(bytes);
    QCOMPARE(decoded.text, expected);
    QCOMPARE(decoded.text.isNull(), expected.isNull());
    QCOMPARE(decoded.jsonLength, writtenLength(expected));
    QCOMPARE(decoded.mayHoldNormalisedMembers, holdsAName(bytes));
    QCOMPARE(tovi::mayHoldNormalisedMembers(bytes), holdsAName(bytes));
}

/// Filler that holds no name and nothing escaped.
std::string plain(int length)
{
    static const std::string text = "The quarterly figures show a steady rise in revenue, driven by the new tier of pricing. ";
    std::string out;
    while (int(out.size()) < length)
        out += text;
    out.resize(size_t(length));
    return out;
}

} // namespace

void ToviUtf8TextTest::sameAsDecodingThenMeasuring_data()
{
    QTest::addColumn<std::string>("bytes");

    QTest::addRow("empty") << std::string();
    for (int length = 1; length <= 70; ++length)
        QTest::addRow("plain ASCII, %d bytes", length) << plain(length);

    // Each piece at every offset from 0 to 40 of a text of about 60 bytes: inside a block, across
    // the end of one, in the three bytes read past it, in what is left after the last block.
    const struct {
        const char *name;
        std::string piece;
    } pieces[] = {
        {"code", "\"code\""},
        {"code without its quotes", "code"},
        {"code without its closing quote", "\"code"},
        {"msg_failed", "\"msg_failed\""},
        {"msg_failed without its quotes", "msg_failed"},
        {"msg_ without failed", "\"msg_fail\""},
        {"\\u escape", "\\u0063"},
        {"other escape", "\\n"},
        {"quote", "\""},
        {"backslash at the end of a block", "\\"},
        {"NUL", std::string(1, '\0')},
        {"control character", "\x1f"},
        {"DEL", "\x7f"},
        {"two-byte character", "\xc3\xa9"},
        {"three-byte character", "\xe4\xbd\xa0"},
        {"four-byte character", "\xf0\x9f\x98\x80"},
        {"byte-order mark", "\xef\xbb\xbf"},
        {"stray continuation byte", "\x80"},
        {"invalid byte", "\xff"},
        {"sequence cut short", "\xe4\xbd"},
        {"encoded surrogate", "\xed\xa0\x80"},
        {"overlong NUL", "\xc0\x80"},
        {"name after a character beyond ASCII", "\xc3\xa9 \"code\""},
    };
    for (const auto &piece : pieces) {
        for (int offset = 0; offset <= 40; ++offset) {
            QTest::addRow("%s at %d", piece.name, offset) << plain(offset) + piece.piece + plain(60 - offset);
            if (offset == 20)
                QTest::addRow("%s at the end", piece.name) << plain(offset) + piece.piece;
        }
    }
    QTest::addRow("name split by a character beyond ASCII") << plain(30) + "\"co\xc3\xa9" + "de\"" + plain(30);
    QTest::addRow("names in text beyond ASCII") << std::string("\xe4\xbd\xa0\xe5\xa5\xbd \"msg_failed\" \xe4\xbd\xa0");
    QTest::addRow("text beyond ASCII throughout") << std::string("\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xbd\xa0\xe5\xa5\xbd");
    QTest::addRow("a large text, one escape near the end") << plain(70000) + "\\u0041" + plain(5);
    QTest::addRow("a large text, a character beyond ASCII near the end") << plain(70000) + "\xc3\xa9" + plain(5);
}

void ToviUtf8TextTest::sameAsDecodingThenMeasuring()
{
    QFETCH(std::string, bytes);
    compareWithSteps(bytes);
}

void ToviUtf8TextTest::sameAsDecodingThenMeasuringGeneratedTexts()
{
    // Pieces drawn mostly from what the pass treats apart, at random offsets and lengths.
    const char *const pool[] = {
        "\"code\"", "\"cod", "code",     "\"msg_failed\"", "\"msg_",           "msg_failed",   "\\u",  "\\",   "\"",   "u",           "\n",
        "\x01",     "\x7f",  "\xc3\xa9", "\xe4\xbd\xa0",   "\xf0\x9f\x98\x80", "\xef\xbb\xbf", "\x80", "\xff", "\xc3", "\xed\xb0\x80"};
    QRandomGenerator random(20270103);
    for (int i = 0; i < 20000; ++i) {
        std::string bytes;
        const int pieces = random.bounded(12);
        for (int p = 0; p < pieces; ++p) {
            if (random.bounded(3) == 0)
                bytes += pool[random.bounded(int(sizeof(pool) / sizeof(pool[0])))];
            else
                bytes += plain(random.bounded(24));
        }
        compareWithSteps(bytes);
        if (QTest::currentTestFailed()) {
            qWarning() << "bytes:" << QByteArray(bytes.data(), int(bytes.size())).toHex();
            return;
        }
    }
}

void ToviUtf8TextTest::byteOrderMarksAreKept_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("text");

    QTest::addRow("at the start") << std::string("\xef\xbb\xbfhello") << QStringLiteral("\ufeffhello");
    QTest::addRow("two at the start") << std::string("\xef\xbb\xbf\xef\xbb\xbfhi") << QStringLiteral("\ufeff\ufeffhi");
    QTest::addRow("alone") << std::string("\xef\xbb\xbf") << QStringLiteral("\ufeff");
    QTest::addRow("after ASCII") << std::string("a\xef\xbb\xbf") << QStringLiteral("a\ufeff");
    QTest::addRow("after a block of ASCII") << plain(40) + "\xef\xbb\xbf\xef\xbb\xbf"
                                            << QString::fromLatin1(plain(40).c_str()) + QStringLiteral("\ufeff\ufeff");
}

void ToviUtf8TextTest::byteOrderMarksAreKept()
{
    // The value reaches the caller as the server wrote it, however many marks begin it.
    QFETCH(std::string, bytes);
    QFETCH(QString, text);
    QCOMPARE(tovi::decodeUtf8Text(bytes).text, text);
}

TOVI_TEST_MAIN(ToviUtf8TextTest)
#include "toviutf8texttest.moc"
