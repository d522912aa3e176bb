// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Chat sessions end to end: the exported session channel, the client manager and the transport,
// against the reference server process, in both protocols.

#include "tovisessionnotify.h"

#include "refserverprocess.h"
#include "resultcollector.h"
#include "sessiontestsupport.h"
#include "tovitestmain.h"

#include <lumolite/jsonhelper.h>
#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/kcoreapplication.h>
#include <toviclient/toviclient.h>

#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace sessiontest;

namespace {

// Upper bound in milliseconds for one wait; the QTRY macros poll and return as soon as the
// condition holds, so a high value costs time only when a test fails.
constexpr int kResultTimeoutMs = 10000;
const QString kIpcMethod = QStringLiteral("copilotIpcCall");
const QString kSlot = QStringLiteral("onResult");

QJsonObject dataOf(const ResultCollector::Entry &e)
{
    return JsonHelper::convertStringToQJson(e.result.resultMap.value(QStringLiteral("data")).toString());
}

// Empty means that the result carries no error code, since a missing key reads as an empty string;
// the tests rely on that to tell success from failure.
QString errorCodeOf(const ResultCollector::Entry &e)
{
    return e.result.resultMap.value(QStringLiteral("error_code")).toString();
}

// Takes the request by value, so the caller's copy stays as it was. The tests use it for the
// "ref_" arguments that steer the reference server for a single request.
tovi::ToviIpcArg withArg(tovi::ToviIpcArg request, const QString &key, const QString &value)
{
    request.argMap.insert(key, value);
    return request;
}

} // namespace

// One server process serves all tests, while each test function and each data row gets its own
// channel from init(). Server behaviour therefore has to be varied through request arguments, not
// server settings.
class SessionEndToEndTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void creationChatAndClose_data();
    void creationChatAndClose();
    void expiredSessionRecreated_data();
    void expiredSessionRecreated();
    void renewalDuringAnswerSendsNothingAgain_data();
    void renewalDuringAnswerSendsNothingAgain();
    void failedCreationFailsHeldRequests();
    void closeWhileCreating();
    void lifetimeZeroArmsNothing();
    void callableMayDestroyChannelOnLastResult();

private:
    /// Sends the request through asyncCall and waits for its final result; returns every result.
    QList<ResultCollector::Entry> run(const tovi::ToviIpcArg &request, QString *taskId = nullptr);
    /// Creates the session and returns its identifier.
    QString openSession(const tovi::ToviIpcArg &create);
    // Null once m_session is cleared; the tests use the result unchecked because a failed init()
    // keeps the test function from running.
    KSessionManager *manager() const { return m_session ? m_session->sessionManagerObject() : nullptr; }

    RefServerProcess m_server;
    // Owned by the test and released through DestroyCopilotChannel. A test that destroys the
    // channel itself must null this first, or cleanup() would destroy it again.
    tovi::ICopilotSessionNotify *m_channel = nullptr;
    // The same object as m_channel seen through its concrete type, so it owns nothing and must be
    // cleared together with it.
    ToviSessionNotify *m_session = nullptr;
    ResultCollector m_receiver;
};

void SessionEndToEndTest::initTestCase()
{
    // Every chat is answered with a reply and three pushed messages.
    RefServerProcess::Options options;
    // Sets the default answer length: one reply plus 3 pushes gives the 4 results that the chat
    // tests expect unless a request overrides it.
    options.settings = QStringList{QStringLiteral("session_chunks=3")};
    QVERIFY2(m_server.start(options), qPrintable(m_server.errorString()));
    m_server.exportEndpoint();
    // The test owns the one server: never start a detached one.
    KCoreApplication::instance()->cloudSvrProxy()->setServerProgram(QStringLiteral("/nonexistent/tovi-server"));
}

void SessionEndToEndTest::init()
{
    m_channel = CreateCopilotSessionChannel();
    // The cast gives null both for a null channel and for one of another type, so the single check
    // below covers both.
    m_session = dynamic_cast<ToviSessionNotify *>(m_channel);
    QVERIFY(m_session);
    // The collector lives as long as the test object, so results of an earlier test would
    // otherwise still be in it.
    m_receiver.entries.clear();
}

