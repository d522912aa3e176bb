// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Chat questions answered by a model server: each piece pushed as it arrives, shaped as the
// server's own chat answer; the session's conversation sent along; a closed session or a lost
// connection ends the model's request; a session that is gone refused as without a model.

#include "modelhandler.h"
#include "fakebuiltinhandler.h"
#include "fakemodelserver.h"
#include "recordingresponder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace refserver;

namespace {

// Drives a ModelHandler against a scripted FakeModelServer and compares what it asked of a
// RecordingResponder with the expected lines of text. A test sets the server's script before it
// hands over a question, and reads the server's requests afterwards to see what was sent to the
// model. An accepted question is answered later, through the handle of keepOpen(), so the tests
// let the event loop run with QTRY_COMPARE until the awaited step is recorded. The two request
// builders put their arguments into the JSON unescaped, so these must hold no quotes or
// backslashes.
Request chatQuestion(const QString &session, const QString &content)
{
    return Request{QStringLiteral("send_completion_msg"),
                   TextMap{{QStringLiteral("data"), QStringLiteral(R"({"chat_sess_id":"%1","content":"%2"})").arg(session, content)}}};
}

// Uses the same chat_sess_id key as chatQuestion(), so a close and a question given the same name
// mean the same session.
Request closeSession(const QString &session)
{
    return Request{QStringLiteral("close_session"),
                   TextMap{{QStringLiteral("data"), QStringLiteral(R"({"chat_sess_id":"%1"})").arg(session)}}};
}

// Boils a model request down to "role:content | role:content" in the order of the array, so one
// comparison checks who said what and when. A body that is not JSON, or has no messages, gives an
// empty string, as Qt's JSON getters fall back to empty values.
QString rolesAndContents(const QByteArray &body)
{
    QStringList out;
    // toArray() returns the array by value and the loop keeps it alive; the document and object it
    // came from may go.
    for (const QJsonValue &m : QJsonDocument::fromJson(body).object().value(QLatin1String("messages")).toArray())
        out << m.toObject().value(QLatin1String("role")).toString() + QLatin1Char(':') +
                m.toObject().value(QLatin1String("content")).toString();
    return out.join(QLatin1String(" | "));
}

} // namespace

// Qt Test finds the tests among the private slots and calls init() before each run of one, data
// rows included. A slot ending in _data feeds rows to its namesake. Helpers belong outside the
// slots section, or they would be run as tests.
class ModelHandlerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void piecesAsTheyArrive_data();
    void piecesAsTheyArrive();
    void theConversationGoesAlong();
    void aConversationKeepsItsLatestMessages();
    void closingTheSessionEndsItsAnswer();
    void aLostConnectionEndsTheRequest();
    void aSessionThatIsGoneIsRefused();
    void otherCallsAreLeftToTheServer();

private:
    std::unique_ptr<ModelHandler> handler(const QString &system = QString());

    std::unique_ptr<FakeModelServer> m_server;
    // Passed by address to the handlers, which are locals of the tests, so it outlasts them. It
    // lives through the whole run, which is why init() sets its count back.
    FakeBuiltInHandler m_builtIn;
};

void ModelHandlerTest::init()
{
    m_server = std::make_unique<FakeModelServer>();
    // When a check fails in init(), Qt Test does not run the test function, so no test goes on
    // without a listening server.
    QVERIFY(m_server->listen());
    m_builtIn.calls = 0;
}

// Makes a handler that talks to this test's own server, so it belongs after init() and must not be
// used once the next init() has replaced m_server. With a system text given, that text is expected
// as the first message of each request.
std::unique_ptr<ModelHandler> ModelHandlerTest::handler(const QString &system)
{
    ModelSettings settings;
    settings.url = m_server->baseUrl();
    settings.system = system;
    return std::make_unique<ModelHandler>(settings, BuiltInHandlers({&m_builtIn}));
}

