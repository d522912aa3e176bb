// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovisessionnotify.h"

#include "logcapture.h"
#include "resultcollector.h"
#include "sessiontestsupport.h"
#include "tovitestmain.h"

#include <toviclient/toviclient.h>

#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace sessiontest;

namespace {

/// Runs everything already queued, without waiting for anything new.
void drainEvents()
{
    // Handling one event can queue another, so a single pass could stop halfway through a short
    // chain. Three passes let such a chain finish and still keep the loop bounded.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

/// A callable for request() that records what it is given.
struct CallableLog {
    // Keeps the identifier each call was given, which shows whether a re-sent request is reported
    // under its caller's identifier or under the new one.
    QList<QPair<QString, tovi::ToviIpcResult>> calls;
    int countFor(const QString &taskId) const
    {
        int n = 0;
        for (const auto &c : calls)
            n += c.first == taskId ? 1 : 0;
        return n;
    }
    // The returned function points back to this log, so no result may be delivered once the log is
    // gone. Its return value goes to the channel: true ends delivery for the task, false lets
    // further results come.
    ToviSessionNotify::RequestCallback callback(bool done = false)
    {
        return [this, done](const QString &taskId, const tovi::ToviIpcResult &result) {
            calls.append(qMakePair(taskId, result));
            return done;
        };
    }
};

} // namespace

// Each test makes its own channel and with it its own session manager, so session state does not
// pass from one test to the next.
class ToviSessionNotifyTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void chatBeforeSessionFailsLater();
    void chatBeforeSessionFailsLaterForCallable();
    void creationThenChat_data();
    void creationThenChat();
    void constReferenceArgumentSent();
    void refusedCall_data();
    void refusedCall();
    void heldWhileCreatingReachCallers();
    void expiredRecreatedAndResent_data();
    void expiredRecreatedAndResent();
    void failedCreationFailsHeldOnce();
    void closeWhileCreating();
    void callableReturningTrueEndsDelivery();
    void callableMayDestroyChannel_data();
    void callableMayDestroyChannel();
    void unsupportedBodySentUnchanged();
    void receiverGoneBeforeResult();
    void exportedChannel();

private:
    StandInServer m_server;
    /// Creates the session through asyncCall and waits until the channel has read it.
    void openSession(ToviSessionNotify &channel, ResultCollector &collector, bool v5, const QString &sessionId);
    /// Lets the expiry timer fire now and returns the identifier of the creation it starts.
    QString expireSession(ToviSessionNotify &channel);
};

void ToviSessionNotifyTest::initTestCase()
{
    // Every call goes to the in-process stand-in server beside this program, which answers only
    // what the test tells it to.
    QVERIFY(m_server.load());
}

// A failed check in here returns from this helper only. The calling test then goes on without a
// proper session, so when several checks fail, the first one is the one to look at.
void ToviSessionNotifyTest::openSession(ToviSessionNotify &channel, ResultCollector &collector, bool v5, const QString &sessionId)
{
    const tovi::ToviIpcArg create = v5 ? v5Create() : classicCreate();
    const QString createId =
        channel.asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, create), &collector, QStringLiteral("onResult"));
    QVERIFY(!createId.isEmpty());
    // The creation goes out inside asyncCall itself, so no waiting is needed. The session manager
    // exists by then, but stays Uninit until the answer has been read.
    QVERIFY(m_server.received(createId));
    QVERIFY(channel.sessionManager());
    QCOMPARE(channel.sessionManagerObject()->sessionState(), KSessionManager::Uninit);

    // expireSession needs the expiry timer to be still active, so the lifetime given here has to
    // outlast the test.
    const QString data = v5 ? v5SessionData(sessionId, 600000) : classicSessionData(sessionId, 3600);
    QVERIFY(m_server.answer(createId, result(createId, data, true)));
    // The creation reaches its caller like any result, and sets the session up.
    QTRY_COMPARE(collector.countFor(createId), 1);
    QCOMPARE(channel.sessionManager()->sessionId(), sessionId);
    QCOMPARE(channel.sessionManager()->isEnableV5(), v5);
    QCOMPARE(channel.sessionManagerObject()->sessionState(), KSessionManager::Valid);
    QVERIFY(!channel.hasRecord(createId));
}

