// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovijsonlength.h"

#include "tovitestmain.h"

#include <lumolite/jsonhelper.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QTest>

// The length must be exactly that of the text JsonHelper writes, which the receive report's
// "size" has always counted; every row compares the two.
class ToviJsonLengthTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void matchesWrittenText_data();
    void matchesWrittenText();
    void matchesWrittenTextOfRandomStrings();
};

namespace {
// The reference side of each comparison: it builds the full text and measures it, so the expected
// length follows JsonHelper and is not kept here as a number.
qint64 writtenLength(const QVariantMap &map)
{
    return JsonHelper::convertVariantToString(QVariant(map)).size();
}

// Takes raw UTF-16 code units, so a row can hold half of a surrogate pair, which no valid UTF-8
// literal could give.
QString units(std::initializer_list<ushort> codeUnits)
{
    QString s;
    for (ushort u : codeUnits)
        s.append(QChar(u));
    return s;
}
} // namespace

void ToviJsonLengthTest::matchesWrittenText_data()
{
    QTest::addColumn<QVariantMap>("map");

    // All 32 units below 0x20, U+0000 included. They are appended one at a time because a C string
    // would end at the zero.
    QString controls;
    for (ushort u = 0; u < 0x20; ++u)
        controls.append(QChar(u));

    QTest::addRow("empty map") << QVariantMap();
    QTest::addRow("one member") << QVariantMap{{QStringLiteral("taskId"), QStringLiteral("t1")}};
    QTest::addRow("result shape") << QVariantMap{{QStringLiteral("data"), QStringLiteral(R"({"text":"a \"quoted\" word","n":1})")},
                                                 {QStringLiteral("error_code"), QString()},
                                                 {QStringLiteral("error_message"), QString()},
                                                 {QStringLiteral("msg_finished"), QStringLiteral("true")}};
    QTest::addRow("every control character") << QVariantMap{{controls, controls}};
    // JSON requires an escape for the quote and the backslash, allows one for the slash and needs
    // none for DEL; for the last two the length has to follow what the writer does.
    QTest::addRow("quote, backslash, slash, DEL") << QVariantMap{{QStringLiteral("k"), QStringLiteral("\"\\/") + QChar(0x7f)}};
    QTest::addRow("null and empty strings") << QVariantMap{{QString(), QString()}, {QStringLiteral("e"), QStringLiteral("")}};
    // Here the possible units of measure part: the value is 7 UTF-16 units but 12 bytes in UTF-8.
    QTest::addRow("non-ASCII and CJK") << QVariantMap{{QStringLiteral("k"), QString::fromUtf8("caf\xc3\xa9 \xe4\xbd\xa0\xe5\xa5\xbd")}};
    QTest::addRow("surrogate pair") << QVariantMap{{QStringLiteral("k"), units({0xd83d, 0xde00})}};
    QTest::addRow("lone high surrogate at the end") << QVariantMap{{QStringLiteral("k"), units({'a', 0xd83d})}};
    QTest::addRow("lone high surrogate before ASCII") << QVariantMap{{QStringLiteral("k"), units({0xd83d, 'a'})}};
    QTest::addRow("lone low surrogate") << QVariantMap{{QStringLiteral("k"), units({0xde00, 'a'})}};
    // The first unit has no partner and the last two form a pair, so a scan must step by one after
    // the first unit and not by two.
    QTest::addRow("high, high, low") << QVariantMap{{QStringLiteral("k"), units({0xd83d, 0xd83d, 0xde00})}};
    // Unlike a lone surrogate, these are valid code points and can be encoded, though Unicode
    // reserves them as noncharacters.
    QTest::addRow("noncharacters") << QVariantMap{{units({0xfffe}), units({0xffff, 0xfdd0})}};
    QTest::addRow("values that are not strings")
        << QVariantMap{{QStringLiteral("n"), 5}, {QStringLiteral("b"), true}, {QStringLiteral("s"), QStringLiteral("x")}};
    QTest::addRow("nested map and list") << QVariantMap{{QStringLiteral("m"), QVariantMap{{QStringLiteral("a"), QStringLiteral("\n")}}},
                                                        {QStringLiteral("l"), QVariantList{1, QStringLiteral("two")}}};
    QTest::addRow("JSON object value") << QVariantMap{{QStringLiteral("ext"), QJsonObject{{QStringLiteral("use_http"), true}}}};
    // Used by three rows, as a direct value, inside an array and wrapped in a QJsonValue, so its
    // brackets and separators are counted at different depths. The numbers reach up to 2^53, the
    // end of the range in which a double holds every integer.
    const QJsonObject nested{
        {QStringLiteral("use_http"), true},
        {QStringLiteral("off"), false},
        {QStringLiteral("none"), QJsonValue::Null},
        {QStringLiteral("a \"quoted\"\nkey"), 7},
        {QStringLiteral("api_path"), QStringLiteral("/v1/\"chat\"\n")},
        {QStringLiteral("caf\u00e9"), QString::fromUtf8("\xe4\xbd\xa0") + units({0xd83d})},
        {QStringLiteral("numbers"), QJsonArray{0, -1, 2.5, 1e300, 123456789012345.0, -0.001, qint64(1) << 53}},
        {QStringLiteral("inner"), QJsonObject{{QStringLiteral("empty"), QJsonObject()}, {QStringLiteral("list"), QJsonArray()}}},
        {QStringLiteral("mixed"), QJsonArray{QStringLiteral("a\tb"), true, QJsonValue::Null, QJsonObject{{QStringLiteral("k"), 1}}}}};
    QTest::addRow("JSON object value of every kind") << QVariantMap{{QStringLiteral("ext"), nested}};
    QTest::addRow("JSON array value") << QVariantMap{{QStringLiteral("a"), QJsonArray{1, QStringLiteral("\u0001"), nested}}};
    // A QJsonValue inside a QVariant has a type of its own, so each kind must be recognised in
    // that wrapping too, not only as a plain bool, number or string.
    QTest::addRow("JSON values") << QVariantMap{{QStringLiteral("s"), QJsonValue(QStringLiteral("x\\y"))},
                                                {QStringLiteral("n"), QJsonValue(-3.25)},
                                                {QStringLiteral("b"), QJsonValue(false)},
                                                {QStringLiteral("z"), QJsonValue(QJsonValue::Null)},
                                                {QStringLiteral("o"), QJsonValue(nested)}};
    QTest::addRow("request with ext options") << QVariantMap{{QStringLiteral("query"), QStringLiteral("Summarise \"this\"")},
                                                             {QStringLiteral("count"), 3},
                                                             {QStringLiteral("ext"),
                                                              QVariantMap{{QStringLiteral("component"), QStringLiteral("writer")},
                                                                          {QStringLiteral("use_http"), true},
                                                                          {QStringLiteral("inner"), QVariantMap()}}}};
    // Infinity, an invalid QVariant and a byte array have no JSON form of their own, so the length
    // must be that of whatever the writer puts in their place. 1 shifted by 60 lies past 2^53, so
    // its digits may depend on whether it passes through a double.
    QTest::addRow("numbers, null and invalid values")
        << QVariantMap{{QStringLiteral("d"), 0.1},
                       {QStringLiteral("big"), qint64(1) << 60},
                       {QStringLiteral("neg"), -7},
                       {QStringLiteral("inf"), qInf()},
                       {QStringLiteral("invalid"), QVariant()},
                       {QStringLiteral("bytes"), QByteArray("b\"y")},
                       {QStringLiteral("strings"), QStringList{QStringLiteral("a\n"), QString()}}};
}