// The accepting reply and "keep open" lead each row, even those that end in an error: the question
// is accepted before the model has answered, so a failure can reach the client only as a late,
// final push.
void ModelHandlerTest::piecesAsTheyArrive_data()
{
    QTest::addColumn<QList<FakeModelServer::Step>>("script");
    QTest::addColumn<bool>("v5");
    QTest::addColumn<QStringList>("steps");
    // Two pieces make three pushes: indexes 1 and 2 carry the text, and the end is marked by an
    // empty push of its own, index 3.
    QTest::addRow("an answer in two pieces") << FakeModelServer::answer({QStringLiteral("A pivot "), QStringLiteral("table.")}) << false
                                             << QStringList{R"(reply 0 {"chat_sess_id":"s1","status":"accepted"})",
                                                            "keep open",
                                                            R"(late push {"chat_sess_id":"s1","index":1,"text":"A pivot "})",
                                                            R"(late push {"chat_sess_id":"s1","index":2,"text":"table."})",
                                                            R"(late push {"chat_sess_id":"s1","index":3,"text":""} final)",
                                                            "late finish"};
    // The session moves from chat_sess_id to session_id. Keys stand in alphabetical order, as
    // QJsonObject writes them, so here the index comes before the session and in the other rows
    // after it.
    QTest::addRow("in the v5 protocol") << FakeModelServer::answer({QStringLiteral("ok")}) << true
                                        << QStringList{R"(reply 0 {"session_id":"s1","status":"accepted"})", "keep open",
                                                       R"(late push {"index":1,"session_id":"s1","text":"ok"})",
                                                       R"(late push {"index":2,"session_id":"s1","text":""} final)", "late finish"};
    // The message joins the HTTP status with the error.message of the body: "HTTP 429: " and "Rate
    // limit reached". An error push has neither index nor session.
    QTest::addRow("an HTTP error") << QList<FakeModelServer::Step>{FakeModelServer::send(FakeModelServer::response(
                                          429, "application/json", R"({"error": {"message": "Rate limit reached"}})"))}
                                   << false
                                   << QStringList{R"(reply 0 {"chat_sess_id":"s1","status":"accepted"})", "keep open",
                                                  R"(late push {"code":42901,"data":{},"msg":"HTTP 429: Rate limit reached"} final)",
                                                  "late finish"};
    // The piece pushed before the cut is not taken back; the error follows it as the final push.
    QTest::addRow("a stream cut off")
        << QList<FakeModelServer::Step>{FakeModelServer::send(FakeModelServer::streamHead()),
                                        FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("half"))),
                                        FakeModelServer::close()}
        << false
        << QStringList{R"(reply 0 {"chat_sess_id":"s1","status":"accepted"})", "keep open",
                       R"(late push {"chat_sess_id":"s1","index":1,"text":"half"})",
                       R"(late push {"code":50001,"data":{},"msg":"the model server's stream ended before the end of the answer"} final)",
                       "late finish"};
}

void ModelHandlerTest::piecesAsTheyArrive()
{
    QFETCH(QList<FakeModelServer::Step>, script);
    QFETCH(bool, v5);
    QFETCH(QStringList, steps);
    m_server->script = script;
    auto model = handler();
    Request question = chatQuestion(QStringLiteral("s1"), QStringLiteral("what is a pivot table"));
    // The v5 form nests the session in session_info and is switched on by enable_v5 in "ext".
    // insert() replaces the classic "data" that chatQuestion() put in.
    if (v5) {
        question.args.insert(QStringLiteral("data"), QStringLiteral(R"({"session_info":{"session_id":"s1"},"content":"hi"})"));
        question.args.insert(QStringLiteral("ext"), QStringLiteral(R"({"enable_v5":true})"));
    }
    RecordingResponder responder;
    QVERIFY(model->handle(question, responder));
    // last() needs a list that is not empty, so this relies on handle() having recorded its reply
    // before it returned.
    QTRY_COMPARE(responder.steps.last(), QStringLiteral("late finish"));
    QCOMPARE(responder.steps, steps);
    QCOMPARE(model->answersInProgress(), 0);
}

