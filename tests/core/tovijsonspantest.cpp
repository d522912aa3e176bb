// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovijsonspan.h"

#include "tovitestmain.h"

#include <QTest>

#include <string>

// Checks which bytes tovi::lastMemberSpan reports as the value of the last top-level "data" member
// of a JSON text. The data function fills a table of text, expected result and expected value, and
// Qt Test runs the test function once for each row. Qt Test keeps the cells as meta-type values,
// so std::string is declared as a meta type before addColumn names it.
Q_DECLARE_METATYPE(std::string)

class ToviJsonSpanTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lastMemberSpan_data();
    void lastMemberSpan();
};

void ToviJsonSpanTest::lastMemberSpan_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<std::string>("value");

    QTest::addRow("compact") << std::string(R"({"code":0,"data":{"a":1}})") << true << std::string(R"({"a":1})");
    QTest::addRow("spaces everywhere") << std::string(" {\n \"code\" : 0 ,\t\"data\" :  { \"b\" : [1, 2] }  } ") << true
                                       << std::string(R"({ "b" : [1, 2] })");
    // Both members match; the span expected is that of the second, so a search that stops at the
    // first hit fails here.
    QTest::addRow("the last of repeated members")
        << std::string(R"({"data":{"a":1},"code":0,"data":{"b":2}})") << true << std::string(R"({"b":2})");
    QTest::addRow("nested data is not the member") << std::string(R"({"x":{"data":{"a":1}},"code":0})") << false << std::string();
    QTest::addRow("braces and quotes inside strings")
        << std::string(R"({"msg":"}\"{","data":{"s":"}]\"{["},"z":1})") << true << std::string(R"({"s":"}]\"{["})");
    // A quote ends a string only after an even run of backslashes: the two after a leave the next
    // quote closing, while the three in n escape theirs, so the brace behind it is still text.
    QTest::addRow("backslashes before quotes") << std::string(R"({"m":"a\\","n":"\\\"}","data":{"s":"\"\\"},"z":"\\\\"})") << true
                                               << std::string(R"({"s":"\"\\"})");
    QTest::addRow("a scalar value") << std::string(R"({"data":12.5e3,"code":1})") << true << std::string("12.5e3");
    QTest::addRow("a string value") << std::string(R"({"data":"words"})") << true << std::string(R"("words")");
    QTest::addRow("an array value") << std::string(R"({"data":[{"a":[]}],"code":0})") << true << std::string(R"([{"a":[]}])");
    QTest::addRow("a name spelt with an escape") << std::string(R"({"d\u0061ta":{"a":1},"code":0})") << false << std::string();
    QTest::addRow("an escaped name elsewhere") << std::string(R"({"data":{"a":1},"c\u006fde":0})") << false << std::string();
    QTest::addRow("fifteen digits are kept") << std::string(R"({"data":{"id":123456789012345,"f":0.123456789012345}})") << true
                                             << std::string(R"({"id":123456789012345,"f":0.123456789012345})");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; the row expects a refusal although
    // the member is there.
    QTest::addRow("a longer integer would be rounded")
        << std::string(R"({"code":0,"data":{"id":9007199254740993}})") << false << std::string();
    QTest::addRow("a longer fraction would be rounded")
        << std::string(R"({"data":{"f":0.1234567890123456789},"code":0})") << false << std::string();
    QTest::addRow("long digits in a string are text")
        << std::string(R"({"data":{"id":"90071992547409931234"}})") << true << std::string(R"({"id":"90071992547409931234"})");
    QTest::addRow("empty object") << std::string("{}") << false << std::string();
    QTest::addRow("not an object") << std::string(R"([{"data":1}])") << false << std::string();
    QTest::addRow("cut short in a value") << std::string(R"({"code":0,"data":{"a":[1,)") << false << std::string();
    QTest::addRow("cut short in a string") << std::string(R"({"code":0,"data":"ab)") << false << std::string();
    QTest::addRow("cut short after a name") << std::string(R"({"data")") << false << std::string();
    QTest::addRow("empty text") << std::string() << false << std::string();
}

void ToviJsonSpanTest::lastMemberSpan()
{
    QFETCH(std::string, text);
    QFETCH(bool, found);
    QFETCH(std::string, value);
    // Every text in the table is shorter than 99 bytes, so an output left unwritten on success
    // fails the bounds check below.
    size_t begin = 99, length = 99;
    QCOMPARE(tovi::lastMemberSpan(text, "data", &begin, &length), found);
    if (found) {
        // substr would quietly shorten a length that runs past the end, hence the separate check.
        QVERIFY(begin + length <= text.size());
        QCOMPARE(text.substr(begin, length), value);
    }
}

TOVI_TEST_MAIN(ToviJsonSpanTest)
#include "tovijsonspantest.moc"