void ToviJsonLengthTest::matchesWrittenText()
{
    QFETCH(QVariantMap, map);
    QCOMPARE(tovi::jsonTextLength(map), writtenLength(map));
}

void ToviJsonLengthTest::matchesWrittenTextOfRandomStrings()
{
    // Code units drawn mostly from the places where escaping changes the length.
    const ushort pool[] = {0x00,   0x01,   0x08,   0x09,   0x0a,   0x0c,   0x0d,   0x1f,   ' ',    '"',
                           '\\',   '/',    'a',    'Z',    0x7f,   0x80,   0xe9,   0x7ff,  0x800,  0x4f60,
                           0xd7ff, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xe000, 0xfdd0, 0xfeff, 0xfffe, 0xffff};
    // A fixed seed repeats the same draws, so a round that fails can be run again.
    QRandomGenerator random(20231223);
    auto randomString = [&] {
        QString s;
        const int length = random.bounded(12);
        for (int i = 0; i < length; ++i)
            s.append(QChar(pool[random.bounded(int(sizeof(pool) / sizeof(pool[0])))]));
        return s;
    };
    for (int round = 0; round < 2000; ++round) {
        QVariantMap map;
        const int members = random.bounded(5);
        for (int i = 0; i < members; ++i) {
            if (random.bounded(4) == 0)
                map.insert(randomString(), QVariantMap{{randomString(), randomString()}, {randomString(), random.bounded(100)}});
            else
                map.insert(randomString(), randomString());
        }
        // A plain comparison and not QCOMPARE, because the two numbers alone would not tell which
        // map failed.
        if (tovi::jsonTextLength(map) != writtenLength(map)) {
            QString shown;
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                // Prints code units in hex, since control characters and lone surrogates may not
                // survive in a log: a key "a" starts its entry as 0061 003d. The value appears as
                // the writer's text, not as the raw string.
                for (QChar c : it.key() + QLatin1Char('=') + JsonHelper::convertVariantToString(it.value()) + QLatin1Char(';'))
                    shown += QStringLiteral("%1 ").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            }
            QFAIL(qPrintable(QStringLiteral("lengths differ for %1").arg(shown)));
        }
    }
}

TOVI_TEST_MAIN(ToviJsonLengthTest)

#include "tovijsonlengthtest.moc"
