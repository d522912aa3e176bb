// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Scenario files as people write them: what a rule takes, and every fault named by its line
// and key, nothing taken from a file with one.

#include "scenariorules.h"
#include "chatcalls.h"

#include <QJsonDocument>
#include <QTest>

using namespace refserver;

namespace {

// Feeds small scenario files, match objects, calls and texts to the rule parser, the matcher, the
// channel lookup and the text splitter, and compares what comes back with expected values. Where a
// slot has a partner ending in _data, the partner fills a table and the slot fetches one row per
// run, so a new case is usually a new row. The match and channel tests build their Request with
// this helper, while the parser and splitter tests hand over raw bytes or text. The tests share no
// state, so they do not depend on their order.
Request call(const QString &action, const TextMap &args)
{
    return Request{action, args};
}

} // namespace

// Qt Test finds the tests through the meta-object: it runs the private slots in the order declared
// here and pairs a slot with the one named like it plus _data. The two names have to change
// together, or the test finds no rows to fetch.
class ScenarioRulesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aFaultIsNamedByLineAndKey_data();
    void aFaultIsNamedByLineAndKey();
    void rulesAsWritten();
    void whatAMatchTakes_data();
    void whatAMatchTakes();
    void channelOfACall_data();
    void channelOfACall();
    void piecesJoinToTheText_data();
    void piecesJoinToTheText();
};

// Lines are counted from 1 by the line breaks in the bytes. The messages are compared in full, so
// a change of wording in the parser, or a new key in one of its lists of known keys, has to be
// made in these rows too.
void ScenarioRulesTest::aFaultIsNamedByLineAndKey_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");
    QTest::addRow("not JSON") << QByteArray("[\n  {\"match\": {\"action\": \"a\"},\n   \"answer\": {}\n  \n]")
                              << QStringLiteral("line 5: not JSON: unterminated object");
    QTest::addRow("a key a rule does not know")
        << QByteArray("[\n  {\"match\": {\"action\": \"a\"},\n   \"anwser\": {}}\n]")
        << QStringLiteral("line 3, key \"anwser\": is not a key of a rule (name, match, after, times, answer)");
    QTest::addRow("a key of the second rule's match")
        << QByteArray("[\n {\"match\": {\"action\": \"a\"}, \"answer\": {}},\n {\"match\": {\"action\": \"b\",\n   \"argz\": {}},\n  "
                      "\"answer\": {}}\n]")
        << QStringLiteral("line 4, key \"argz\": is not a key of \"match\" (action, channel, args)");
    // This file uses the other outer form, an object with "rules" in place of a bare array. The
    // pattern has six characters, so offset 6 is its end, where the parenthesis is still open.
    QTest::addRow("a pattern that does not compile")
        << QByteArray("{\"rules\": [\n {\"match\": {\"args\": {\"data.content\":\n    {\"regex\": \"pivot(\"}}},\n  \"answer\": {}}]}")
        << QStringLiteral("line 3, key \"regex\": the pattern does not compile: missing closing parenthesis at offset 6");
    // Neither inner key is wrong by itself, so the error names the argument "q" that holds both.
    QTest::addRow("contains and regex together")
        << QByteArray("[{\"match\": {\"args\": {\"q\": {\"contains\": \"a\", \"regex\": \"b\"}}}, \"answer\": {}}]")
        << QStringLiteral("line 1, key \"q\": takes either \"contains\" or \"regex\", alone");
    QTest::addRow("an unknown key of an answer")
        << QByteArray("[{\"match\": {},\n  \"answer\": {\"text\": \"x\",\n     \"peices\": 5}}]")
        << QStringLiteral("line 3, key \"peices\": is not a key of an answer (text, pieces, delay_ms, error_code, msg, fault)");
    QTest::addRow("a text with an error code")
        << QByteArray("[{\"match\": {}, \"answer\": {\"error_code\": 50016, \"text\": \"x\"}}]")
        << QStringLiteral("line 1, key \"text\": does not go with the other keys of this answer (here: error_code, msg, delay_ms)");
    QTest::addRow("an unknown fault") << QByteArray("[{\"match\": {}, \"answer\": {\"fault\": \"explode\"}}]")
                                      << QStringLiteral("line 1, key \"fault\": wants \"drop\", \"exception\", \"stall\", \"garbage\" or "
                                                        "{\"close_after\": N}");
    // The fault is known but its number is not one, so the inner key is named here, while an
    // unknown fault is reported under "fault" itself.
    QTest::addRow("close_after of no number") << QByteArray("[{\"match\": {}, \"answer\": {\"fault\": {\"close_after\": \"two\"}}}]")
                                              << QStringLiteral("line 1, key \"close_after\": wants a whole number from 0 to 1000");
    // A text has to go out in at least one piece, so the range starts at 1, unlike "close_after"
    // and "after", which accept 0.
    QTest::addRow("no pieces") << QByteArray("[{\"match\": {}, \"answer\": {\"pieces\": 0}}]")
                               << QStringLiteral("line 1, key \"pieces\": wants a whole number from 1 to 1000");
    QTest::addRow("after of a fraction") << QByteArray("[{\"match\": {}, \"after\": 1.5, \"answer\": {}}]")
                                         << QStringLiteral("line 1, key \"after\": wants a whole number from 0 to 2147483647");
    // An error code of 0 is refused, so an answer with this key stands for a real error.
    QTest::addRow("error code 0") << QByteArray("[{\"match\": {}, \"answer\": {\"error_code\": 0}}]")
                                  << QStringLiteral("line 1, key \"error_code\": wants a whole number from 1 to 2147483647");
    QTest::addRow("an unknown channel") << QByteArray("[{\"match\": {\"channel\": \"chat\"}, \"answer\": {}}]")
                                        << QStringLiteral("line 1, key \"channel\": wants one of request, session, history, instruction");
    QTest::addRow("a rule without an answer") << QByteArray("[\n\n  {\"match\": {}}]")
                                              << QStringLiteral("line 3: the rule has no \"answer\"");
    QTest::addRow("a rule that is no object") << QByteArray("[{\"match\": {}, \"answer\": {}},\n 7]")
                                              << QStringLiteral("line 2: a rule is an object with \"match\" and \"answer\"");
    QTest::addRow("a key of the file") << QByteArray("{\"rules\": [],\n \"mappings\": []}")
                                       << QStringLiteral("line 2, key \"mappings\": is not a key of a scenario file (rules)");
    QTest::addRow("an escaped key") << QByteArray("[{\"match\": {},\n \"\\u0061nswer\": {}, \"x\\\"y\": 1}]")
                                    << QStringLiteral("line 2, key \"x\"y\": is not a key of a rule (name, match, after, times, answer)");
}

