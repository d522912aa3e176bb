// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A scenario file's rules answering calls: the answers' shapes, counting ("the third call
// fails"), order, the chat session kept by the server's own handler, and the file read again
// when it changes, a faulty change leaving the rules as they were.

#include "scenariohandler.h"
#include "fakebuiltinhandler.h"
#include "recordingresponder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace refserver;

namespace {

// Writes rule files to a temporary directory, loads them into a ScenarioHandler and compares the
// recorded steps of its answers with the expected ones. load() makes the handler and answer() puts
// a call to it, passing on to the built-in fake what no rule takes; "reply 0 built-in final"
// therefore marks a call the rules left alone. Answers are recorded by the time handle() returns,
// with delays as mere text, so only the test of file changes waits on the event loop. Session and
// content go into the JSON unescaped and must hold no quotes or backslashes.
Request chatQuestion(const QString &session, const QString &content = QStringLiteral("what is a pivot table"))
{
    return Request{QStringLiteral("send_completion_msg"),
                   TextMap{{QStringLiteral("data"), QStringLiteral(R"({"chat_sess_id":"%1","content":"%2"})").arg(session, content)}}};
}

// Rewrites the file in place, keeping the same file on disk where there is one. A failed write
// returns -1 and so counts as false, like a short one. The file is closed on return, so its
// content is written out before the caller goes on.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

class ScenarioHandlerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void answersOfTheRules_data();
    void answersOfTheRules();
    void theThirdCallFails();
    void rulesAreTriedInOrder();
    void onlyMatchingCallsCount();
    void aChatInASessionThatIsGoneGetsTheRefusal();
    void theFileIsReadAgainWhenItChanges();
    void aFaultyFileIsRefusedAtStart();

private:
    std::unique_ptr<ScenarioHandler> load(const QByteArray &rules);
    QStringList answer(const Request &request);

    std::unique_ptr<QTemporaryDir> m_dir;
    FakeBuiltInHandler m_builtIn;
    // Declared last and so destroyed first, while the directory of its file and the built-in
    // handler it was given still exist.
    std::unique_ptr<ScenarioHandler> m_handler;
};

// Each test starts with an empty directory and no handler, so it has to call load() before
// answer().
void ScenarioHandlerTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_builtIn.calls = 0;
    m_handler.reset();
}

// Null means that the file could not be written or that its rules were refused. Callers check for
// it before they go on, as answer() uses m_handler without looking. The file name is the same each
// time, which lets the reload test rewrite it by path.
std::unique_ptr<ScenarioHandler> ScenarioHandlerTest::load(const QByteArray &rules)
{
    const QString path = m_dir->filePath(QStringLiteral("scenario.json"));
    if (!writeFile(path, rules))
        return nullptr;
    QString error;
    auto handler = ScenarioHandler::load(path, BuiltInHandlers({&m_builtIn}), &error);
    // Puts the reason in the test's log; the "%s" keeps percent signs in the message from being
    // read as a format.
    if (!handler)
        qWarning("%s", qPrintable(error));
    return handler;
}

// Both handlers write to the same responder, so the list shows the outcome whichever of them
// answered. A test that needs to know whether the rules took the call asks lastRule().
QStringList ScenarioHandlerTest::answer(const Request &request)
{
    RecordingResponder responder;
    if (!m_handler->handle(request, responder))
        m_builtIn.handle(request, responder);
    return responder.steps;
}