void SessionEndToEndTest::cleanup()
{
    DestroyCopilotChannel(m_channel);
    m_channel = nullptr;
    m_session = nullptr;
}

// Blocks in a nested event loop until the final result of this call has arrived, then picks out
// the entries recorded under its identifier. Results of other calls may arrive meanwhile and stay
// in m_receiver.
QList<ResultCollector::Entry> SessionEndToEndTest::run(const tovi::ToviIpcArg &request, QString *taskId)
{
    const QString id = m_channel->asyncCall(kIpcMethod, Q_ARG(tovi::ToviIpcArg, request), &m_receiver, kSlot);
    if (taskId)
        *taskId = id;
    // The check macros leave the enclosing function with a plain return, which would not compile
    // in a function returning a list, hence the lambda. A failed check is recorded, but run()
    // still goes on and returns whatever has arrived.
    [&] {
        QVERIFY(!id.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_receiver.finalCountFor(id), 1, kResultTimeoutMs);
    }();
    return m_receiver.entriesFor(id);
}

QString SessionEndToEndTest::openSession(const tovi::ToviIpcArg &create)
{
    const QList<ResultCollector::Entry> results = run(create);
    // Creation counts as successful only with exactly one result and no error code; anything else
    // becomes an empty identifier, which the callers check.
    if (results.size() != 1 || !errorCodeOf(results.first()).isEmpty() || !m_channel->sessionManager())
        return QString();
    return m_channel->sessionManager()->sessionId();
}

void SessionEndToEndTest::creationChatAndClose_data()
{
    QTest::addColumn<bool>("v5");
    // Expected timer interval in milliseconds: 3595000 is 5 seconds short of an hour, 595000 is 5
    // seconds short of ten minutes.
    QTest::addColumn<int>("expiryDelay");
    QTest::addRow("classic") << false << 3595000;
    QTest::addRow("v5") << true << 595000;
}