void ScenarioRulesTest::aFaultIsNamedByLineAndKey()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    // Starts with one rule so that a parser that cleared or filled the list before it met the
    // fault would show up in the size check below.
    std::vector<ScenarioRule> rules(1);
    QString got;
    QVERIFY(!parseScenarioRules(file, &rules, &got));
    QCOMPARE(got, error);
    QCOMPARE(rules.size(), size_t(1)); // untouched
}

void ScenarioRulesTest::rulesAsWritten()
{
    const QByteArray file = R"([
  {"name": "third fails", "match": {"action": "send_completion_msg"}, "after": 2, "times": 1,
   "answer": {"error_code": "50016", "msg": "too many pages", "delay_ms": 30}},
  {"match": {"action": "*", "channel": "session"},
   "answer": {"text": "this text in five pieces", "pieces": 5, "delay_ms": 200}},
  {"match": {}, "answer": {"fault": {"close_after": 2}, "pieces": 4}},
  {"match": {}, "answer": {"fault": "exception", "msg": "boom"}}
])";
    std::vector<ScenarioRule> rules;
    QString error;
    QVERIFY2(parseScenarioRules(file, &rules, &error), qPrintable(error));
    // QCOMPARE leaves the function when it fails, so the indexing below is reached with four rules
    // present.
    QCOMPARE(rules.size(), size_t(4));
    QCOMPARE(rules[0].name, QStringLiteral("third fails"));
    QCOMPARE(rules[0].line, 2);
    QCOMPARE(rules[0].after, 2);
    QCOMPARE(rules[0].times, 1);
    QCOMPARE(rules[0].answer.kind, ScenarioAnswer::Error);
    // The file has this code as the text "50016"; a number written as text is taken as a number.
    QCOMPARE(rules[0].answer.errorCode, 50016);
    QCOMPARE(rules[0].answer.msg, QStringLiteral("too many pages"));
    QCOMPARE(rules[0].answer.delayMs, 30);
    QCOMPARE(rules[1].line, 4);
    // A rule without "times" reads as -1, which keeps "not given" apart from a count written in
    // the file.
    QCOMPARE(rules[1].times, -1);
    QCOMPARE(rules[1].answer.kind, ScenarioAnswer::Text);
    QCOMPARE(rules[1].answer.text, QStringLiteral("this text in five pieces"));
    QCOMPARE(rules[1].answer.pieces, 5);
    QCOMPARE(rules[1].answer.delayMs, 200);
    QCOMPARE(rules[2].answer.kind, ScenarioAnswer::Fault);
    QCOMPARE(rules[2].answer.fault, ScenarioAnswer::CloseAfter);
    QCOMPARE(rules[2].answer.closeAfter, 2);
    // Pieces may accompany this fault: the answer keeps both the 4 pieces and the 2 after which it
    // closes.
    QCOMPARE(rules[2].answer.pieces, 4);
    QCOMPARE(rules[3].answer.fault, ScenarioAnswer::Exception);
    QCOMPARE(rules[3].answer.msg, QStringLiteral("boom"));
}