// The first column is the "answer" object alone; the test wraps it in a rule that matches any
// action. The two argument maps ask the same question in the classic and in the v5 form.
void ScenarioHandlerTest::answersOfTheRules_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("action");
    QTest::addColumn<TextMap>("args");
    QTest::addColumn<QStringList>("steps");
    const TextMap classic{{QStringLiteral("data"), QStringLiteral(R"({"chat_sess_id":"s1","content":"hi"})")}};
    const TextMap v5{{QStringLiteral("data"), QStringLiteral(R"({"session_info":{"session_id":"v"},"content":"hi"})")},
                     {QStringLiteral("ext"), QStringLiteral(R"({"enable_v5":true})")}};
    const QString chat = QStringLiteral("send_completion_msg");
    // The text splits after its spaces, so the pieces joined give it back unchanged. The delay
    // stands before each push but not before the accepting reply, and the last piece is itself the
    // final one, with no empty push after it.
    QTest::addRow("a text in five pieces, 200 ms apart")
        << QByteArray(R"({"text": "this text in five pieces", "pieces": 5, "delay_ms": 200})") << chat << classic
        << QStringList{R"(reply 0 {"chat_sess_id":"s1","status":"accepted"})",
                       R"(push after 200 ms {"chat_sess_id":"s1","index":1,"text":"this "})",
                       R"(push after 200 ms {"chat_sess_id":"s1","index":2,"text":"text "})",
                       R"(push after 200 ms {"chat_sess_id":"s1","index":3,"text":"in "})",
                       R"(push after 200 ms {"chat_sess_id":"s1","index":4,"text":"five "})",
                       R"(push after 200 ms {"chat_sess_id":"s1","index":5,"text":"pieces"} final)"};
    // Without "pieces" and "delay_ms" this short text goes out whole and at once.
    QTest::addRow("a text in the v5 protocol") << QByteArray(R"({"text": "ok"})") << chat << v5
                                               << QStringList{R"(reply 0 {"session_id":"v","status":"accepted"})",
                                                              R"(push after 0 ms {"index":1,"session_id":"v","text":"ok"} final)"};
    // Outside a chat nothing is accepted first: the reply itself carries piece 1, the rest follow
    // as pushes, and no session is named.
    QTest::addRow("a text for a call outside a chat")
        << QByteArray(R"({"text": "one two", "pieces": 2})") << "ping" << TextMap{{QStringLiteral("question"), QStringLiteral("hi")}}
        << QStringList{R"(reply 0 {"index":1,"text":"one "})", R"(push after 0 ms {"index":2,"text":"two"} final)"};
    // With no "text" the wording comes from the server; the expected line is one string, put
    // together from adjacent literals.
    QTest::addRow("the server's own text, in one piece")
        << QByteArray(R"({"pieces": 1})") << chat << classic
        << QStringList{R"(reply 0 {"chat_sess_id":"s1","status":"accepted"})",
                       R"(push after 0 ms {"chat_sess_id":"s1","index":1,"text":"Hello! I am the reference assistant of toviclient. )"
                       R"(This answer travelled from a separate server process over the local socket, one piece at a time, and the )"
                       R"(library put it back together for you."} final)"};
    // The delay is a step of its own here, since it holds back the reply. The error takes the
    // place of the accepting reply and ends the task at once.
    QTest::addRow("a service error, late") << QByteArray(R"({"error_code": 50016, "msg": "too many pages", "delay_ms": 30})") << chat
                                           << classic
                                           << QStringList{"delay 30 ms",
                                                          R"(reply 0 {"code":50016,"data":{},"msg":"too many pages"} final)"};
    // The delay step is recorded even when it is 0, as with an error.
    QTest::addRow("an exception") << QByteArray(R"({"fault": "exception", "msg": "boom"})") << chat << classic
                                  << QStringList{"delay 0 ms", "exception boom"};
    // The 40 ms are spent before the accepting reply; the drop then follows it without a further
    // wait.
    QTest::addRow("a drop after 40 ms") << QByteArray(R"({"fault": "drop", "delay_ms": 40})") << chat << classic
                                        << QStringList{"delay 40 ms", R"(reply 0 {"chat_sess_id":"s1","status":"accepted"})",
                                                       "drop after 0 ms"};
    // The call is accepted and then nothing comes: no piece and no final mark.
    QTest::addRow("a stall") << QByteArray(R"({"fault": "stall"})") << chat << classic
                             << QStringList{"delay 0 ms", R"(reply 0 {"chat_sess_id":"s1","status":"accepted"})"};
    // The recorder notes the number of raw bytes, not the bytes.
    QTest::addRow("garbage") << QByteArray(R"({"fault": "garbage"})") << chat << classic
                             << QStringList{"delay 0 ms", R"(reply 0 {"chat_sess_id":"s1","status":"accepted"})", "bytes 32 after 0 ms"};
    // Pieces 1 and 2 go out, and the drop stands where the third push would be, after the same 10
    // ms. Neither piece is marked final.
    QTest::addRow("closed after two of four pieces")
        << QByteArray(R"({"fault": {"close_after": 2}, "text": "a b c d", "pieces": 4, "delay_ms": 10})") << chat << classic
        << QStringList{R"(reply 0 {"chat_sess_id":"s1","status":"accepted"})",
                       R"(push after 10 ms {"chat_sess_id":"s1","index":1,"text":"a "})",
                       R"(push after 10 ms {"chat_sess_id":"s1","index":2,"text":"b "})", "drop after 10 ms"};
    // 5 is more than the two pieces there are, so the answer goes out complete, final mark
    // included, before the drop.
    QTest::addRow("closed after the whole answer")
        << QByteArray(R"({"fault": {"close_after": 5}, "text": "a b", "pieces": 2})") << chat << classic
        << QStringList{R"(reply 0 {"chat_sess_id":"s1","status":"accepted"})",
                       R"(push after 0 ms {"chat_sess_id":"s1","index":1,"text":"a "})",
                       R"(push after 0 ms {"chat_sess_id":"s1","index":2,"text":"b"} final)", "drop after 0 ms"};
}