void SessionEndToEndTest::creationChatAndClose()
{
    QFETCH(bool, v5);
    QFETCH(int, expiryDelay);

    // A chat before the session exists fails, after the call, under its identifier.
    QString early;
    const QList<ResultCollector::Entry> refused = run(chat(QStringLiteral("too early"), v5), &early);
    QCOMPARE(refused.size(), 1);
    // Compared literally, so this text has to stay identical to the one the channel puts in the
    // result.
    QCOMPARE(refused.first().result.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FaileOnSessionUninit"));

    const QString sessionId = openSession(v5 ? v5Create() : classicCreate());
    QVERIFY(sessionId.startsWith(QStringLiteral("refsess-")));
    QCOMPARE(manager()->sessionState(), KSessionManager::Valid);
    QVERIFY(manager()->expireTimer()->isActive());
    QCOMPARE(manager()->expireTimer()->interval(), expiryDelay);

    // A streamed answer: the reply and three pushes, each naming the session the server was given.
    const QList<ResultCollector::Entry> answer = run(chat(QStringLiteral("hello"), v5));
    QCOMPARE(answer.size(), 4);
    // The two protocols name the session under different keys in the answer data.
    const QString idKey = v5 ? QStringLiteral("session_id") : QStringLiteral("chat_sess_id");
    for (const ResultCollector::Entry &e : answer) {
        QVERIFY2(errorCodeOf(e).isEmpty(), qPrintable(errorCodeOf(e)));
        QCOMPARE(dataOf(e).value(idKey).toString(), sessionId);
    }
    // The last of the three pushes has index 3, so the final message was also delivered last.
    QCOMPARE(dataOf(answer.last()).value(QStringLiteral("index")).toInt(), 3);
    QVERIFY(m_session->recordIds().isEmpty());

    tovi::ToviIpcArg close = chat(QString(), false, QStringLiteral("close_session"));
    // The v5 close is an HTTP request that names the session in its path, so it can be built only
    // after the session identifier is known.
    if (v5) {
        close.action = QStringLiteral("http_request");
        close.argMap.insert(QStringLiteral("ext"),
                            QJsonObject{{QStringLiteral("enable_v5"), true},
                                        {QStringLiteral("use_http"), true},
                                        {QStringLiteral("api_path"), QStringLiteral("/office/v5/ai/sessions/%1/close").arg(sessionId)}});
    }
    const QList<ResultCollector::Entry> closed = run(close);
    QCOMPARE(closed.size(), 1);
    QCOMPARE(dataOf(closed.first()).value(idKey).toString(), sessionId);
    QVERIFY(dataOf(closed.first()).value(QStringLiteral("closed")).toBool());
    // Closing undoes everything creation set up: the state, the identifier and the armed timer.
    QCOMPARE(manager()->sessionState(), KSessionManager::Uninit);
    QVERIFY(manager()->sessionId().isEmpty());
    QVERIFY(!manager()->expireTimer()->isActive());

    const QList<ResultCollector::Entry> after = run(chat(QStringLiteral("after"), v5));
    QCOMPARE(after.size(), 1);
    QCOMPARE(after.first().result.state, int(tovi::StateSessionUninit));
}

void SessionEndToEndTest::expiredSessionRecreated_data()
{
    QTest::addColumn<bool>("expiredAgain");
    QTest::addRow("the server forgot the session") << false;
    QTest::addRow("the re-sent request meets an expired session too") << true;
}

void SessionEndToEndTest::expiredSessionRecreated()
{
    QFETCH(bool, expiredAgain);
    const QString first = openSession(classicCreate());
    QVERIFY(!first.isEmpty());

    // The argument names the session the server treats as expired. With the first identifier, the
    // request re-sent under the new session passes; with "*" it is refused again.
    const tovi::ToviIpcArg request =
        withArg(chat(QStringLiteral("again")), QStringLiteral("ref_session_expired"), expiredAgain ? QStringLiteral("*") : first);
    QString id;
    const QList<ResultCollector::Entry> results = run(request, &id);

    const QString second = m_channel->sessionManager()->sessionId();
    QVERIFY(!second.isEmpty());
    QVERIFY(second != first);
    if (expiredAgain) {
        // The first "50101" was swallowed; the second reaches the caller, and nothing more runs.
        QCOMPARE(results.size(), 1);
        QCOMPARE(errorCodeOf(results.first()), QStringLiteral("50101"));
    } else {
        QCOMPARE(results.size(), 4);
        for (const ResultCollector::Entry &e : results) {
            QVERIFY(errorCodeOf(e).isEmpty());
            QCOMPARE(dataOf(e).value(QStringLiteral("chat_sess_id")).toString(), second);
        }
    }
    QCOMPARE(manager()->sessionState(), KSessionManager::Valid);
    // Waited for rather than checked at once, which allows the record to be dropped shortly after
    // the final result is delivered.
    QTRY_VERIFY(m_session->recordIds().isEmpty());
    QVERIFY(manager()->sessionCallbackIds().isEmpty());
    // Checked after the records are gone: nothing more arrived for the call once run() had
    // returned.
    QCOMPARE(m_receiver.countFor(id), results.size());
}

void SessionEndToEndTest::renewalDuringAnswerSendsNothingAgain_data()
{
    QTest::addColumn<bool>("byExpiredAnswer");
    QTest::addRow("expiry timer") << false;
    QTest::addRow("another request answered 50101") << true;
}

void SessionEndToEndTest::renewalDuringAnswerSendsNothingAgain()
{
    QFETCH(bool, byExpiredAnswer);
    const QString first = openSession(classicCreate());
    QVERIFY(!first.isEmpty());

    // A long answer: the session is renewed while it streams.
    tovi::ToviIpcArg longChat = withArg(chat(QStringLiteral("hello")), QStringLiteral("ref_session_chunks"), QStringLiteral("40"));
    longChat.argMap.insert(QStringLiteral("ref_session_push_delay_ms"), QStringLiteral("20"));
    // Not run(), which would return only after the whole answer and leave nothing to renew in the
    // middle of.
    const QString id = m_channel->asyncCall(kIpcMethod, Q_ARG(tovi::ToviIpcArg, longChat), &m_receiver, kSlot);
    QVERIFY(!id.isEmpty());
    // The first result proves that the request was already being answered under the first session
    // before the renewal starts.
    QTRY_VERIFY_WITH_TIMEOUT(m_receiver.countFor(id) >= 1, kResultTimeoutMs);

    QString refusedId;
    if (byExpiredAnswer) {
        // The server finds the session gone for this request only: it is sent once more, under
        // the new session.
        const tovi::ToviIpcArg refused = withArg(chat(QStringLiteral("refused")), QStringLiteral("ref_session_expired"), first);
        refusedId = m_channel->asyncCall(kIpcMethod, Q_ARG(tovi::ToviIpcArg, refused), &m_receiver, kSlot);
        QVERIFY(!refusedId.isEmpty());
    } else {
        // Stopped first so that the timer cannot also fire by itself; its signal is then raised by
        // name, which starts the renewal without the real wait.
        manager()->expireTimer()->stop();
        QVERIFY(QMetaObject::invokeMethod(manager()->expireTimer(), "timeout"));
    }
    // Both conditions are needed: the state is still Valid with the old identifier until the
    // renewal begins.
    QTRY_VERIFY_WITH_TIMEOUT(manager()->sessionState() == KSessionManager::Valid && manager()->sessionId() != first, kResultTimeoutMs);
    const QString second = manager()->sessionId();

    // One answer, from the session it was asked in: the reply and forty pushes, one of them final.
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver.finalCountFor(id), 1, kResultTimeoutMs);
    const QList<ResultCollector::Entry> answer = m_receiver.entriesFor(id);
    QCOMPARE(answer.size(), 41);
    for (const ResultCollector::Entry &e : answer) {
        QVERIFY2(errorCodeOf(e).isEmpty(), qPrintable(errorCodeOf(e)));
        QCOMPARE(dataOf(e).value(QStringLiteral("chat_sess_id")).toString(), first);
    }
    QCOMPARE(dataOf(answer.last()).value(QStringLiteral("index")).toInt(), 40);

    if (byExpiredAnswer) {
        // Nothing of the refused attempt reaches its caller: only the answer of the new session.
        QTRY_COMPARE_WITH_TIMEOUT(m_receiver.finalCountFor(refusedId), 1, kResultTimeoutMs);
        const QList<ResultCollector::Entry> resent = m_receiver.entriesFor(refusedId);
        // This request does not carry the chunk argument, so it gets the default of one reply and
        // 3 pushes, not 41 results.
        QCOMPARE(resent.size(), 4);
        for (const ResultCollector::Entry &e : resent) {
            QVERIFY2(errorCodeOf(e).isEmpty(), qPrintable(errorCodeOf(e)));
            QCOMPARE(dataOf(e).value(QStringLiteral("chat_sess_id")).toString(), second);
        }
    }
    QTRY_VERIFY(m_session->recordIds().isEmpty());
    QVERIFY(manager()->sessionCallbackIds().isEmpty());
    // Had the long chat been sent again under the second session, its results would have raised
    // this count above 41.
    QCOMPARE(m_receiver.countFor(id), 41);
}

