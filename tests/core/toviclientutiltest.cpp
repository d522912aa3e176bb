// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviclientutil.h"

#include "tovitestmain.h"

#include <QRandomGenerator>
#include <QTest>

#include <iterator>

using StringMap = ToviClientUtil::StringMap;
// The data tables store whole maps as cells, so the map type must be declared to Qt before
// addColumn and QFETCH use it.
Q_DECLARE_METATYPE(StringMap)

class ToviClientUtilTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs slots by name: the one ending in _data fills a table, then its partner runs
    // once for each row. Renaming one of a pair without the other breaks that link.
    void normalizeResultMap_data();
    void normalizeResultMap();
    void normalizeHugeData();
    void normalizeDeeplyNestedData_data();
    void normalizeDeeplyNestedData();
    void normalizeArbitraryBytes();
    void makeClientErrorResult_data();
    void makeClientErrorResult();
    // The final result of a call the library ends itself, as the manager and the session manager
    // make it: the same shape as above, from the task identifier alone.
    void clientFailure_data() { makeClientErrorResult_data(); }
    void clientFailure();
};

// Each expected map is complete, because the test compares whole maps. In these rows "data",
// "error_code" and "error_message" are present even when empty, while "msg_finished" is added only
// when there is an error code.
void ToviClientUtilTest::normalizeResultMap_data()
{
    QTest::addColumn<StringMap>("input");
    QTest::addColumn<int>("state");
    QTest::addColumn<StringMap>("expected");

    QTest::addRow("pushed message, data not JSON")
        << StringMap{{"data", "plain words"}, {"taskId", "t1"}} << 0
        << StringMap{{"data", "plain words"}, {"taskId", "t1"}, {"error_code", ""}, {"error_message", ""}};
    // The flag and its reason come from different levels: "msg_failed" is read from the inner
    // payload, "msg_fail_reason" from the envelope around it. Code 0 sets no error of its own,
    // which leaves room for the 500.
    QTest::addRow("envelope with code 0 and a failed inner payload")
        << StringMap{{"data", R"({"code":0,"msg_fail_reason":"busy","data":{"msg_failed":true,"text":"x"}})"}} << 0
        << StringMap{
               {"data", R"({"msg_failed":true,"text":"x"})"}, {"error_code", "500"}, {"error_message", "busy"}, {"msg_finished", "true"}};
    // A service error does not stop the unwrapping: "data" still becomes the inner object while
    // the code and "msg" move to the error entries.
    QTest::addRow("envelope with a service code")
        << StringMap{{"data", R"({"code":50016,"msg":"too long","data":{"a":1}})"}} << 0
        << StringMap{{"data", R"({"a":1})"}, {"error_code", "50016"}, {"error_message", "too long"}, {"msg_finished", "true"}};
    // A state other than 0 is decided before the envelope is looked at, so code 7 is ignored and
    // the text is not unwrapped. State 2 has no name of its own here, though makeClientErrorResult
    // gives it one.
    QTest::addRow("client state keeps data untouched")
        << StringMap{{"data", R"({"code":7})"}} << 2
        << StringMap{{"data", R"({"code":7})"}, {"error_code", "400"}, {"error_message", "Unknown Error"}, {"msg_finished", "true"}};
    QTest::addRow("state 3 names the invalid parameters")
        << StringMap{} << 3
        << StringMap{{"data", ""}, {"error_code", "400"}, {"error_message", "FailedOnInvalidParameters"}, {"msg_finished", "true"}};
    // Text that does not parse goes back byte for byte. U+FFFD must not appear in it, unlike in
    // strings taken out of a parsed envelope.
    QTest::addRow("invalid UTF-8 in data") << StringMap{{"data", "\xff\xfe{\"code\":"}} << 0
                                           << StringMap{{"data", "\xff\xfe{\"code\":"}, {"error_code", ""}, {"error_message", ""}};
    // Text that is not UTF-8 is read as decoded, each bad byte U+FFFD (EF BF BD).
    QTest::addRow("invalid UTF-8 inside an envelope's string")
        << StringMap{{"data", "{\"code\":50016,\"msg\":\"\xc3\x28\"}"}} << 0
        << StringMap{{"data", "{}"}, {"error_code", "50016"}, {"error_message", "\xef\xbf\xbd("}, {"msg_finished", "true"}};
    // E4 B8 AD is one whole character, and E6 opens another that the closing quote cuts short.
    // Only the stray byte is replaced, so the message keeps its first character. With no payload
    // in the envelope, "data" becomes an empty object.
    QTest::addRow("envelope message cut in the middle of a character")
        << StringMap{{"data", "{\"code\":50016,\"msg\":\"\xe4\xb8\xad\xe6\"}"}, {"taskId", "t"}} << 0
        << StringMap{{"data", "{}"},
                     {"taskId", "t"},
                     {"error_code", "50016"},
                     {"error_message", "\xe4\xb8\xad\xef\xbf\xbd"},
                     {"msg_finished", "true"}};
    // The bare E9 byte must come out as EF BF BD even when the payload is taken from the text as
    // it stands, so the result is valid UTF-8.
    QTest::addRow("envelope payload in another encoding, cut from the text")
        << StringMap{{"data", "{\"code\":0,\"data\":{\"text\":\"caf\xe9\"}}"}} << 0
        << StringMap{{"data", "{\"text\":\"caf\xef\xbf\xbd\"}"}, {"error_code", ""}, {"error_message", ""}};
    // Here the member name is spelt with an escape, so a plain search for "data" does not find it.
    // The result must equal that of the row above.
    QTest::addRow("envelope payload in another encoding, written out")
        << StringMap{{"data", "{\"code\":0,\"d\\u0061ta\":{\"text\":\"caf\xe9\"}}"}} << 0
        << StringMap{{"data", "{\"text\":\"caf\xef\xbf\xbd\"}"}, {"error_code", ""}, {"error_message", ""}};
    // Without an envelope "data" stays as it came, bad byte included. Only the reason copied into
    // "error_message" is decoded, so the same byte appears there as U+FFFD.
    QTest::addRow("failed message whose reason is not UTF-8")
        << StringMap{{"data", "{\"msg_failed\":true,\"msg_fail_reason\":\"\xe6\"}"}} << 0
        << StringMap{{"data", "{\"msg_failed\":true,\"msg_fail_reason\":\"\xe6\"}"},
                     {"error_code", "500"},
                     {"error_message", "\xef\xbf\xbd"},
                     {"msg_finished", "true"}};
    QTest::addRow("missing data gets an empty entry")
        << StringMap{{"taskId", "t"}} << 0 << StringMap{{"taskId", "t"}, {"data", ""}, {"error_code", ""}, {"error_message", ""}};
    // The "ok" message is dropped: "msg" reaches "error_message" only with a code other than 0.
    QTest::addRow("envelope with code 0 unwraps the payload")
        << StringMap{{"data", R"({"code":0,"msg":"ok","data":{"text":"hi"}})"}, {"taskId", "t"}} << 0
        << StringMap{{"data", R"({"text":"hi"})"}, {"taskId", "t"}, {"error_code", ""}, {"error_message", ""}};
    // A payload that is not an object counts as an empty one, so the string "words" is lost and
    // "data" reads {}.
    QTest::addRow("envelope whose data is not an object")
        << StringMap{{"data", R"({"code":0,"data":"words"})"}} << 0 << StringMap{{"data", "{}"}, {"error_code", ""}, {"error_message", ""}};
    QTest::addRow("envelope code as a string") << StringMap{{"data", R"({"code":"403000003","msg":"banned"})"}} << 0
                                               << StringMap{{"data", "{}"},
                                                            {"error_code", "403000003"},
                                                            {"error_message", "banned"},
                                                            {"msg_finished", "true"}};
    // 4294967296 is 2 to the power 32, so its low 32 bits are all zero. Cutting it down to an int
    // could turn this error into code 0, a success.
    QTest::addRow("envelope code beyond int keeps its value")
        << StringMap{{"data", R"({"code":4294967296,"msg":"odd"})"}} << 0
        << StringMap{{"data", "{}"}, {"error_code", "4294967296"}, {"error_message", "odd"}, {"msg_finished", "true"}};
    // The test for an error is "not 0" rather than "above 0", so negative codes count too.
    QTest::addRow("negative envelope code") << StringMap{{"data", R"({"code":-1,"msg":"neg"})"}} << 0
                                            << StringMap{{"data", "{}"},
                                                         {"error_code", "-1"},
                                                         {"error_message", "neg"},
                                                         {"msg_finished", "true"}};
    // "msg_failed" is considered only while the error code is still empty. The envelope has
    // already set 42901, so neither 500 nor the reason "r" is used.
    QTest::addRow("service code wins over msg_failed")
        << StringMap{{"data", R"({"code":42901,"msg":"queue","msg_fail_reason":"r","data":{"msg_failed":true}})"}} << 0
        << StringMap{{"data", R"({"msg_failed":true})"}, {"error_code", "42901"}, {"error_message", "queue"}, {"msg_finished", "true"}};
    QTest::addRow("msg_failed without an envelope") << StringMap{{"data", R"({"msg_failed":true,"msg_fail_reason":"overloaded"})"}} << 0
                                                    << StringMap{{"data", R"({"msg_failed":true,"msg_fail_reason":"overloaded"})"},
                                                                 {"error_code", "500"},
                                                                 {"error_message", "overloaded"},
                                                                 {"msg_finished", "true"}};
    // State 5 fills in 400 first, so the failure flag cannot change it to 500 or supply its
    // reason.
    QTest::addRow("client state ignores msg_failed") << StringMap{{"data", R"({"msg_failed":true,"msg_fail_reason":"x"})"}} << 5
                                                     << StringMap{{"data", R"({"msg_failed":true,"msg_fail_reason":"x"})"},
                                                                  {"error_code", "400"},
                                                                  {"error_message", "FailedOnJsonException"},
                                                                  {"msg_finished", "true"}};
    // An error code that arrives with the map is kept along with its message, even in state 0, and
    // is enough to add "msg_finished".
    QTest::addRow("an error code already present ends the task")
        << StringMap{{"data", "x"}, {"error_code", "123"}, {"error_message", "m"}} << 0
        << StringMap{{"data", "x"}, {"error_code", "123"}, {"error_message", "m"}, {"msg_finished", "true"}};
    // With no error, an existing "msg_finished" of "false" is left alone rather than raised to
    // "true".
    QTest::addRow("other keys pass through")
        << StringMap{{"data", "{}"}, {"session_id", "s1"}, {"msg_finished", "false"}} << 0
        << StringMap{{"data", "{}"}, {"session_id", "s1"}, {"msg_finished", "false"}, {"error_code", ""}, {"error_message", ""}};

    // Entry 0 belongs to state 1. These names differ from those in makeClientErrorResult_data:
    // states 3 to 6 are named here but unknown there, while 2, 7 and 8 are the other way round.
    const char *serverNames[] = {"FailedOnIpcUnconnected", "Unknown Error",         "FailedOnInvalidParameters",
                                 "FailedOnInvalidAction",  "FailedOnJsonException", "FailedOnMethodNoFound",
                                 "Unknown Error",          "Unknown Error",         "Unknown Error"};
    // States 1 to 9 read entries 0 to 8, so the loop bound and the array length must change
    // together.
    for (int state = 1; state <= 9; ++state) {
        QTest::addRow("state %d", state) << StringMap{{"data", "d"}} << state
                                         << StringMap{{"data", "d"},
                                                      {"error_code", "400"},
                                                      {"error_message", serverNames[state - 1]},
                                                      {"msg_finished", "true"}};
    }
    // A negative state is a failure like any other, and its sign is not dropped: -3 does not get
    // the name of state 3.
    QTest::addRow("negative state") << StringMap{} << -3
                                    << StringMap{{"data", ""},
                                                 {"error_code", "400"},
                                                 {"error_message", "Unknown Error"},
                                                 {"msg_finished", "true"}};
}