// Gives an empty string when there is no manager, no active expiry timer, or no creation within
// two seconds, so callers that need the creation check the result.
QString ToviSessionNotifyTest::expireSession(ToviSessionNotify &channel)
{
    KSessionManager *manager = channel.sessionManagerObject();
    if (!manager || !manager->expireTimer() || !manager->expireTimer()->isActive())
        return QString();
    // Stopped first so that the timer cannot also fire by itself. The signal is then invoked by
    // name, because timeout is a private signal of QTimer and cannot be emitted from outside.
    manager->expireTimer()->stop();
    QMetaObject::invokeMethod(manager->expireTimer(), "timeout");
    // The channel sends the creation from the event loop.
    if (!QTest::qWaitFor([&] { return !channelCreationTaskId(channel).isEmpty(); }, 2000))
        return QString();
    return channelCreationTaskId(channel);
}

// A chat without a session is still accepted and given an identifier; its failure follows from the
// event loop. The checks before the first QTRY line must stay there, as they describe the moment
// before any event has run.
void ToviSessionNotifyTest::chatBeforeSessionFailsLater()
{
    ToviSessionNotify channel;
    ResultCollector collector;
    QVERIFY(!channel.sessionManager());

    const QString id = channel.asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, chat(QStringLiteral("hi"))), &collector,
                                         QStringLiteral("onResult"));

    QVERIFY(!id.isEmpty());
    QCOMPARE(collector.count(), 0); // never inside the caller's own call
    QVERIFY(channel.sessionManager());
    // The record is gone while the failure is still queued, so a missing record does not mean that
    // the caller has had its result.
    QVERIFY(!channel.hasRecord(id));
    QVERIFY(!m_server.received(id)); // nothing went out
    QTRY_COMPARE(collector.count(), 1);
    const ResultCollector::Entry &entry = collector.last();
    QCOMPARE(entry.taskId, id);
    QCOMPARE(entry.result.state, int(tovi::StateSessionUninit));
    QCOMPARE(entry.result.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("400"));
    // Compared letter for letter, here and in the callable test, so a change to this text in the
    // channel has to be made in both.
    QCOMPARE(entry.result.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FaileOnSessionUninit"));
    QCOMPARE(entry.result.resultMap.value(QStringLiteral("taskId")).toString(), id);
    QVERIFY(entry.result.resultMap.value(QStringLiteral("msg_finished")).toBool());
}