void ScenarioRulesTest::whatAMatchTakes_data()
{
    QTest::addColumn<QByteArray>("match");
    QTest::addColumn<QString>("action");
    QTest::addColumn<TextMap>("args");
    QTest::addColumn<bool>("taken");
    // The values are texts, as in a call. "data" and "ext" hold JSON inside their text, so a
    // dotted key such as data.content has to be looked up in the parsed value, while "count" is
    // plain text.
    const TextMap chat{{QStringLiteral("data"), QStringLiteral(R"({"content":"what is a Pivot table","chat_sess_id":"s1","n":5})")},
                       {QStringLiteral("ext"), QStringLiteral(R"({"enable_v5":true,"session_info":{"session_id":"v5s"}})")},
                       {QStringLiteral("question"), QStringLiteral("hi")},
                       {QStringLiteral("count"), QStringLiteral("5")}};
    QTest::addRow("any call") << QByteArray("{}") << "ask" << chat << true;
    QTest::addRow("the action") << QByteArray(R"({"action": "ask"})") << "ask" << chat << true;
    QTest::addRow("another action") << QByteArray(R"({"action": "ask"})") << "Ask" << chat << false;
    QTest::addRow("any action") << QByteArray(R"({"action": "*"})") << "tell" << chat << true;
    QTest::addRow("an exact argument") << QByteArray(R"({"args": {"question": "hi"}})") << "ask" << chat << true;
    QTest::addRow("an exact argument that differs") << QByteArray(R"({"args": {"question": "h"}})") << "ask" << chat << false;
    QTest::addRow("an argument that is missing") << QByteArray(R"({"args": {"prompt": "hi"}})") << "ask" << chat << false;
    // A plain argument is text, so the number 5 in the rule is compared as "5". Inside "data" the
    // JSON type counts: 5 matches the member n, and "5" does not.
    QTest::addRow("a number matches its text") << QByteArray(R"({"args": {"count": 5}})") << "ask" << chat << true;
    QTest::addRow("contains") << QByteArray(R"({"args": {"data.content": {"contains": "Pivot"}}})") << "ask" << chat << true;
    QTest::addRow("contains is exact in case") << QByteArray(R"({"args": {"data.content": {"contains": "pivot"}}})") << "ask" << chat
                                               << false;
    QTest::addRow("a regex is searched") << QByteArray(R"({"args": {"data.content": {"regex": "(?i)pivot"}}})") << "ask" << chat << true;
    // The text begins with "what" and the word is spelled "Pivot", so the anchor and the letter
    // case each rule this pattern out.
    QTest::addRow("an anchored regex") << QByteArray(R"({"args": {"data.content": {"regex": "^pivot"}}})") << "ask" << chat << false;
    QTest::addRow("a member of data") << QByteArray(R"({"args": {"data.chat_sess_id": "s1"}})") << "ask" << chat << true;
    QTest::addRow("a number member of data") << QByteArray(R"({"args": {"data.n": 5}})") << "ask" << chat << true;
    QTest::addRow("a number member is not its text") << QByteArray(R"({"args": {"data.n": "5"}})") << "ask" << chat << false;
    QTest::addRow("a boolean of ext") << QByteArray(R"({"args": {"ext.enable_v5": true}})") << "ask" << chat << true;
    QTest::addRow("a member two levels in") << QByteArray(R"({"args": {"ext.session_info.session_id": {"regex": "^v5"}}})") << "ask" << chat
                                            << true;
    // data.content is a string and has no members. Going further into it is a plain mismatch, not
    // a fault in the rule.
    QTest::addRow("a member that is missing") << QByteArray(R"({"args": {"data.content.more": "x"}})") << "ask" << chat << false;
    QTest::addRow("every member must hold") << QByteArray(R"({"args": {"question": "hi", "data.chat_sess_id": "s2"}})") << "ask" << chat
                                            << false;
    // The ext of this call has enable_v5 set, which puts it on the session channel whatever its
    // action is. Without that ext this row would rest on the action name alone.
    QTest::addRow("the channel") << QByteArray(R"({"channel": "session"})") << "ask" << chat << true;
    QTest::addRow("another channel") << QByteArray(R"({"channel": "request"})") << "ask" << chat << false;
}

