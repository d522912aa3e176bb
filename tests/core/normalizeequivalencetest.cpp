// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Normalisation skips parsing "data" when it cannot hold the members it reads, and gives an
// envelope's payload as the text the server wrote rather than written out anew. This test keeps
// the normalisation as it was before (every "data" parsed, every payload written out by Qt) and
// runs a few thousand varied result maps through both: envelopes, failure flags, escapes that
// spell member names, text that is not JSON, every state. The two must agree on every map, byte
// for byte, except that an unwrapped payload may be spelt differently as long as it is the same
// JSON value.

#include "toviclientutil.h"

#include "tovitestmain.h"

#include <lumolite/jsonhelper.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QTest>

#include <limits>

using StringMap = ToviClientUtil::StringMap;
// Values given to addColumn and read back by QFETCH travel through Qt's meta-type system, so their
// types must be declared at global scope before use. Here std::string is such a column, in
// piecesThatAreNotParsed_data.
Q_DECLARE_METATYPE(StringMap)
Q_DECLARE_METATYPE(std::string)

namespace reference {

std::string utf8(const QString &s)
{
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Gives the text of an envelope's "code", which the caller compares with "0" for success. A number
// within int range is rounded to nearest, so 0.4 becomes "0" and counts as success. Other kinds go
// through QVariant: the string "50101" keeps its value, "abc", null and [] become "0", and true
// becomes "1".
std::string codeText(const QJsonValue &code)
{
    if (code.isDouble()) {
        const double d = code.toDouble();
        // The extra half at both ends admits the numbers that still round to an int: 2147483647.4
        // passes, 2147483648 does not. Numbers outside are written as whole digits, so 1e12 gives
        // "1000000000000".
        if (d > double(std::numeric_limits<int>::min()) - 0.5 && d < double(std::numeric_limits<int>::max()) + 0.5)
            return std::to_string(code.toVariant().toInt());
        return utf8(QString::number(d, 'f', 0));
    }
    return std::to_string(code.toVariant().toInt());
}

/// The text as decoded (bad bytes become U+FFFD), parsed.
QJsonObject parseObject(const std::string &text)
{
    if (text.empty() || text.size() > size_t(std::numeric_limits<int>::max()))
        return QJsonObject();
    return JsonHelper::convertStringToQJson(QString::fromUtf8(text.data(), int(text.size())));
}

/// The normalisation that parses every "data".
StringMap normalizeResultMap(StringMap resultMap, int state)
{
    // Indexing creates the entry when it is missing, here and for the two error entries below.
    // That is why even an empty input map comes out with "data", "error_code" and "error_message".
    std::string &data = resultMap["data"];
    const QJsonObject outer = parseObject(data);
    const bool envelope = outer.contains(QLatin1String("code"));
    // Without an envelope the outer object is itself the payload. With one, a "data" member that
    // is missing or not an object gives an empty payload, written out below as {}.
    const QJsonObject payload = envelope ? outer.value(QLatin1String("data")).toObject() : outer;

    std::string &errorCode = resultMap["error_code"];
    std::string &errorMessage = resultMap["error_message"];

    // A non-zero state settles the outcome before the text is considered: the code is 400 whatever
    // the envelope says, and data stays wrapped.
    if (state != 0) {
        errorCode = "400";
        errorMessage = utf8(ToviClientUtil::serverStateName(state));
    } else if (envelope) {
        const std::string code = codeText(outer.value(QLatin1String("code")));
        if (code != "0") {
            errorCode = code;
            errorMessage = utf8(outer.value(QLatin1String("msg")).toVariant().toString());
        }
        // The payload replaces the envelope for failing codes as well as for 0. On 0 the error
        // entries keep what the input brought, so an earlier error code survives a successful
        // envelope.
        data = utf8(JsonHelper::convertQJsonToString(payload));
    }

    // The flag is read from the payload but its reason from the outer object, because in an
    // envelope the reason stands beside "data". Testing errorCode first gives a state, a service
    // code or an earlier error precedence over the flag.
    if (errorCode.empty() && payload.value(QLatin1String("msg_failed")).toBool()) {
        errorCode = "500";
        errorMessage = utf8(outer.value(QLatin1String("msg_fail_reason")).toVariant().toString());
    }

    // This also covers an error code that came in with the map, not just those set above.
    if (!errorCode.empty())
        resultMap["msg_finished"] = "true";
    return resultMap;
}

} // namespace reference

namespace {

/// Writes random JSON-ish text: mostly valid, with the member names normalisation reads, spelt
/// plainly or through \u escapes, and now and then broken.
class TextMaker
{
public:
    explicit TextMaker(quint32 seed)
        : m_random(seed)
    {
    }

