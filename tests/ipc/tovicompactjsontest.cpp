// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovicompactjson.h"

#include "tovitestmain.h"

#include <lumolite/jsonhelper.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <limits>

// A request's "ext" goes on the wire as the text JsonHelper writes: every row compares the bytes.
class ToviCompactJsonTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameTextAsJsonHelper_data();
    void sameTextAsJsonHelper();
};

// Each row is one object to be written by both writers. The expected text is not spelled out, so a
// row pins whatever JsonHelper does with that input.
void ToviCompactJsonTest::sameTextAsJsonHelper_data()
{
    QTest::addColumn<QJsonObject>("object");
    QTest::addRow("empty") << QJsonObject();
    QTest::addRow("component") << QJsonObject{{QStringLiteral("component"), QStringLiteral("writer")}};
    QTest::addRow("members of an http call") << QJsonObject{{QStringLiteral("use_http"), true},
                                                            {QStringLiteral("api_path"), QStringLiteral("/api/v5/session")},
                                                            {QStringLiteral("api_method"), QStringLiteral("GET")},
                                                            {QStringLiteral("component"), QStringLiteral("et")}};
    QTest::addRow("false and null") << QJsonObject{{QStringLiteral("a"), false}, {QStringLiteral("b"), QJsonValue::Null}};
    // One member with an empty name, unlike the "empty" row, which has no member at all.
    QTest::addRow("empty name and value") << QJsonObject{{QString(), QString()}};
    // Space (0x20) and tilde (0x7e) are the ends of printable ASCII; DEL (0x7f) lies just past
    // them, yet JSON does not require it to be escaped.
    QTest::addRow("space, tilde and DEL") << QJsonObject{{QStringLiteral("k"), QString(QStringLiteral(" ~") + QChar(0x7f))}};
    QTest::addRow("quote") << QJsonObject{{QStringLiteral("k"), QStringLiteral("say \"hi\"")}};
    QTest::addRow("backslash") << QJsonObject{{QStringLiteral("path"), QStringLiteral("C:\\docs")}};
    // JSON allows a slash both bare and escaped, so only the comparison settles which form is
    // right.
    QTest::addRow("slash") << QJsonObject{{QStringLiteral("path"), QStringLiteral("a/b")}};
    // The five control characters that have a short escape in JSON.
    QTest::addRow("newline and tab") << QJsonObject{{QStringLiteral("k"), QStringLiteral("a\nb\tc\r\b\f")}};
    // These have no short escape in JSON. The zero is part of the string, so a writer that stops
    // at a terminator loses it.
    QTest::addRow("control characters") << QJsonObject{{QStringLiteral("k"), QString(QChar(0x01)) + QChar(0x1f) + QChar(0x00)}};
    QTest::addRow("unit separator") << QJsonObject{{QStringLiteral("k"), QStringLiteral("a") + QChar(0x1f)}};
    QTest::addRow("escaped name") << QJsonObject{{QStringLiteral("a\"b"), QStringLiteral("v")}};
    QTest::addRow("accented") << QJsonObject{{QStringLiteral("k"), QStringLiteral("c") + QChar(0xe9)}};
    QTest::addRow("accented name") << QJsonObject{{QString(QChar(0xe9)), QStringLiteral("v")}};
    QTest::addRow("CJK") << QJsonObject{{QStringLiteral("k"), QString(QChar(0x4f60)) + QChar(0x597d)}};
    // Two UTF-16 units for one character, U+1F600, which takes four bytes in UTF-8 rather than
    // three for each half.
    QTest::addRow("surrogate pair") << QJsonObject{{QStringLiteral("k"), QString(QChar(0xd83d)) + QChar(0xde00)}};
    // A high surrogate followed by a plain letter has no valid UTF-8 form; both writers must still
    // agree on the bytes.
    QTest::addRow("lone surrogate") << QJsonObject{{QStringLiteral("k"), QStringLiteral("a") + QChar(0xd800) + QLatin1Char('b')}};
    QTest::addRow("integer") << QJsonObject{{QStringLiteral("n"), 42}};
    // Negative zero compares equal to zero as a number, so only the text can show a lost sign.
    QTest::addRow("negative zero") << QJsonObject{{QStringLiteral("n"), -0.0}};
    // This is 2^53 + 1, which a double cannot hold: passing through one would give
    // 9007199254740992.
    QTest::addRow("large integer") << QJsonObject{{QStringLiteral("n"), qint64(9007199254740993LL)}};
    QTest::addRow("fraction") << QJsonObject{{QStringLiteral("n"), 1.5}};
    QTest::addRow("huge double") << QJsonObject{{QStringLiteral("n"), 1e300}};
    // JSON has no notation for infinity, so the row holds the writer to JsonHelper's substitute.
    QTest::addRow("infinite") << QJsonObject{{QStringLiteral("n"), std::numeric_limits<double>::infinity()}};
    QTest::addRow("nested object") << QJsonObject{{QStringLiteral("o"), QJsonObject{{QStringLiteral("x"), QStringLiteral("y")}}}};
    QTest::addRow("array") << QJsonObject{{QStringLiteral("a"), QJsonArray{1, QStringLiteral("two")}}};
    // The object keeps its members ordered by name, so the plain string comes before the number.
    QTest::addRow("plain then number") << QJsonObject{{QStringLiteral("a"), QStringLiteral("x")}, {QStringLiteral("b"), 2}};
    QTest::addRow("plain then escape") << QJsonObject{{QStringLiteral("a"), QStringLiteral("x")},
                                                      {QStringLiteral("b"), QStringLiteral("\n")}};
}

void ToviCompactJsonTest::sameTextAsJsonHelper()
{
    QFETCH(QJsonObject, object);
    const std::string expected = JsonHelper::convertQJsonToString(object).toStdString();
    const std::string written = tovi::compactJsonUtf8(object);
    // Byte arrays keep their length and any zero bytes, so the comparison covers the whole text.
    // Parsing both sides instead would hide differences in escaping or number format.
    QCOMPARE(QByteArray::fromStdString(written), QByteArray::fromStdString(expected));
}

TOVI_TEST_MAIN(ToviCompactJsonTest)
#include "tovicompactjsontest.moc"