void ToviSessionNotifyTest::chatBeforeSessionFailsLaterForCallable()
{
    ToviSessionNotify channel;
    CallableLog log;

    const QString id = channel.request(chat(QStringLiteral("hi")), log.callback());

    QVERIFY(!id.isEmpty());
    QVERIFY(log.calls.isEmpty());
    // Unlike the record of a receiver slot, the callable has to be kept until the queued failure
    // has been delivered through it. Only after that may both the record and the callable be gone.
    QVERIFY(channel.hasRequestCallback(id));
    QTRY_COMPARE(log.calls.size(), 1);
    QCOMPARE(log.calls.first().first, id);
    QCOMPARE(log.calls.first().second.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FaileOnSessionUninit"));
    QVERIFY(!channel.hasRecord(id));
    QVERIFY(!channel.hasRequestCallback(id));
}

void ToviSessionNotifyTest::creationThenChat_data()
{
    QTest::addColumn<bool>("v5");
    QTest::addRow("classic") << false;
    QTest::addRow("v5") << true;
}

// Sends one chat over an open session, once for each protocol, and follows it from the request the
// server sees to the last piece of the answer.
void ToviSessionNotifyTest::creationThenChat()
{
    QFETCH(bool, v5);
    ToviSessionNotify channel;
    ResultCollector collector;
    openSession(channel, collector, v5, QStringLiteral("S1"));

    const QString id = channel.asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, chat(QStringLiteral("hello"), v5)),
                                         &collector, QStringLiteral("onResult"));
    QVERIFY(!id.isEmpty());
    QVERIFY(m_server.received(id));
    const QJsonObject body = bodyOf(m_server.request(id));
    QCOMPARE(body.value(QStringLiteral("content")).toString(), QStringLiteral("hello"));
    // The chat was built with nothing but "content", so a session key found here was added by the
    // channel. The v5 protocol nests it as session_info.session_id, the classic one puts
    // chat_sess_id at the top level, and the two must not be mixed.
    if (v5) {
        QCOMPARE(body.value(QStringLiteral("session_info")).toObject().value(QStringLiteral("session_id")).toString(),
                 QStringLiteral("S1"));
        QVERIFY(!body.contains(QStringLiteral("chat_sess_id")));
    } else {
        QCOMPARE(body.value(QStringLiteral("chat_sess_id")).toString(), QStringLiteral("S1"));
    }

    // A streamed answer: every piece reaches the caller under its identifier, then the records go.
    QVERIFY(m_server.answer(id, result(id, QStringLiteral("{\"text\":\"a\"}"), false)));
    QVERIFY(m_server.answer(id, result(id, QStringLiteral("{\"text\":\"b\"}"), false)));
    QVERIFY(m_server.answer(id, result(id, QStringLiteral("{\"text\":\"c\"}"), true)));
    // Three answers went in and just the last was finished, so three entries are expected, one of
    // them final. The record may go only with that last piece, which is why it is checked after
    // the wait.
    QTRY_COMPARE(collector.countFor(id), 3);
    QCOMPARE(collector.finalCountFor(id), 1);
    // Entry 1 is the second piece; finding "b" there shows that the order was kept.
    QCOMPARE(collector.entriesFor(id).at(1).result.resultMap.value(QStringLiteral("data")).toString(), QStringLiteral("{\"text\":\"b\"}"));
    QVERIFY(!channel.hasRecord(id));

    if (v5) {
        // A history request names the session in its path and keeps its body.
        tovi::ToviIpcArg history = chat(QStringLiteral("h"));
        history.action = QStringLiteral("http_request");
        // The "x" in the path stands where the session identifier belongs. The channel has to
        // replace it, giving "/office/v5/ai/sessions/S1/history/apply".
        history.argMap.insert(QStringLiteral("ext"),
                              QJsonObject{{QStringLiteral("enable_v5"), true},
                                          {QStringLiteral("use_http"), true},
                                          {QStringLiteral("api_path"), QStringLiteral("/office/v5/ai/sessions/x/history/apply")}});
        // Taken before the call, so that the comparison below would show any session key added to
        // the body, as happens with a chat.
        const QVariant historyData = history.argMap.value(QStringLiteral("data"));
        CallableLog log;
        const QString hid = channel.request(history, log.callback());
        QCOMPARE(extOf(m_server.request(hid)).value(QStringLiteral("api_path")).toString(),
                 QStringLiteral("/office/v5/ai/sessions/S1/history/apply"));
        QCOMPARE(m_server.request(hid).argMap.value(QStringLiteral("data")), historyData);
    }
}

// Q_ARG passes the type name as it is spelled, here with const and a reference. The channel has to
// recognise the request in this spelling too, and still put the session into it.
void ToviSessionNotifyTest::constReferenceArgumentSent()
{
    ToviSessionNotify channel;
    ResultCollector collector;
    openSession(channel, collector, false, QStringLiteral("S1"));
    const tovi::ToviIpcArg request = chat(QStringLiteral("spelled otherwise"));
    const QString id = channel.asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(const tovi::ToviIpcArg &, request), &collector,
                                         QStringLiteral("onResult"));
    QVERIFY(!id.isEmpty());
    QVERIFY(m_server.received(id));
    const tovi::ToviIpcArg sent = m_server.request(id);
    QCOMPARE(sent.action, QStringLiteral("send_completion_msg"));
    QCOMPARE(bodyOf(sent).value(QStringLiteral("content")).toString(), QStringLiteral("spelled otherwise"));
    QCOMPARE(bodyOf(sent).value(QStringLiteral("chat_sess_id")).toString(), QStringLiteral("S1"));
}

// Each row breaks one name and keeps the other valid, so the refusal can have only one cause. The
// column "named" holds the text the warning has to show; in the second row it stops at the opening
// bracket, which leaves the argument types out of the expectation.
void ToviSessionNotifyTest::refusedCall_data()
{
    QTest::addColumn<QString>("ipcMethod");
    QTest::addColumn<QString>("callbackMethod");
    QTest::addColumn<QString>("named");
    QTest::addRow("receiver slot of another signature") << QStringLiteral("copilotIpcCall") << QStringLiteral("onWrongSignature")
                                                        << QStringLiteral("onWrongSignature(QString,tovi::ToviIpcResult)");
    QTest::addRow("method the handler does not serve")
        << QStringLiteral("copilotIpcCal") << QStringLiteral("onResult") << QStringLiteral("ToviIpcHandler has no method copilotIpcCal(");
}