void SessionEndToEndTest::failedCreationFailsHeldRequests()
{
    const tovi::ToviIpcArg create = withArg(classicCreate(), QStringLiteral("ref_session_create_error"), QStringLiteral("50001"));
    const QList<ResultCollector::Entry> created = run(create);
    QCOMPARE(created.size(), 1);
    QCOMPARE(errorCodeOf(created.first()), QStringLiteral("50001"));
    // Invalid differs from Uninit: a chat made now starts another creation and is held for it,
    // whereas in Uninit it is refused.
    QCOMPARE(manager()->sessionState(), KSessionManager::Invalid);

    // Both requests wait for the next creation, which fails as well: each fails once.
    int calls = 0;
    tovi::ToviIpcResult callableResult;
    const QString idA = m_channel->asyncCall(kIpcMethod, Q_ARG(tovi::ToviIpcArg, chat(QStringLiteral("a"))), &m_receiver, kSlot);
    // One request reports to a slot and the other to a callable, so both delivery paths are
    // covered. The callable writes to locals by reference, so the test must wait for it before
    // returning.
    const QString idB = m_channel->request(chat(QStringLiteral("b")), [&](const QString &, const tovi::ToviIpcResult &r) {
        ++calls;
        callableResult = r;
        return false;
    });
    // Already true before the event loop runs again, so the requests themselves started the
    // creation.
    QCOMPARE(manager()->sessionState(), KSessionManager::Creating);
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver.countFor(idA), 1, kResultTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, kResultTimeoutMs);
    QCOMPARE(m_receiver.entriesFor(idA).first().result.resultMap.value(QStringLiteral("error_message")).toString(),
             QStringLiteral("FailedOnSessionInvalid"));
    QCOMPARE(callableResult.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnSessionInvalid"));
    QVERIFY(!idB.isEmpty());
    QCOMPARE(manager()->sessionState(), KSessionManager::Invalid);
    QVERIFY(manager()->sessionCallbackIds().isEmpty());
}