void ScenarioHandlerTest::answersOfTheRules()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, action);
    QFETCH(TextMap, args);
    QFETCH(QStringList, steps);
    // The action "*" takes the chat rows and the "ping" row alike.
    m_handler = load(R"([{"match": {"action": "*"}, "answer": )" + answer + "}]");
    QVERIFY(m_handler);
    // The fetched local named answer hides the method, hence the this->.
    QCOMPARE(this->answer(Request{action, args}), steps);
    // Rules are numbered from 1 in the order of the file; 0 stands for no rule.
    QCOMPARE(m_handler->lastRule(), 1);
}

// "after" lets that many matching calls pass and "times" limits the answers given. With 2 and 1,
// calls 1 and 2 go to the built-in handler, call 3 gets the error, and calls 4 and 5 go to the
// built-in handler again, the rule being used up.
void ScenarioHandlerTest::theThirdCallFails()
{
    m_handler = load(R"([{"match": {"action": "send_completion_msg"}, "after": 2, "times": 1,
                          "answer": {"error_code": 50016, "msg": "too many pages"}}])");
    QVERIFY(m_handler);
    const QStringList builtIn{"reply 0 built-in final"};
    QCOMPARE(answer(chatQuestion(QStringLiteral("s1"))), builtIn);
    // No rule took the call, though one matched it.
    QCOMPARE(m_handler->lastRule(), 0);
    QCOMPARE(answer(chatQuestion(QStringLiteral("s1"))), builtIn);
    const QStringList failure{QStringLiteral("delay 0 ms"),
                              QStringLiteral(R"(reply 0 {"code":50016,"data":{},"msg":"too many pages"} final)")};
    QCOMPARE(answer(chatQuestion(QStringLiteral("s1"))), failure);
    QCOMPARE(m_handler->lastRule(), 1);
    QCOMPARE(answer(chatQuestion(QStringLiteral("s1"))), builtIn);
    QCOMPARE(answer(chatQuestion(QStringLiteral("s1"))), builtIn);
}

void ScenarioHandlerTest::rulesAreTriedInOrder()
{
    m_handler = load(R"([{"name": "first", "match": {"action": "ping"}, "times": 1, "answer": {"text": "one"}},
                         {"name": "second", "match": {"action": "*"}, "answer": {"text": "two"}}])");
    QVERIFY(m_handler);
    const Request ping{QStringLiteral("ping"), {}};
    // Outside a chat a text in one piece is a single reply, already final.
    QCOMPARE(answer(ping).last(), QStringLiteral(R"(reply 0 {"index":1,"text":"one"} final)"));
    QCOMPARE(m_handler->lastRuleName(), QStringLiteral("first"));
    // Used up: the next rule that matches takes it.
    QCOMPARE(answer(ping).last(), QStringLiteral(R"(reply 0 {"index":1,"text":"two"} final)"));
    QCOMPARE(m_handler->lastRule(), 2);
    QCOMPARE(m_handler->lastRuleName(), QStringLiteral("second"));
}