// Refused before the session manager sees it: nothing is sent, held or recorded, and no result
// ever comes; the warning names what was wrong.
void ToviSessionNotifyTest::refusedCall()
{
    QFETCH(QString, ipcMethod);
    QFETCH(QString, callbackMethod);
    QFETCH(QString, named);
    ToviSessionNotify channel;
    ResultCollector collector;
    openSession(channel, collector, false, QStringLiteral("S1"));
    // The creation from openSession is already in the server's list and its result in the
    // collector. The count is therefore taken as a baseline and the entries are cleared, so that
    // only effects of the refused call show below.
    const int received = m_server.taskIds().size();
    collector.entries.clear();

    LogCapture log;
    const QString id = channel.asyncCall(ipcMethod, Q_ARG(tovi::ToviIpcArg, chat(QStringLiteral("hi"))), &collector, callbackMethod);
    QVERIFY(id.isEmpty());
    verifyOneCallRefusal(log, QStringLiteral("ToviSessionNotify::asyncCall"), named);
    // A failed check inside the helper returns from the helper alone, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_server.taskIds().size(), received);
    QVERIFY(channel.recordIds().isEmpty());
    QVERIFY(channel.sessionManagerObject()->sessionCallbackIds().isEmpty());
    // There is no event to wait for when nothing should come, so the queue is run dry before the
    // collector is counted.
    drainEvents();
    QCOMPARE(collector.count(), 0);

    // Also a chat that would have waited for a session being made.
    expireSession(channel);
    // A valid chat would now get an identifier and be held until the creation is answered. An
    // empty identifier and no session callback show that the names are checked before a request is
    // held.
    QCOMPARE(channel.asyncCall(ipcMethod, Q_ARG(tovi::ToviIpcArg, chat(QStringLiteral("hi"))), &collector, callbackMethod), QString());
    QVERIFY(channel.sessionManagerObject()->sessionCallbackIds().isEmpty());
}

// Two chats made during a creation, one for a receiver slot and one for a callable, have to wait
// for the new session and then go out under new identifiers, while their callers see only the
// identifiers they were given.
void ToviSessionNotifyTest::heldWhileCreatingReachCallers()
{
    ToviSessionNotify channel;
    ResultCollector collector;
    openSession(channel, collector, false, QStringLiteral("S1"));
    const QString createId = expireSession(channel);
    QVERIFY(!createId.isEmpty());
    QCOMPARE(channel.sessionManagerObject()->sessionState(), KSessionManager::Creating);
    QCOMPARE(m_server.request(createId).action, QStringLiteral("get_chat_session"));

    CallableLog log;
    const QString idA = channel.asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, chat(QStringLiteral("a"))), &collector,
                                          QStringLiteral("onResult"));
    const QString idB = channel.request(chat(QStringLiteral("b")), log.callback());
    QVERIFY(!idA.isEmpty());
    QVERIFY(!idB.isEmpty());
    // Both callers have their identifiers already, but nothing may reach the server before the new
    // session is known.
    QVERIFY(!m_server.received(idA));
    QVERIFY(!m_server.received(idB));
    // The collector still holds the result from openSession, so later counts are compared with
    // this one and not with zero.
    const int resultsBefore = collector.count();

    QVERIFY(m_server.answer(createId, result(createId, classicSessionData(QStringLiteral("S2"), 3600), true)));
    QTRY_VERIFY(!resentTaskId(channel, idA).isEmpty() && !resentTaskId(channel, idB).isEmpty());
    QCOMPARE(channel.sessionManager()->sessionId(), QStringLiteral("S2"));
    QVERIFY(!channel.hasRecord(createId));
    const QString sentA = resentTaskId(channel, idA);
    const QString sentB = resentTaskId(channel, idB);
    QVERIFY(sentA != idA && sentB != idB && sentA != sentB);
    QVERIFY(m_server.received(sentA));
    QVERIFY(m_server.received(sentB));
    // The session is written into the body when the request is re-sent, not when it is held;
    // otherwise these would still name the expired S1.
    QCOMPARE(bodyOf(m_server.request(sentA)).value(QStringLiteral("chat_sess_id")).toString(), QStringLiteral("S2"));
    QCOMPARE(bodyOf(m_server.request(sentB)).value(QStringLiteral("chat_sess_id")).toString(), QStringLiteral("S2"));
    QCOMPARE(collector.count(), resultsBefore); // the creation the channel made is nobody's result

    // The answers are interleaved: the callable's chat finishes between the two pieces of the
    // other. Ending one task must not end the other or mix up their results.
    QVERIFY(m_server.answer(sentA, result(sentA, QStringLiteral("{\"text\":\"a1\"}"), false)));
    QVERIFY(m_server.answer(sentB, result(sentB, QStringLiteral("{\"text\":\"b1\"}"), true)));
    QVERIFY(m_server.answer(sentA, result(sentA, QStringLiteral("{\"text\":\"a2\"}"), true)));
    QTRY_COMPARE(collector.countFor(idA), 2);
    QTRY_COMPARE(log.countFor(idB), 1);
    // Results arrive from the server under the re-sent identifiers and have to be translated back,
    // so nothing may be reported under those.
    QCOMPARE(collector.countFor(sentA), 0);
    QCOMPARE(log.countFor(sentB), 0);
    QCOMPARE(collector.finalCountFor(idA), 1);
    // Each re-sent request has two identifiers, and the final answer has to clear both; a record
    // left behind would stay in the channel with no result to end it.
    for (const QString &id : {idA, idB, sentA, sentB})
        QVERIFY2(!channel.hasRecord(id), qPrintable(id));
    QVERIFY(!channel.hasRequestCallback(idB));
}