void ToviClientUtilTest::normalizeHugeData()
{
    // A large streamed answer inside an envelope: 8 MB of text, unwrapped once.
    const std::string text(8 * 1024 * 1024, 'x');
    const std::string data = R"({"code":0,"data":{"text":")" + text + R"("}})";
    const StringMap out = ToviClientUtil::normalizeResultMap(StringMap{{"data", data}}, 0);
    // The 11 extra characters are the nine of {"text":" before the text and the two of "} after
    // it. An exact size shows that nothing was cut off or escaped anew.
    QCOMPARE(out.at("data").size(), text.size() + 11);
    QCOMPARE(out.at("data").substr(0, 9), std::string("{\"text\":\""));
    QCOMPARE(out.at("error_code"), std::string());
    // Success alone does not end the task, so the key must be absent, not merely "false".
    QCOMPARE(out.count("msg_finished"), size_t(0));

    // The same size, not JSON: passed on untouched.
    const StringMap raw = ToviClientUtil::normalizeResultMap(StringMap{{"data", text}}, 0);
    // QVERIFY reports only the expression when it fails, so 8 MB of text does not end up in the
    // log.
    QVERIFY(raw.at("data") == text);
}

// The depth counts the objects nested inside the payload; the envelope adds one more level. The
// parser's limit must lie between the first two rows for both to hold.
void ToviClientUtilTest::normalizeDeeplyNestedData_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("parsed");
    QTest::addRow("moderate") << 200 << true;
    QTest::addRow("beyond the parser's limit") << 5000 << false;
    QTest::addRow("very deep") << 200000 << false;
}