// Asks in s1, then s2, then s1 again. The script stays the same, so "Four." answers all of them,
// and the third request must show the first exchange of s1 but nothing of s2.
void ModelHandlerTest::theConversationGoesAlong()
{
    m_server->script = FakeModelServer::answer({QStringLiteral("Four.")});
    auto model = handler(QStringLiteral("Be brief."));
    RecordingResponder first;
    QVERIFY(model->handle(chatQuestion(QStringLiteral("s1"), QStringLiteral("2+2?")), first));
    // The answer has to be complete before the next question in s1, whose request is expected to
    // carry it as the assistant's message.
    QTRY_COMPARE(first.steps.last(), QStringLiteral("late finish"));
    RecordingResponder other;
    QVERIFY(model->handle(chatQuestion(QStringLiteral("s2"), QStringLiteral("hi")), other));
    QTRY_COMPARE(other.steps.last(), QStringLiteral("late finish"));
    RecordingResponder second;
    QVERIFY(model->handle(chatQuestion(QStringLiteral("s1"), QStringLiteral("and 3+3?")), second));
    QTRY_COMPARE(second.steps.last(), QStringLiteral("late finish"));
    QCOMPARE(m_server->requests.size(), 3);
    QCOMPARE(rolesAndContents(m_server->requests.at(0).body), QStringLiteral("system:Be brief. | user:2+2?"));
    QCOMPARE(rolesAndContents(m_server->requests.at(1).body), QStringLiteral("system:Be brief. | user:hi"));
    QCOMPARE(rolesAndContents(m_server->requests.at(2).body),
             QStringLiteral("system:Be brief. | user:2+2? | assistant:Four. | user:and 3+3?"));

    // A closed session's conversation is forgotten; the server's session handler answers the close.
    RecordingResponder closing;
    QVERIFY(!model->handle(closeSession(QStringLiteral("s1")), closing));
    QVERIFY(closing.steps.isEmpty());
    RecordingResponder after;
    QVERIFY(model->handle(chatQuestion(QStringLiteral("s1"), QStringLiteral("again")), after));
    QTRY_COMPARE(after.steps.last(), QStringLiteral("late finish"));
    // The fourth request: s1 had four messages behind it before the close, and none of them comes
    // along.
    QCOMPARE(rolesAndContents(m_server->requests.at(3).body), QStringLiteral("system:Be brief. | user:again"));
}

void ModelHandlerTest::aConversationKeepsItsLatestMessages()
{
    // Memory stays bounded however long a session talks: the latest 64 messages go along.
    m_server->script = FakeModelServer::answer({QStringLiteral("ok")});
    auto model = handler(QStringLiteral("Be brief."));
    // 34 is the smallest count at which something is dropped. Question 33 follows 32 exchanges,
    // exactly 64 messages; question 34 follows 33 exchanges, 66 messages, so the oldest two must
    // go.
    for (int i = 1; i <= 34; ++i) {
        RecordingResponder answer;
        QVERIFY(model->handle(chatQuestion(QStringLiteral("s1"), QStringLiteral("q%1").arg(i)), answer));
        QTRY_COMPARE(answer.steps.last(), QStringLiteral("late finish"));
    }
    const QJsonArray last = QJsonDocument::fromJson(m_server->requests.last().body).object().value(QLatin1String("messages")).toArray();
    // The system message and the new question come on top of the 64 kept.
    QCOMPARE(last.size(), 1 + 64 + 1);
    QCOMPARE(last.at(0).toObject().value(QLatin1String("role")).toString(), QStringLiteral("system"));
    // What was dropped is q1 and its answer, so the history still opens with a user's message. The
    // new question sits at index 65, the last.
    QCOMPARE(last.at(1).toObject().value(QLatin1String("content")).toString(), QStringLiteral("q2"));
    QCOMPARE(last.at(1).toObject().value(QLatin1String("role")).toString(), QStringLiteral("user"));
    QCOMPARE(last.at(65).toObject().value(QLatin1String("content")).toString(), QStringLiteral("q34"));
}