void ToviSessionNotifyTest::expiredRecreatedAndResent_data()
{
    QTest::addColumn<bool>("expiredAgain");
    QTest::addRow("re-sent request answered") << false;
    QTest::addRow("re-sent request expired again") << true;
}

// Error 50101 on a chat makes the channel create a new session and send the chat again, without
// telling the caller. This happens once for a request: in the second row the same error comes back
// for the re-sent chat and is passed on.
void ToviSessionNotifyTest::expiredRecreatedAndResent()
{
    QFETCH(bool, expiredAgain);
    ToviSessionNotify channel;
    ResultCollector collector;
    openSession(channel, collector, false, QStringLiteral("S1"));
    const QString id = channel.asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, chat(QStringLiteral("a"))), &collector,
                                         QStringLiteral("onResult"));

    LogCapture logs;
    QVERIFY(m_server.answer(id, result(id, QString(), true, QStringLiteral("50101"))));
    QTRY_VERIFY(!channelCreationTaskId(channel).isEmpty());
    const QString createId = channelCreationTaskId(channel);
    QCOMPARE(collector.countFor(id), 0); // swallowed
    QVERIFY(logs.contains(QStringLiteral("handlerSessionResponse, taskId: %1").arg(id)));
    // The record stays although the error was marked finished, because the caller is still owed a
    // result under this identifier.
    QVERIFY(channel.hasRecord(id));

    QVERIFY(m_server.answer(createId, result(createId, classicSessionData(QStringLiteral("S2"), 3600), true)));
    QTRY_VERIFY(!resentTaskId(channel, id).isEmpty());
    const QString sent = resentTaskId(channel, id);
    QCOMPARE(bodyOf(m_server.request(sent)).value(QStringLiteral("chat_sess_id")).toString(), QStringLiteral("S2"));

    // Passing on the second error is what keeps a server that rejects every session from driving
    // the channel into an endless round of creations and re-sends.
    if (expiredAgain) {
        QVERIFY(m_server.answer(sent, result(sent, QString(), true, QStringLiteral("50101"))));
        QTRY_COMPARE(collector.countFor(id), 1);
        QCOMPARE(collector.last().result.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("50101"));
        // A further creation would be sent from the event loop, so the queue has to run before its
        // absence means anything.
        drainEvents();
        QVERIFY(channelCreationTaskId(channel).isEmpty()); // no further creation
        QCOMPARE(channel.sessionManagerObject()->sessionState(), KSessionManager::Valid);
    } else {
        QVERIFY(m_server.answer(sent, result(sent, QStringLiteral("{\"text\":\"x\"}"), false)));
        QVERIFY(m_server.answer(sent, result(sent, QStringLiteral("{\"text\":\"y\"}"), true)));
        QTRY_COMPARE(collector.countFor(id), 2);
    }
    QCOMPARE(collector.countFor(sent), 0);
    QVERIFY(!channel.hasRecord(id));
    QVERIFY(!channel.hasRecord(sent));
    QVERIFY(channel.sessionManagerObject()->sessionCallbackIds().isEmpty());
}