void ToviClientUtilTest::normalizeDeeplyNestedData()
{
    // Depth 2 builds {"a":{"a":1}}. Each level costs six characters, so the deepest row makes a
    // payload of 1,200,001 bytes.
    QFETCH(int, depth);
    QFETCH(bool, parsed);
    std::string nested;
    for (int i = 0; i < depth; ++i)
        nested += R"({"a":)";
    nested += "1";
    nested += std::string(size_t(depth), '}');
    const std::string data = R"({"code":0,"data":)" + nested + "}";
    const StringMap out = ToviClientUtil::normalizeResultMap(StringMap{{"data", data}}, 0);
    // Nesting too deep to parse is not reported as an error: the code stays empty and the caller
    // gets the text back, envelope and all.
    QCOMPARE(out.at("error_code"), std::string());
    if (parsed)
        QVERIFY(out.at("data") == nested);
    else
        QVERIFY(out.at("data") == data); // not an object the parser accepts: left as it came

    // Unbalanced brackets of the same depth.
    const StringMap open = ToviClientUtil::normalizeResultMap(StringMap{{"data", std::string(size_t(depth), '[')}}, 0);
    // Brackets that are never closed do not parse at any depth, so even the moderate row must
    // return all of them.
    QCOMPARE(open.at("data").size(), size_t(depth));
}