    std::string data()
    {
        // Of ten draws one is broken text, three are envelopes and six are plain objects. A plain
        // object can still turn out to be an envelope, since key() may draw "code".
        switch (pick(10)) {
        case 0:
            return brokenText();
        case 1:
        case 2:
        case 3:
            return envelope();
        default:
            return object(0);
        }
    }

    StringMap map()
    {
        StringMap m;
        if (pick(10) != 0)
            m["data"] = data();
        m["taskId"] = "t" + std::to_string(pick(1000));
        if (pick(3) == 0)
            m["msg_finished"] = pick(2) ? "true" : "false";
        // An empty error_code must behave like a missing one, while "42" must suppress the
        // msg_failed check and finish the task.
        if (pick(6) == 0)
            m["error_code"] = pick(2) ? "" : "42";
        if (pick(8) == 0)
            m["error_message"] = "earlier";
        return m;
    }

    int state()
    {
        // Zero fills six of the eleven places because the envelope and failure flag branches are
        // reached in that state alone.
        static const int states[] = {0, 0, 0, 0, 0, 0, 1, 2, 3, 7, -1};
        return states[pick(int(std::size(states)))];
    }

    // Draws from 0 to n - 1, so n must be positive.
    quint32 pick(int n) { return m_random.bounded(quint32(n)); }

private:
    std::string space() { return pick(5) == 0 ? std::string(" \n\t").substr(0, pick(3) + 1) : std::string(); }

    std::string key()
    {
        // The escaped spellings of code and msg_failed must be recognised, while "cod", "Code" and
        // "msg_failed " with its trailing space must not. Names are drawn independently, so one
        // object can hold the same member twice.
        static const char *const keys[] = {"code", "msg",         "data",     "msg_failed",     "msg_fail_reason",  "content",
                                           "text", "index",       "finished", "\\u0063ode",     "msg\\u005ffailed", "co\\u0064e",
                                           "cod",  "msg_failed ", "Code",     "\\u00e9t\\u00e9"};
        return std::string("\"") + keys[pick(int(std::size(keys)))] + "\"";
    }

    std::string string()
    {
        static const char *const pieces[] = {"plain words",
                                             "code",
                                             "msg_failed",
                                             "\\n",
                                             "\\\"",
                                             "\\\\",
                                             "\\/",
                                             "\\u0041",
                                             "\\u00e9",
                                             "\\ud83d\\ude00",
                                             "\\ud800",
                                             "\xe4\xbd\xa0\xe5\xa5\xbd",
                                             "\xf0\x9f\x98\x80",
                                             "\xe6",
                                             "caf\xe9",
                                             "\xed\xa0\x80",
                                             "\\t\\r\\b\\f",
                                             " "};
        std::string s = "\"";
        for (int n = int(pick(4)); n >= 0; --n)
            s += pieces[pick(int(std::size(pieces)))];
        return s + "\"";
    }

    std::string number()
    {
        static const char *const numbers[] = {"0",           "1",
                                              "-3",          "50016",
                                              "0.5",         "1e3",
                                              "1e400",       "-0",
                                              "2147483647",  "2147483648",
                                              "-2147483649", "9007199254740993",
                                              "1.5e-7",      "12345678901234567890"};
        return numbers[pick(int(std::size(numbers)))];
    }