// When the renewal fails, every held request gets exactly one failure, whether it came with a slot
// or a callable, and nothing stays held.
void ToviSessionNotifyTest::failedCreationFailsHeldOnce()
{
    ToviSessionNotify channel;
    ResultCollector collector;
    openSession(channel, collector, true, QStringLiteral("S1"));
    const QString createId = expireSession(channel);
    QVERIFY(!createId.isEmpty());
    CallableLog log;
    const QString idA = channel.asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, chat(QStringLiteral("a"), true)),
                                          &collector, QStringLiteral("onResult"));
    const QString idB = channel.request(chat(QStringLiteral("b"), true), log.callback());

    QVERIFY(m_server.answer(createId, result(createId, QString(), true, QStringLiteral("50001"))));
    QTRY_COMPARE(collector.countFor(idA), 1);
    QTRY_COMPARE(log.countFor(idB), 1);
    // Gives a second, unwanted delivery the chance to show up before the counts are compared
    // again.
    drainEvents();
    QCOMPARE(collector.countFor(idA), 1);
    QCOMPARE(log.calls.size(), 1);
    // Held callers do not get the server's own result, which has state 0 and the message "failed".
    // The channel makes one for them with its own state and text.
    QCOMPARE(collector.last().result.state, int(tovi::StateSessionInvalid));
    QCOMPARE(collector.last().result.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnSessionInvalid"));
    QCOMPARE(log.calls.first().second.resultMap.value(QStringLiteral("error_message")).toString(),
             QStringLiteral("FailedOnSessionInvalid"));
    QVERIFY(channel.sessionManagerObject()->sessionCallbackIds().isEmpty());
    QVERIFY(!channel.hasRecord(idB));
    QVERIFY(!channel.hasRequestCallback(idB));
    // A failed renewal ends in Invalid, while a closed session ends in Uninit, as
    // closeWhileCreating shows.
    QCOMPARE(channel.sessionManagerObject()->sessionState(), KSessionManager::Invalid);
}

// A close made during a creation is held like a chat. Sent at once, it could not name the session
// being made, and that session would stay open after it.
void ToviSessionNotifyTest::closeWhileCreating()
{
    ToviSessionNotify channel;
    ResultCollector collector;
    openSession(channel, collector, false, QStringLiteral("S1"));
    const QString createId = expireSession(channel);
    QVERIFY(!createId.isEmpty());
    const QString closeId = channel.asyncCall(QStringLiteral("copilotIpcCall"),
                                              Q_ARG(tovi::ToviIpcArg, chat(QString(), false, QStringLiteral("Close_Session"))), &collector,
                                              QStringLiteral("onResult"));
    QVERIFY(!closeId.isEmpty());
    QVERIFY(!m_server.received(closeId)); // held

    QVERIFY(m_server.answer(createId, result(createId, classicSessionData(QStringLiteral("S2"), 3600), true)));
    QTRY_VERIFY(!resentTaskId(channel, closeId).isEmpty());
    const QString sent = resentTaskId(channel, closeId);
    QCOMPARE(bodyOf(m_server.request(sent)).value(QStringLiteral("chat_sess_id")).toString(), QStringLiteral("S2"));
    // Sending the close does not end the session: the new one stays alive, with its timer running,
    // until the server has answered.
    QVERIFY(channel.sessionManagerObject()->expireTimer()->isActive());

    QVERIFY(m_server.answer(sent, result(sent, QStringLiteral("{}"), true)));
    QTRY_COMPARE(collector.countFor(closeId), 1);
    KSessionManager *manager = channel.sessionManagerObject();
    // The answer clears the identifier and stops the timer. A timer left running would start a new
    // creation for a session the caller has closed.
    QCOMPARE(manager->sessionState(), KSessionManager::Uninit);
    QVERIFY(manager->sessionId().isEmpty());
    QVERIFY(!manager->expireTimer()->isActive());
    QVERIFY(!channel.hasRecord(sent));
}