void ModelHandlerTest::closingTheSessionEndsItsAnswer()
{
    // The script neither ends the answer nor closes the stream, so the answer stays in progress
    // until the test closes the session.
    m_server->script = {FakeModelServer::send(FakeModelServer::streamHead()),
                        FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("so far")))};
    auto model = handler();
    RecordingResponder answer;
    QVERIFY(model->handle(chatQuestion(QStringLiteral("s1"), QStringLiteral("tell me a long story")), answer));
    QTRY_COMPARE(answer.steps.last(), QStringLiteral(R"(late push {"chat_sess_id":"s1","index":1,"text":"so far"})"));
    // Set up before the closes, as a spy counts only the signals emitted after it was made.
    QSignalSpy gone(m_server.get(), &FakeModelServer::clientClosed);
    // Another session's close leaves it alone.
    RecordingResponder elsewhere;
    QVERIFY(!model->handle(closeSession(QStringLiteral("s2")), elsewhere));
    QCOMPARE(model->answersInProgress(), 1);
    RecordingResponder closing;
    QVERIFY(!model->handle(closeSession(QStringLiteral("s1")), closing));
    // mid(3) skips the reply, "keep open" and the first piece. The cancelling push goes on with
    // index 2, and it is there as soon as handle() returns, hence no waiting.
    QCOMPARE(answer.steps.mid(3),
             (QStringList{QStringLiteral(R"(late push {"cancelled":true,"chat_sess_id":"s1","index":2,"text":""} final)"),
                          QStringLiteral("late finish")}));
    QCOMPARE(model->answersInProgress(), 0);
    // The model server learns of the closed connection through the event loop, so this one has to
    // be waited for.
    QTRY_COMPARE(gone.count(), 1);
}

void ModelHandlerTest::aLostConnectionEndsTheRequest()
{
    m_server->script = {FakeModelServer::send(FakeModelServer::streamHead())};
    auto model = handler();
    RecordingResponder answer;
    QVERIFY(model->handle(chatQuestion(QStringLiteral("s1"), QStringLiteral("hi")), answer));
    // The request must have reached the model server first, or there would be no client there
    // whose going could be counted.
    QTRY_COMPARE(m_server->requests.size(), 1);
    QSignalSpy gone(m_server.get(), &FakeModelServer::clientClosed);
    // Runs the closed handler before it returns, so the answer is already off the handler's list
    // on the next line.
    answer.closeConnection();
    QCOMPARE(model->answersInProgress(), 0);
    QTRY_COMPARE(gone.count(), 1);
    // Nothing more is written down for the client, not even a finish: the recorder's handle
    // ignores both once the connection is gone.
    QCOMPARE(answer.steps.last(), QStringLiteral("keep open"));
}

// The session's name is what sets this question apart from the accepted ones. The refusal is a
// single final reply without "keep open", so no answer is ever in progress.
void ModelHandlerTest::aSessionThatIsGoneIsRefused()
{
    auto model = handler();
    RecordingResponder answer;
    QVERIFY(model->handle(chatQuestion(QStringLiteral("gone"), QStringLiteral("hi")), answer));
    QCOMPARE(answer.steps, QStringList{QStringLiteral(R"(reply 0 {"code":50101,"msg":"session expired"} final)")});
    QVERIFY(model->lastRefusedBySession());
    QCOMPARE(model->answersInProgress(), 0);
    // Gives pending events a turn before the check that nothing reached the model server.
    QTest::qWait(0);
    QVERIFY(m_server->requests.isEmpty());
}

// False together with no recorded step leaves the call whole for another handler; a step here
// would mean a second answer to the same call. These calls do carry a content, so it is the action
// that decides.
void ModelHandlerTest::otherCallsAreLeftToTheServer()
{
    auto model = handler();
    for (const QString &action : {QStringLiteral("get_chat_session"), QStringLiteral("ping"), QStringLiteral("stop_completion_msg")}) {
        RecordingResponder answer;
        QVERIFY(!model->handle(Request{action, TextMap{{QStringLiteral("data"), QStringLiteral(R"({"content":"hi"})")}}}, answer));
        QVERIFY(answer.steps.isEmpty());
    }
    // A v5 chat action other than send_completion_msg is a question too.
    m_server->script = FakeModelServer::answer({QStringLiteral("ok")});
    RecordingResponder answer;
    QVERIFY(
        model->handle(Request{QStringLiteral("chat_file_chatdoc_msg"),
                              TextMap{{QStringLiteral("data"), QStringLiteral(R"({"content":"sum up","session_info":{"session_id":"v"}})")},
                                      {QStringLiteral("ext"), QStringLiteral(R"({"enable_v5":true})")}}},
                      answer));
    QTRY_COMPARE(answer.steps.last(), QStringLiteral("late finish"));
}

// Gives the tests a QCoreApplication, whose event loop the sockets need, without a display. The
// moc file is included below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(ModelHandlerTest)
#include "modelhandlertest.moc"