    std::string value(int depth)
    {
        // From depth 3 on, the object and array cases are out of reach, which is what ends the
        // recursion between value() and object().
        switch (pick(depth >= 3 ? 6 : 8)) {
        case 0:
        case 1:
            return string();
        case 2:
            return number();
        case 3:
            return pick(2) ? "true" : "false";
        case 4:
            return "null";
        case 5:
            // Neither the quoted word nor 1 is a JSON boolean, so as msg_failed both must read as
            // false.
            return pick(2) ? "\"true\"" : "1";
        case 6:
            return object(depth + 1);
        default: {
            std::string a = "[";
            for (int n = int(pick(3)); n > 0; --n)
                a += value(depth + 1) + (n > 1 ? "," : "");
            return a + "]";
        }
        }
    }

    std::string object(int depth)
    {
        std::string o = "{" + space();
        const int members = int(pick(6));
        for (int i = 0; i < members; ++i) {
            if (i > 0)
                o += "," + space();
            o += key() + space() + ":" + space() + value(depth);
        }
        // A payload the service marked failed, now and then.
        if (depth <= 1 && pick(5) == 0)
            o += std::string(members > 0 ? "," : "") + "\"msg_failed\":" + (pick(3) ? "true" : value(depth));
        return o + space() + "}";
    }

    std::string envelope()
    {
        // Three entries are a plain 0, and "0", "abc", null, 0.4 and [] also read as 0 through
        // codeText, so 8 of the 14 codes mean success.
        static const char *const codes[] = {"0",         "0",       "0",    "1",    "50016", "-3",  "\"0\"",
                                            "\"50101\"", "\"abc\"", "true", "null", "1e12",  "0.4", "[]"};
        std::string e = "{\"code\":" + std::string(codes[pick(int(std::size(codes)))]);
        if (pick(2))
            e += ",\"msg\":" + string();
        if (pick(4) == 0)
            e += ",\"msg_fail_reason\":" + string();
        if (pick(8) != 0)
            e += ",\"data\":" + (pick(6) == 0 ? value(1) : object(1));
        // A payload given twice (the last one counts), or under a name spelt with an escape.
        if (pick(8) == 0)
            e += std::string(pick(2) ? ",\"data\":" : ",\"d\\u0061ta\":") + object(1);
        return e + "}";
    }

    std::string brokenText()
    {
        switch (pick(6)) {
        case 0:
            return "";
        case 1: {
            const std::string o = envelope();
            // The length is at most one short of the whole, so the closing brace is always lost.
            return o.substr(0, pick(int(o.size())));
        }
        case 2:
            return "\xff\xfe{\"code\":0}";
        case 3:
            return "[" + object(1) + "]";
        case 4:
            return std::string(200, '[');
        default: {
            std::string bytes;
            for (int n = int(pick(40)); n > 0; --n)
                bytes += char(pick(256));
            return bytes;
        }
        }
    }

    QRandomGenerator m_random;
};

/// An object's JSON text as a Qt reader writes it back: the same for two texts of the same
/// value, whatever their spacing, member order, escapes or number spellings.
QByteArray canonical(const std::string &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    // An empty array marks text that is not an object. The object {} still gives two characters,
    // so the two cases stay apart.
    return doc.isObject() ? doc.toJson(QJsonDocument::Compact) : QByteArray();
}

/// Equal, or differing only in how the same JSON object is spelt in "data".
bool sameResult(const StringMap &expected, const StringMap &actual, bool *respelt)
{
    *respelt = false;
    if (expected == actual)
        return true;
    StringMap a = actual, e = expected;
    if (!a.count("data") || !e.count("data"))
        return false;
    const std::string ad = a["data"], ed = e["data"];
    a.erase("data");
    e.erase("data");
    if (a != e)
        return false;
    *respelt = true;
    // Two unreadable texts both give an empty canonical form, and the isEmpty test keeps them from
    // passing as equal.
    return !canonical(ad).isEmpty() && canonical(ad) == canonical(ed);
}

QString show(const StringMap &m)
{
    QString s;
    for (const auto &entry : m)
        s += QStringLiteral("  %1 = %2\n")
                 .arg(QString::fromStdString(entry.first), QString::fromUtf8(entry.second.data(), int(entry.second.size())));
    return s;
}

} // namespace

class NormalizeEquivalenceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sameAsParsingEveryData_data();
    void sameAsParsingEveryData();
    void piecesThatAreNotParsed_data();
    void piecesThatAreNotParsed();
};