void ToviSessionNotifyTest::callableReturningTrueEndsDelivery()
{
    ToviSessionNotify channel;
    ResultCollector collector;
    openSession(channel, collector, false, QStringLiteral("S1"));
    CallableLog log;
    // This callable returns true at its first result, which ends delivery although the piece is
    // not marked finished.
    const QString id = channel.request(chat(QStringLiteral("a")), log.callback(true));
    QVERIFY(channel.hasRecord(id));

    LogCapture logs;
    QVERIFY(m_server.answer(id, result(id, QStringLiteral("{\"n\":1}"), false)));
    QTRY_COMPARE(log.calls.size(), 1);
    QVERIFY(!channel.hasRecord(id));
    QVERIFY(!channel.hasRequestCallback(id));

    QVERIFY(m_server.answer(id, result(id, QStringLiteral("{\"n\":2}"), true)));
    QTRY_VERIFY(logs.contains(QStringLiteral("checkHasCallback error, taskId: %1").arg(id)));
    QCOMPARE(log.calls.size(), 1);
}

void ToviSessionNotifyTest::callableMayDestroyChannel_data()
{
    QTest::addColumn<bool>("onLast");
    QTest::addColumn<bool>("resent");
    QTest::addRow("on the last result") << true << false;
    QTest::addRow("on an intermediate result") << false << false;
    QTest::addRow("on the last result of a re-sent request") << true << true;
}

// The callable destroys the channel in the middle of a delivery, so after calling it the channel
// must not touch its own members. The rows cover a final result, an intermediate one and the
// result of a re-sent request.
void ToviSessionNotifyTest::callableMayDestroyChannel()
{
    QFETCH(bool, onLast);
    QFETCH(bool, resent);
    // Made by the exported factory and not on the stack, because the callable has to destroy it.
    // The cast gives access to the records, which the two task lookups need.
    tovi::ICopilotSessionNotify *iface = CreateCopilotSessionChannel();
    auto *channel = dynamic_cast<ToviSessionNotify *>(iface);
    QVERIFY(channel);
    QPointer<ToviSessionNotify> alive(channel);
    ResultCollector collector;
    openSession(*channel, collector, false, QStringLiteral("S1"));

    int calls = 0;
    const QString id = channel->request(chat(QStringLiteral("a")), [&](const QString &, const tovi::ToviIpcResult &result) {
        ++calls;
        // With onLast false the first result destroys the channel. The false returned afterwards
        // asks for more results from a channel that no longer exists, which must do no harm.
        if (!onLast || result.resultMap.value(QStringLiteral("msg_finished")).toBool())
            DestroyCopilotChannel(iface);
        return false;
    });
    QString sentId = id;
    // The 50101 result is marked finished, so the callable would destroy the channel here if it
    // were passed on. The later check that calls is 1 shows that it was swallowed.
    if (resent) {
        QVERIFY(m_server.answer(id, result(id, QString(), true, QStringLiteral("50101"))));
        QTRY_VERIFY(!channelCreationTaskId(*channel).isEmpty());
        const QString createId = channelCreationTaskId(*channel);
        QVERIFY(m_server.answer(createId, result(createId, classicSessionData(QStringLiteral("S2"), 3600), true)));
        QTRY_VERIFY(!resentTaskId(*channel, id).isEmpty());
        sentId = resentTaskId(*channel, id);
    }

    // Finished exactly when onLast is set, so each row's destroying condition is met by this one
    // result.
    QVERIFY(m_server.answer(sentId, result(sentId, QStringLiteral("{}"), !onLast ? false : true)));
    QTRY_VERIFY(!alive);
    QCOMPARE(calls, 1);
    // A later result for the task finds the channel gone and is dropped by the client manager.
    LogCapture logs;
    QVERIFY(m_server.answer(sentId, result(sentId, QStringLiteral("{}"), true)));
    drainEvents();
    QCOMPARE(calls, 1);
}

void ToviSessionNotifyTest::unsupportedBodySentUnchanged()
{
    ToviSessionNotify channel;
    ResultCollector collector;
    openSession(channel, collector, false, QStringLiteral("S1"));
    tovi::ToviIpcArg request = chat(QStringLiteral("x"));
    // Replaces the text body with a map, which is neither text nor a JSON object. The channel
    // cannot add a session to that, so it sends the request as it is and logs one warning.
    request.argMap.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("content"), QStringLiteral("x")}});

    LogCapture logs;
    const QString id =
        channel.asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, request), &collector, QStringLiteral("onResult"));

    QVERIFY(m_server.received(id));
    // Compared with the channel's own record, since the server sees each argument as text and
    // could not show that the map was left alone.
    QCOMPARE(channel.record(id).arg.argMap, request.argMap);
    QCOMPARE(logs.count(QStringLiteral("data.type: %1, convert error").arg(int(QMetaType::QVariantMap))), 1);
}