void ScenarioRulesTest::whatAMatchTakes()
{
    QFETCH(QByteArray, match);
    QFETCH(QString, action);
    QFETCH(TextMap, args);
    QFETCH(bool, taken);
    JsonFault fault;
    // A row whose JSON does not parse would turn into an empty object here, and an empty match
    // takes any call, so the rows have to be well formed.
    const CallMatcher matcher = CallMatcher::fromJson(QJsonDocument::fromJson(match).object(), &fault);
    QVERIFY2(matcher.isValid(), qPrintable(fault.message));
    QCOMPARE(matcher.matches(call(action, args)), taken);
}

void ScenarioRulesTest::channelOfACall_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<TextMap>("args");
    QTest::addColumn<QString>("channel");
    QTest::addRow("a chat question") << "send_completion_msg" << TextMap{} << "session";
    // The channel lookup ignores letter case in the action, whereas "action" in a match compares
    // it exactly, as the row with "Ask" shows.
    QTest::addRow("a session action in capitals") << "CLOSE_SESSION" << TextMap{} << "session";
    QTest::addRow("any action of the v5 protocol")
        << "whatever" << TextMap{{QStringLiteral("ext"), QStringLiteral(R"({"enable_v5":true})")}} << "session";
    QTest::addRow("history") << "get_sess_msg_history" << TextMap{} << "history";
    QTest::addRow("history creation") << "create_msg_history" << TextMap{} << "history";
    QTest::addRow("instruction centre") << "instruction_list" << TextMap{} << "instruction";
    QTest::addRow("anything else") << "ping" << TextMap{} << "request";
}

void ScenarioRulesTest::channelOfACall()
{
    QFETCH(QString, action);
    QFETCH(TextMap, args);
    QFETCH(QString, channel);
    QCOMPARE(channelOf(call(action, args)), channel);
}

// The list has as many pieces as were asked for, even if some are empty. Blanks stay with the word
// before them, and blanks at the start go with the first word.
void ScenarioRulesTest::piecesJoinToTheText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("pieces");
    QTest::addRow("words shared out") << "this text in five pieces" << 5 << QStringList{"this ", "text ", "in ", "five ", "pieces"};
    // Five words in two pieces are cut after the second word, giving two and three, so the longer
    // share comes last.
    QTest::addRow("more words than pieces") << "one two three four five" << 2 << QStringList{"one two ", "three four five"};
    // Two words cannot fill three pieces, so the five characters are shared out instead: one, two
    // and two, with the blank counted as a character.
    QTest::addRow("fewer words than pieces: characters") << "ab cd" << 3 << QStringList{"a", "b ", "cd"};
    // In a QString the first character takes two UTF-16 units, so the text is three units long but
    // two characters. A cut after one unit would split the pair into two invalid halves.
    QTest::addRow("a character outside the BMP stays whole")
        << QString::fromUtf8("\xf0\x9f\x98\x80x") << 2 << QStringList{QString::fromUtf8("\xf0\x9f\x98\x80"), "x"};
    QTest::addRow("blanks kept") << "  a  b " << 2 << QStringList{"  a  ", "b "};
    QTest::addRow("one piece") << "all of it" << 1 << QStringList{"all of it"};
    QTest::addRow("empty text") << "" << 2 << QStringList{"", ""};
}

void ScenarioRulesTest::piecesJoinToTheText()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(QStringList, pieces);
    const QStringList got = splitIntoPieces(text, count);
    QCOMPARE(got, pieces);
    // The comparison above trusts the row; this one also catches a row whose expected pieces do
    // not add up to its text.
    QCOMPARE(got.join(QString()), text);
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included after it
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(ScenarioRulesTest)
#include "scenariorulestest.moc"