// "data.content" reaches into the JSON text of the "data" argument, and the pattern may match
// anywhere in it. The first call matches and is let pass by "after"; the two with "hello" do not
// match; the fourth call is the second match and gets the rule's text.
void ScenarioHandlerTest::onlyMatchingCallsCount()
{
    m_handler = load(R"([{"match": {"args": {"data.content": {"regex": "pivot"}}}, "after": 1, "answer": {"text": "rule"}}])");
    QVERIFY(m_handler);
    QCOMPARE(answer(chatQuestion(QStringLiteral("s1"), QStringLiteral("what is a pivot table"))), QStringList{"reply 0 built-in final"});
    QCOMPARE(answer(chatQuestion(QStringLiteral("s1"), QStringLiteral("hello"))), QStringList{"reply 0 built-in final"});
    QCOMPARE(answer(chatQuestion(QStringLiteral("s1"), QStringLiteral("hello"))), QStringList{"reply 0 built-in final"});
    QCOMPARE(answer(chatQuestion(QStringLiteral("s1"), QStringLiteral("pivot again"))).last(),
             QStringLiteral(R"(push after 0 ms {"chat_sess_id":"s1","index":1,"text":"rule"} final)"));
}

void ScenarioHandlerTest::aChatInASessionThatIsGoneGetsTheRefusal()
{
    // One answer only, so a refused call that was counted by mistake would show: the question in
    // s2 would then get the built-in reply. No "msg" is given, so the error comes with the default
    // text expected below.
    m_handler = load(R"([{"match": {"action": "send_completion_msg"}, "times": 1, "answer": {"error_code": 50016}}])");
    QVERIFY(m_handler);
    // The client renews the session on this answer and sends the question again.
    const QStringList refusal{QStringLiteral(R"(reply 0 {"code":50101,"msg":"session expired"} final)")};
    QCOMPARE(answer(chatQuestion(QStringLiteral("gone"))), refusal);
    // Tells this answer from a rule's, as lastRule() is 0 here just as for a call left alone.
    QVERIFY(m_handler->lastRefusedBySession());
    QCOMPARE(m_handler->lastRule(), 0);
    // The refused call was not counted: the rule still has its one answer for the new session.
    const QStringList ruleError{QStringLiteral("delay 0 ms"),
                                QStringLiteral("reply 0 {\"code\":50016,\"data\":{},\"msg\":\"the scenario's error\"} final")};
    QCOMPARE(answer(chatQuestion(QStringLiteral("s2"))), ruleError);
    // The mark speaks of the latest call and is gone after the next one.
    QVERIFY(!m_handler->lastRefusedBySession());
    // A call no rule takes is not asked about its session here.
    const int before = m_builtIn.calls;
    RecordingResponder responder;
    // Called directly, since answer() would itself go on to the built-in handler and raise the
    // count compared here.
    QVERIFY(!m_handler->handle(chatQuestion(QStringLiteral("gone")), responder));
    QCOMPARE(m_builtIn.calls, before);
    QVERIFY(responder.steps.isEmpty());
}