void ToviSessionNotifyTest::receiverGoneBeforeResult()
{
    ToviSessionNotify channel;
    ResultCollector collector;
    openSession(channel, collector, false, QStringLiteral("S1"));
    auto *gone = new ResultCollector;
    const QString id = channel.asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, chat(QStringLiteral("a"))), gone,
                                         QStringLiteral("onResult"));
    // The request is already out, so its answer will come for a receiver that no longer exists.
    delete gone;

    LogCapture logs;
    QVERIFY(m_server.answer(id, result(id, QStringLiteral("{}"), true)));
    // Nobody is left to count the result, so the warning marks the moment it was handled. The
    // record has to be cleared all the same.
    QTRY_VERIFY(logs.contains(QStringLiteral("cob.hostObj is nullptr, taskId: %1").arg(id)));
    QVERIFY(!channel.hasRecord(id));
    QVERIFY(channel.sessionManagerObject()->sessionCallbackIds().isEmpty());
}

// Uses the channel as a host does, through the exported functions and the interface alone, and
// checks when the session manager comes into being.
void ToviSessionNotifyTest::exportedChannel()
{
    tovi::ICopilotSessionNotify *iface = CreateCopilotSessionChannel();
    QVERIFY(iface);
    auto *object = dynamic_cast<QObject *>(iface);
    QVERIFY(object);
    // qobject_cast looks up an interface by this name through qt_metacast, so the name has to be
    // known to the class and lead to the same interface pointer.
    QCOMPARE(static_cast<tovi::ICopilotSessionNotify *>(object->qt_metacast("tovi::ICopilotSessionNotify")), iface);
    QVERIFY(!iface->sessionManager());

    // Only a tovi::ToviIpcArg is a request.
    ResultCollector collector;
    const QVariantMap notARequest;
    QVERIFY(iface->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(QVariantMap, notARequest), &collector, QStringLiteral("onResult"))
                .isEmpty());
    // An empty argument has neither a type name nor data, so it has to be turned away before
    // anything reads from it.
    QVERIFY(iface->asyncCall(QStringLiteral("copilotIpcCall"), QGenericArgument(), &collector, QStringLiteral("onResult")).isEmpty());

    // A request outside the session goes out as it is, with no session manager.
    tovi::ToviIpcArg plain;
    plain.action = QStringLiteral("get_user_info");
    plain.argMap.insert(QStringLiteral("data"), QStringLiteral("{}"));
    const QString id =
        iface->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, plain), &collector, QStringLiteral("onResult"));
    QVERIFY(m_server.received(id));
    QVERIFY(!iface->sessionManager());
    QVERIFY(m_server.answer(id, result(id, QStringLiteral("{}"), true)));
    QTRY_COMPARE(collector.countFor(id), 1);

    // The first session request creates the manager, even though no session exists and the chat
    // can only fail. That failure is still queued when the channel is destroyed below, so this
    // callable is not expected to run.
    iface->request(chat(QStringLiteral("x")), [](const QString &, const tovi::ToviIpcResult &) { return false; });
    tovi::ISessionManager *manager = iface->sessionManager();
    QVERIFY(manager);
    auto *managerObject = dynamic_cast<KSessionManager *>(manager);
    QVERIFY(managerObject);
    QCOMPARE(static_cast<tovi::ISessionManager *>(managerObject->qt_metacast("tovi::ISessionManager")), manager);
    QVERIFY(manager->sessionId().isEmpty());

    QPointer<QObject> alive(object);
    DestroyCopilotChannel(iface);
    // Checked without waiting: the channel has to be gone when DestroyCopilotChannel returns,
    // before any further event runs.
    QVERIFY(!alive);
    drainEvents(); // the failure queued for the destroyed channel is dropped
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in a source file;
// without it the class would have no meta-object code to link.
TOVI_TEST_MAIN(ToviSessionNotifyTest)
#include "tovisessionnotifytest.moc"