void NormalizeEquivalenceTest::sameAsParsingEveryData_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u, 20261224u})
        QTest::addRow("seed %u", seed) << seed;
}

void NormalizeEquivalenceTest::sameAsParsingEveryData()
{
    QFETCH(quint32, seed);
    TextMaker maker(seed);
    int envelopes = 0, failed = 0, skipped = 0, respelt = 0;
    for (int i = 0; i < 1500; ++i) {
        const StringMap input = maker.map();
        const int state = maker.state();
        const StringMap expected = reference::normalizeResultMap(input, state);
        const StringMap actual = ToviClientUtil::normalizeResultMap(input, state);
        bool respeltHere = false;
        // QFAIL leaves the function, so the counters below see just the maps that agreed, and
        // their at() calls find entries the reference creates for every map. The three shown maps
        // go into one arg call, so a %5 inside random data is not taken for a placeholder.
        if (!sameResult(expected, actual, &respeltHere))
            QFAIL(qPrintable(QStringLiteral("map %1 of seed %2, state %3:\n%4differs: expected\n%5got\n%6")
                                 .arg(i)
                                 .arg(seed)
                                 .arg(state)
                                 .arg(show(input), show(expected), show(actual))));
        respelt += respeltHere ? 1 : 0;
        envelopes += (input.count("data") && actual.at("data") != input.at("data")) ? 1 : 0;
        // No code in the generator's tables is 500, so this value points to the failure flag.
        failed += actual.at("error_code") == "500" ? 1 : 0;
        skipped += input.count("data") && input.at("data").find("code") == std::string::npos &&
                input.at("data").find("msg_failed") == std::string::npos && input.at("data").find("\\u") == std::string::npos
            ? 1
            : 0;
    }
    // The maps must reach every branch, or the comparison proves little.
    QVERIFY2(envelopes > 50, qPrintable(QString::number(envelopes)));
    QVERIFY2(failed > 10, qPrintable(QString::number(failed)));
    QVERIFY2(skipped > 50, qPrintable(QString::number(skipped)));
    // Payloads spelt otherwise than Qt writes them (spacing, order, escapes) are among them.
    QVERIFY2(respelt > 10, qPrintable(QString::number(respelt)));
}

void NormalizeEquivalenceTest::piecesThatAreNotParsed_data()
{
    QTest::addColumn<std::string>("data");
    QTest::addColumn<int>("state");

    QTest::addRow("a streamed piece") << std::string(R"({"index":3,"content":"The figures rise.\n","finished":false})") << 0;
    // A plain search for "code" misses this envelope, yet the result must be error_code "7",
    // message "x" and data {"a":1}.
    QTest::addRow("code spelt with an escape") << std::string(R"({"\u0063ode":7,"msg":"x","data":{"a":1}})") << 0;
    QTest::addRow("msg_failed spelt with an escape") << std::string(R"({"msg\u005ffailed":true,"msg_fail_reason":"busy"})") << 0;
    // State 2 must give 400 and keep the envelope whole, so 50016 does not surface.
    QTest::addRow("an envelope under a failed state") << std::string(R"({"code":50016,"msg":"long","data":{"a":1}})") << 2;
    QTest::addRow("a failure flag under a failed state") << std::string(R"({"msg_failed":true})") << 1;
    QTest::addRow("spaces around an envelope") << std::string(" {\n \"code\" : 0 , \"data\" : { \"b\" : [1, 2] } } ") << 0;
}

// Named cases for the ways a member's name can hide in the text.
void NormalizeEquivalenceTest::piecesThatAreNotParsed()
{
    QFETCH(std::string, data);
    QFETCH(int, state);
    const StringMap input{{"data", data}, {"taskId", "t1"}};
    bool respelt = false;
    // The respelt flag is ignored here, since a payload with another spelling of the same value is
    // acceptable.
    QVERIFY(sameResult(reference::normalizeResultMap(input, state), ToviClientUtil::normalizeResultMap(input, state), &respelt));
}

TOVI_TEST_MAIN(NormalizeEquivalenceTest)
#include "normalizeequivalencetest.moc"