// Every byte value, in short and long random runs, gives the error shape and never fails.
void ToviClientUtilTest::normalizeArbitraryBytes()
{
    // The fixed seed gives the same inputs on every run, so a failing round can be repeated.
    QRandomGenerator rng(20261223);
    // Purely random bytes would hardly ever resemble an envelope. These pieces add member names,
    // cut UTF-8 sequences, half an escape and a number too large for a double, so that some inputs
    // get further into the parser.
    const std::string fragments[] = {R"({"code":)", R"("msg":")", R"("data":{)", R"("msg_failed":true)", "}",   "{",       "\"", ",",
                                     "\xff",        "\xc3",       "\xe2\x82",    "\xf0\x9f\x98\x80",     "\\u", "\\ud800", "0",  "-",
                                     "1e999",       "null"};
    for (int round = 0; round < 2000; ++round) {
        std::string data;
        // The upper bound is exclusive, so an input has 1 to 23 pieces, each with an even chance
        // of being a fragment or a single byte.
        const int pieces = int(rng.bounded(1, 24));
        for (int i = 0; i < pieces; ++i) {
            if (rng.bounded(2) == 0)
                data += fragments[rng.bounded(int(std::size(fragments)))];
            else
                data += char(rng.bounded(256));
        }
        const StringMap out = ToviClientUtil::normalizeResultMap(StringMap{{"data", data}, {"taskId", "t"}}, 0);
        // These entries must exist whatever the text was, since callers may read them with at(),
        // which throws on a missing key.
        QVERIFY(out.count("error_code") && out.count("error_message") && out.count("data"));
        QCOMPARE(out.at("taskId"), std::string("t"));
        // The check runs one way only: an error code requires "msg_finished", but an empty code is
        // not checked further.
        if (!out.at("error_code").empty())
            QCOMPARE(out.at("msg_finished"), std::string("true"));
    }
}