// Takes one handler through a chain of changes to its file, each building on the one before: the
// rules loaded last must go on answering through the fault and the removal, until the next good
// file arrives.
void ScenarioHandlerTest::theFileIsReadAgainWhenItChanges()
{
    m_handler = load(R"([{"match": {"action": "ping"}, "answer": {"text": "first"}}])");
    QVERIFY(m_handler);
    const QString path = m_dir->filePath(QStringLiteral("scenario.json"));
    const Request ping{QStringLiteral("ping"), {}};
    // Made after the first load, so the counts cover the changes alone and the first rewrite is
    // number 1.
    QSignalSpy reloaded(m_handler.get(), &ScenarioHandler::rulesReloaded);
    QSignalSpy refused(m_handler.get(), &ScenarioHandler::reloadRefused);

    // Written in place.
    QVERIFY(writeFile(path, R"([{"match": {"action": "ping"}, "answer": {"text": "second"}},
                               {"match": {}, "answer": {"text": "more"}}])"));
    QTRY_COMPARE(reloaded.count(), 1);
    // The signal carries the number of rules now in force, two in the new file.
    QCOMPARE(reloaded.at(0).at(0).toInt(), 2);
    QCOMPARE(answer(ping).last(), QStringLiteral(R"(reply 0 {"index":1,"text":"second"} final)"));

    // A fault: the rules stay, one warning names it, and the same content is not warned about again.
    QVERIFY(writeFile(path, "[{\"match\": {},\n  \"answer\": {\"txt\": \"x\"}}]"));
    QTRY_COMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(0).toString(),
             QStringLiteral("line 2, key \"txt\": is not a key of an answer (text, pieces, delay_ms, error_code, msg, fault)"));
    QCOMPARE(answer(ping).last(), QStringLiteral(R"(reply 0 {"index":1,"text":"second"} final)"));
    // Reads the same faulty content once more: the reload fails again, but the count of warnings
    // stays at 1.
    QVERIFY(!m_handler->reload());
    QCOMPARE(refused.count(), 1);
    // Still the two rules of the last good file; the faulty one held a single rule.
    QCOMPARE(m_handler->ruleCount(), 2);

    // Removed for a moment, as some editors do before they write: no fault, the rules stay.
    QVERIFY(QFile::remove(path));
    QVERIFY(!m_handler->reload());
    QCOMPARE(refused.count(), 1);
    QCOMPARE(answer(ping).last(), QStringLiteral(R"(reply 0 {"index":1,"text":"second"} final)"));

    // Saved as many editors save: a new file renamed over the old one.
    const QString fresh = m_dir->filePath(QStringLiteral("scenario.json.new"));
    QVERIFY(writeFile(fresh, R"([{"match": {"action": "ping"}, "answer": {"text": "third"}}])"));
    // The old file was removed above, so its name appears anew here with another file behind it.
    // The handler has to notice that without a write to the file it read before.
    QVERIFY(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0);
    QTRY_COMPARE(reloaded.count(), 2);
    QCOMPARE(answer(ping).last(), QStringLiteral(R"(reply 0 {"index":1,"text":"third"} final)"));
    // And the file is still watched after that.
    QVERIFY(writeFile(path, R"([{"match": {"action": "ping"}, "answer": {"text": "fourth"}}])"));
    QTRY_COMPARE(reloaded.count(), 3);
    QCOMPARE(answer(ping).last(), QStringLiteral(R"(reply 0 {"index":1,"text":"fourth"} final)"));
    // The three good reloads and the removal added no warning to the one for the faulty key.
    QCOMPARE(refused.count(), 1);
}

// At the start there are no earlier rules to fall back on, so a fault leaves no handler at all and
// the reason goes to the caller's string.
void ScenarioHandlerTest::aFaultyFileIsRefusedAtStart()
{
    const QString path = m_dir->filePath(QStringLiteral("bad.json"));
    // "[" opens a character class that is never closed. The end of the expected message is the
    // regular expression library's own wording.
    QVERIFY(writeFile(path, "[{\"match\": {\"args\": {\"q\": {\"regex\": \"[\"}}},\n \"answer\": {}}]"));
    QString error;
    QVERIFY(!ScenarioHandler::load(path, BuiltInHandlers({&m_builtIn}), &error));
    QCOMPARE(error,
             QStringLiteral("line 1, key \"regex\": the pattern does not compile: missing terminating ] for character class at offset 1"));
    const QString missing = m_dir->filePath(QStringLiteral("missing.json"));
    // The same string is used again, so the second refusal must replace the text of the first.
    QVERIFY(!ScenarioHandler::load(missing, BuiltInHandlers({&m_builtIn}), &error));
#ifdef Q_OS_WIN
    // The system's own words for it.
    QFile absent(missing);
    QVERIFY(!absent.open(QIODevice::ReadOnly));
    QCOMPARE(error, absent.errorString());
#else
    QCOMPARE(error, QStringLiteral("No such file or directory"));
#endif
}

// The event loop of the QCoreApplication made here is what delivers the file changes while
// QTRY_COMPARE waits.
QTEST_GUILESS_MAIN(ScenarioHandlerTest)
#include "scenariohandlertest.moc"