void SessionEndToEndTest::closeWhileCreating()
{
    const QString first = openSession(classicCreate());
    QVERIFY(!first.isEmpty());
    // The expiry timer fires now rather than in an hour; the creation it starts goes out from the
    // event loop, and the close request made meanwhile is held for the new session.
    manager()->expireTimer()->stop();
    QVERIFY(QMetaObject::invokeMethod(manager()->expireTimer(), "timeout"));
    QCOMPARE(manager()->sessionState(), KSessionManager::Creating);

    // The mixed-case operation name must work like "close_session" in the other test.
    const QList<ResultCollector::Entry> closed = run(chat(QString(), false, QStringLiteral("Close_Session")));
    QCOMPARE(closed.size(), 1);
    const QString closedId = dataOf(closed.first()).value(QStringLiteral("chat_sess_id")).toString();
    QVERIFY(!closedId.isEmpty());
    // The held close went out under the renewed session, not the one it replaced.
    QVERIFY(closedId != first);
    QVERIFY(dataOf(closed.first()).value(QStringLiteral("closed")).toBool());
    QCOMPARE(manager()->sessionState(), KSessionManager::Uninit);
    QVERIFY(manager()->sessionId().isEmpty());
}

void SessionEndToEndTest::lifetimeZeroArmsNothing()
{
    const QString sessionId = openSession(withArg(classicCreate(), QStringLiteral("ref_session_lifetime"), QStringLiteral("0")));
    QVERIFY(!sessionId.isEmpty());
    QCOMPARE(manager()->expireTimeInterval(), qint64(0));
    // Either no timer exists or it is idle; the null test has to come first. The same check after
    // the chat shows that using the session does not arm it either.
    QVERIFY(!manager()->expireTimer() || !manager()->expireTimer()->isActive());
    const QList<ResultCollector::Entry> answer = run(chat(QStringLiteral("still here")));
    QCOMPARE(answer.size(), 4);
    QVERIFY(!manager()->expireTimer() || !manager()->expireTimer()->isActive());
}

void SessionEndToEndTest::callableMayDestroyChannelOnLastResult()
{
    QVERIFY(!openSession(v5Create()).isEmpty());
    // Clears itself when the object is destroyed, so the end of the channel can be observed
    // without touching a dangling pointer.
    QPointer<ToviSessionNotify> alive(m_session);
    tovi::ICopilotSessionNotify *channel = m_channel;
    m_channel = nullptr; // the callable destroys it
    m_session = nullptr;
    int calls = 0;
    bool sawLast = false;
    channel->request(chat(QStringLiteral("bye"), true), [&](const QString &, const tovi::ToviIpcResult &r) {
        ++calls;
        // Destroys the channel from inside its own callback, with the delivery of the last result
        // still on the stack.
        if (r.resultMap.value(QStringLiteral("msg_finished")).toBool()) {
            sawLast = true;
            DestroyCopilotChannel(channel);
        }
        return false;
    });
    QTRY_VERIFY_WITH_TIMEOUT(!alive, kResultTimeoutMs);
    QVERIFY(sawLast);
    // The reply and 3 pushes, with no call after the one that destroyed the channel.
    QCOMPARE(calls, 4);
}

TOVI_TEST_MAIN(SessionEndToEndTest)
#include "sessione2etest.moc"