// Both makeClientErrorResult and clientFailure run over this table, so a changed row changes what
// is expected of both.
void ToviClientUtilTest::makeClientErrorResult_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    // State 0 gives an empty code and message, yet both tests still expect "msg_finished" to be
    // "true".
    QTest::addRow("normal") << 0 << ""
                            << "";
    QTest::addRow("unconnected") << 1 << "400"
                                 << "FailedOnIpcUnconnected";
    QTest::addRow("disconnected") << 2 << "400"
                                  << "FailedOnIpcDisconnected";
    QTest::addRow("invalid parameters") << 3 << "400"
                                        << "Unknown Error";
    QTest::addRow("invalid action") << 4 << "400"
                                    << "Unknown Error";
    QTest::addRow("json exception") << 5 << "400"
                                    << "Unknown Error";
    QTest::addRow("method not found") << 6 << "400"
                                      << "Unknown Error";
    QTest::addRow("session uninitialised") << 7 << "400"
                                           << "FaileOnSessionUninit";
    QTest::addRow("session invalid") << 8 << "400"
                                     << "FailedOnSessionInvalid";
    QTest::addRow("unset") << 9 << "400"
                           << "Unknown Error";
    // 42 lies outside the states listed above and must still give a full error result, not an
    // empty message.
    QTest::addRow("out of range") << 42 << "400"
                                  << "Unknown Error";
}

// The input already carries an error, to show that the state alone decides the outcome. In state 0
// the old "999" must give way to an empty code, whereas normalizeResultMap keeps a code it is
// given.
void ToviClientUtilTest::makeClientErrorResult()
{
    QFETCH(int, state);
    QFETCH(QString, code);
    QFETCH(QString, message);
    tovi::ToviIpcResult in;
    in.state = state;
    in.resultMap.insert(QStringLiteral("taskId"), QStringLiteral("t-1"));
    in.resultMap.insert(QStringLiteral("error_code"), QStringLiteral("999"));
    in.resultMap.insert(QStringLiteral("error_message"), QStringLiteral("stale"));
    const tovi::ToviIpcResult out = ToviClientUtil::makeClientErrorResult(in);
    QCOMPARE(out.state, state);
    QCOMPARE(out.resultMap.value(QStringLiteral("taskId")).toString(), QStringLiteral("t-1"));
    QCOMPARE(out.resultMap.value(QStringLiteral("error_code")).toString(), code);
    QCOMPARE(out.resultMap.value(QStringLiteral("error_message")).toString(), message);
    QCOMPARE(out.resultMap.value(QStringLiteral("msg_finished")).toString(), QStringLiteral("true"));
    // The four entries are the ones checked above, so this catches any extra key.
    QCOMPARE(out.resultMap.size(), 4);
    QCOMPARE(in.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("stale")); // the input is left alone
}

// Starts from a bare task identifier instead of an existing result. Comparing the whole map also
// catches missing or additional keys.
void ToviClientUtilTest::clientFailure()
{
    QFETCH(int, state);
    QFETCH(QString, code);
    QFETCH(QString, message);
    const tovi::ToviIpcResult out = ToviClientUtil::clientFailure(QStringLiteral("t-1"), state);
    QCOMPARE(out.state, state);
    const QVariantMap expected{{QStringLiteral("taskId"), QStringLiteral("t-1")},
                               {QStringLiteral("error_code"), code},
                               {QStringLiteral("error_message"), message},
                               {QStringLiteral("msg_finished"), QStringLiteral("true")}};
    QCOMPARE(out.resultMap, expected);
}

// The table gives input and state, and the comparison covers every key and byte, so a new entry in
// the result means updating the rows.
void ToviClientUtilTest::normalizeResultMap()
{
    QFETCH(StringMap, input);
    QFETCH(int, state);
    QFETCH(StringMap, expected);
    QCOMPARE(ToviClientUtil::normalizeResultMap(input, state), expected);
}

// The test class is defined in a .cpp file, so the generated meta-object code has to be included
// after it, as the last line does.
TOVI_TEST_MAIN(ToviClientUtilTest)
#include "toviclientutiltest.moc"
