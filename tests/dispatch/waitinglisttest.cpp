// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The client manager in a process without the in-process server library: calls made while no
// connection stands wait for the cloud-service start and then end, each exactly once.

#include "dispatchfixture.h"
#include "logcapture.h"
#include "refserverprocess.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include "kcirroserviceutil.h"
#include "toviclientmgr.h"
#include "tovirequestnotify.h"

#include <lumolite/kcoreapplication.h>
#include <lumolite/klibraries.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace DispatchFixture;

// Follows calls through the waiting list: a call enters it, a start of the cloud-service process
// is requested at most once per 30 seconds, and the one-second check ends the wait with an error
// or a send. Time is moved by advanceClockForTest() and the check is fired by hand, so the tests
// do not sit out the real limits. While a check is armed, further calls join it; once it has run,
// calls inside the limit fail without a new one. Two tests depend on their position: the library
// lookup must come first and the live server last.
class WaitingListTest : public DispatchTestCase
{
    Q_OBJECT

private:
    // Hides the base class's call(), so the body has to name the base explicitly; an unqualified
    // call with four arguments would not compile.
    static QString call(ResultCollector *receiver, const QString &taskId = QString())
    {
        return DispatchTestCase::call(receiver, QStringLiteral("chat"), QVariantMap(), taskId);
    }
    // Checks the full shape of the "not connected" error for one call. A failing QCOMPARE returns
    // from this helper alone: the test is marked as failed, but its body carries on after the
    // helper.
    static void verifyUnconnectedFailure(const ResultCollector &receiver, const QString &taskId)
    {
        // Has to come before first() below, which must not be called on an empty list.
        QCOMPARE(receiver.countFor(taskId), 1);
        const tovi::ToviIpcResult r = receiver.entriesFor(taskId).first().result;
        QCOMPARE(r.state, int(tovi::StateIpcUnconnected));
        QCOMPARE(r.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("400"));
        QCOMPARE(r.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnIpcUnconnected"));
        QCOMPARE(r.resultMap.value(QStringLiteral("msg_finished")).toString(), QStringLiteral("true"));
        QCOMPARE(r.resultMap.value(QStringLiteral("taskId")).toString(), taskId);
        // toLongLong() gives 0 for text that is no number, and 0 would pass the >= 0 test. The
        // flag is what proves that the duration is numeric.
        bool isNumber = false;
        QVERIFY(r.resultMap.value(QStringLiteral("duration")).toString().toLongLong(&isNumber) >= 0);
        QVERIFY(isNumber);
    }

private Q_SLOTS:
    // Runs first: the first call of the process is the one that looks for the library.
    void absentLibraryIsLookedForOnceAndWarnedOnEveryCall()
    {
        LogCapture log;
        ResultCollector receiver;
        const QString first = call(&receiver);
        const QString second = call(&receiver);
        QVERIFY(!first.isEmpty());
        QVERIFY(!second.isEmpty());
        // The lookup is remembered: the first call tries to load the library and warns, the second
        // one just warns. Hence one load failure against two warnings.
        QCOMPARE(log.count(QStringLiteral("fail to load tovisdk:toviserver")), 1);
        QCOMPARE(log.count(QStringLiteral("curr proc is not to ensureLocaLService")), 2);
        const QStringList warnings = log.texts(QStringLiteral("toviclient"));
        QVERIFY(warnings.contains(
            QStringLiteral("__ai_copilot__>func: ToviClientMgr::tryLocalService, warning: curr proc is not to ensureLocaLService")));
        QVERIFY(!KLibraries::getInstance()->item(QStringLiteral("toviserver")));
        // Both calls are left waiting on purpose; the reset before the next test clears them.
        QVERIFY(mgr()->hasPendingTask(first));
        QVERIFY(mgr()->hasPendingTask(second));
    }

    void waitingCallEndsOnce_data()
    {
        QTest::addColumn<bool>("withProxy");
        QTest::addColumn<bool>("cirroRunning");
        QTest::addColumn<QString>("givenTaskId");
        // Whether the process runs makes no difference to the outcome as long as no server
        // listens, so all the rows expect the same error. The last row checks that an identifier
        // given by the caller is used unchanged.
        QTest::addRow("proxy, process not running") << true << false << QString();
        QTest::addRow("proxy, process running, no server") << true << true << QString();
        QTest::addRow("no proxy") << false << false << QString();
        QTest::addRow("caller's task identifier") << true << false << QStringLiteral("given-task-1");
    }

    void waitingCallEndsOnce()
    {
        QFETCH(bool, withProxy);
        QFETCH(QString, givenTaskId);
        // Reads the "cirroRunning" column itself, which is why that column is not fetched here.
        useHostSettingOfRow();

        LogCapture log;
        ResultCollector receiver;
        const QString id = call(&receiver, givenTaskId);
        // A generated identifier is digits, then digits and dots, then twelve lowercase hex
        // digits, joined by underscores; "12_1.5_0123456789ab" would match.
        if (givenTaskId.isEmpty())
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d+_[0-9.]+_[0-9a-f]{12}$")).match(id).hasMatch(), qPrintable(id));
        else
            QCOMPARE(id, givenTaskId);
        QCOMPARE(receiver.count(), 0); // never inside asyncCall
        QVERIFY(mgr()->hasPendingTask(id));
        QVERIFY(!mgr()->hasTask(id));
        QVERIFY(log.contains(QStringLiteral("request ipc service")));
        QCOMPARE(m_proxy.startRequests, withProxy ? 1 : 0);
        if (withProxy) {
            // The fake proxy begins with lastSilent set to true, so false here shows that the
            // value really came with the start request.
            QCOMPARE(m_proxy.lastArgs, QString());
            QCOMPARE(m_proxy.lastSilent, false);
        }

        // The call waits for the one-second check, armed also without a proxy.
        drainEvents();
        // Nothing may arrive before the check has run, even with the event queue emptied.
        QCOMPARE(receiver.count(), 0);
        QVERIFY(fireStartCheck());
        QTRY_COMPARE(receiver.count(), 1);
        drainEvents();
        verifyUnconnectedFailure(receiver, id);
        // The failed call must be gone from both places: no longer waiting, and not turned into a
        // task either.
        QCOMPARE(mgr()->pendingCount(), 0);
        QVERIFY(!mgr()->hasTask(id));
    }

    // Without the host's proxy no call reaches a server, even one that listens: the cause is
    // named once, not at every start request, and again when it comes back after a proxy was there.
    void missingProxyIsNamedOnce()
    {
        const QString warning = QStringLiteral("the assistant server cannot be reached: the host services have no cloud-service proxy");
        LogCapture log;
        ResultCollector receiver;
        // Moving the clock by 30000 ms reaches the start limit, so the call is allowed to ask for
        // a start again. The check has to be fired each time, because a call made while it is
        // armed joins it and asks for nothing.
        const auto callAfterTheStartLimit = [&] {
            util()->advanceClockForTest(30000);
            call(&receiver);
            QVERIFY(fireStartCheck());
        };
        installProxy(nullptr);
        callAfterTheStartLimit();
        callAfterTheStartLimit();
        QTRY_COMPARE(receiver.count(), 2);
        // Two start requests without a proxy, one warning.
        QCOMPARE(log.count(warning), 1);

        // A start request that finds a proxy brings no warning, but it makes the manager ready to
        // warn again the next time the proxy is missing.
        installProxy(&m_proxy);
        callAfterTheStartLimit();
        QCOMPARE(m_proxy.startRequests, 1);
        QCOMPARE(log.count(warning), 1);
        installProxy(nullptr);
        callAfterTheStartLimit();
        // Four calls have been made by now, and the one made with a proxy failed like the others
        // because no server listens.
        QTRY_COMPARE(receiver.count(), 4);
        QCOMPARE(log.count(warning), 2);
    }

    // Calls made while the start asked for is pending wait for its check, however many and
    // however far apart within that second; none asks again, none fails early.
    void callsWhileStartPending_data()
    {
        QTest::addColumn<int>("calls");
        QTest::addColumn<bool>("cirroRunning");
        // With 200 ms between calls, five of them fall at 0, 200, 400, 600 and 800 ms, so even the
        // last is inside the one-second wait.
        QTest::addRow("two calls 200 ms apart, process not up") << 2 << false;
        QTest::addRow("five calls, process not up") << 5 << false;
        QTest::addRow("five calls, process up, no server") << 5 << true;
    }

    void callsWhileStartPending()
    {
        QFETCH(int, calls);
        QFETCH(bool, cirroRunning);
        // Set directly because these rows have no "withProxy" column; the proxy stays installed
        // throughout.
        m_proxy.running = cirroRunning;
        ResultCollector receiver;
        QStringList ids;
        for (int i = 0; i < calls; ++i) {
            if (i > 0)
                util()->advanceClockForTest(200);
            ids.append(call(&receiver));
        }
        // The first call asked for the start and the others joined it.
        QCOMPARE(m_proxy.startRequests, 1);
        drainEvents();
        QCOMPARE(receiver.count(), 0);
        for (const QString &id : qAsConst(ids))
            QVERIFY(mgr()->hasPendingTask(id));

        // The check settles all of them, each once.
        QVERIFY(fireStartCheck());
        // One firing must settle the whole list, and the second count after draining shows that no
        // call was answered twice.
        QTRY_COMPARE(receiver.count(), calls);
        drainEvents();
        QCOMPARE(receiver.count(), calls);
        for (const QString &id : qAsConst(ids))
            verifyUnconnectedFailure(receiver, id);
        QCOMPARE(mgr()->pendingCount(), 0);

        // Asking again within 30 s of the start, after its check ran, is refused: the call fails
        // at once, without a check of its own.
        LogCapture log;
        // At most 800 ms of test clock have been added since the start, far below 30 s, so this
        // call may not ask again. With the check already done there is nothing left to wait for
        // either.
        const QString late = call(&receiver);
        QCOMPARE(m_proxy.startRequests, 1);
        QVERIFY(!util()->startCheckTimer()->isActive());
        QTRY_COMPARE(receiver.countFor(late), 1);
        verifyUnconnectedFailure(receiver, late);
        // Shows that the late call was failed by the same method that empties the waiting list,
        // not by a separate path.
        QVERIFY(log.contains(QStringLiteral("func: ToviClientMgr::onPenddingCallbackErrorResponse, info: response")));
    }

    void startLimit_data()
    {
        QTest::addColumn<qint64>("later");
        QTest::addColumn<bool>("asksAgain");
        // The limit is inclusive: at 29999 ms the request is still refused, at exactly 30000 ms it
        // goes through.
        QTest::addRow("29.999 s later") << qint64(29999) << false;
        QTest::addRow("30 s later") << qint64(30000) << true;
        QTest::addRow("31 s later") << qint64(31000) << true;
    }

    void startLimit()
    {
        QFETCH(qint64, later);
        QFETCH(bool, asksAgain);
        ResultCollector receiver;
        const QString a = call(&receiver);
        QCOMPARE(m_proxy.startRequests, 1);
        // The first start has to be settled before the clock moves. With its check still armed,
        // the second call would join it and the limit would not be tested.
        QVERIFY(fireStartCheck());
        QTRY_COMPARE(receiver.count(), 1);

        util()->advanceClockForTest(later);
        const QString b = call(&receiver);
        QCOMPARE(m_proxy.startRequests, asksAgain ? 2 : 1);
        // A check is armed exactly when a new start was asked for; a refused request must not
        // leave one behind.
        QCOMPARE(util()->startCheckTimer()->isActive(), asksAgain);
        if (asksAgain) {
            // The new start restarts the measurement, so the time since the last one is small
            // again and not 30 s or more.
            QCOMPARE(util()->msSinceLastStart() < 1000, true);
            drainEvents();
            QCOMPARE(receiver.count(), 1); // waits for the new check
            QVERIFY(fireStartCheck());
        }
        QTRY_COMPARE(receiver.count(), 2);
        drainEvents();
        verifyUnconnectedFailure(receiver, b);
    }

    // The limit counts from the last start that was really requested. Here the start is at 0 s, a
    // refused call comes at 20 s and the next call at 31 s. Had the refusal restarted the count,
    // just 11 s would have passed by then and the third call would be refused too.
    void refusedStartDoesNotPushTheLimit()
    {
        ResultCollector receiver;
        call(&receiver);
        QVERIFY(fireStartCheck());
        util()->advanceClockForTest(20000);
        // Inside the limit and with no check armed, this call fails by itself; that is why no
        // check is fired for it.
        call(&receiver);
        QCOMPARE(m_proxy.startRequests, 1);
        util()->advanceClockForTest(11000);
        call(&receiver);
        QCOMPARE(m_proxy.startRequests, 2);
        QVERIFY(fireStartCheck());
        QTRY_COMPARE(receiver.count(), 3);
        drainEvents();
        QCOMPARE(receiver.count(), 3);
    }

    void waitingReceiverDestroyedBeforeItsError()
    {
        auto gone = std::make_unique<ResultCollector>();
        ResultCollector stays;
        const QString a = call(gone.get());
        // Generated identifiers begin with a digit, so this one sorts after them. In a list
        // ordered by identifier the entry without a receiver comes first, and the test shows that
        // it does not keep the later call from getting its error.
        const QString b = call(&stays, QStringLiteral("zz-after-a"));
        Q_UNUSED(b)
        QVERIFY(mgr()->hasPendingTask(a));
        gone.reset();

        LogCapture log;
        // Called directly instead of through the check, so that just the emptying of the waiting
        // list is exercised.
        mgr()->onPenddingCallbackErrorResponse();
        QTRY_COMPARE(stays.count(), 1);
        drainEvents();
        verifyUnconnectedFailure(stays, QStringLiteral("zz-after-a"));
        QCOMPARE(log.count(QStringLiteral("hostObj is nullptr, taskId: %1").arg(a)), 1);
        // The entry of the destroyed receiver has to be removed too, although its error could not
        // be delivered.
        QCOMPARE(mgr()->pendingCount(), 0);
    }

    // A call that cannot be made is refused at once: no identifier, nothing waiting, no start
    // asked for, and one warning naming what was wrong.
    void refusedCall_data()
    {
        QTest::addColumn<QString>("ipcMethod");
        QTest::addColumn<bool>("recordArgument");
        QTest::addColumn<bool>("withReceiver");
        QTest::addColumn<QString>("callbackMethod");
        // The text the warning must contain, so that each refusal names its own cause and not just
        // that something failed.
        QTest::addColumn<QString>("named");
        const QString ipc = QStringLiteral("copilotIpcCall");
        const QString onResult = QStringLiteral("onResult");
        QTest::addRow("receiver slot of another signature")
            << ipc << true << true << QStringLiteral("onWrongSignature") << QStringLiteral("onWrongSignature(QString,tovi::ToviIpcResult)");
        QTest::addRow("receiver without that slot")
            << ipc << true << true << QStringLiteral("onMissing") << QStringLiteral("onMissing(QString,tovi::ToviIpcResult)");
        QTest::addRow("argument not a request")
            << ipc << false << true << onResult << QStringLiteral("QVariantMap, not a tovi::ToviIpcArg");
        // The name lacks its last letter. The opening parenthesis in the expected text marks where
        // the name ends, so a warning about the correctly spelled method would not match.
        QTest::addRow("method the handler does not serve")
            << QStringLiteral("copilotIpcCal") << true << true << onResult << QStringLiteral("ToviIpcHandler has no method copilotIpcCal(");
        QTest::addRow("no method") << QString() << true << true << onResult << QStringLiteral("has no method of an empty name");
    }

    void refusedCall()
    {
        QFETCH(QString, ipcMethod);
        QFETCH(bool, recordArgument);
        QFETCH(bool, withReceiver);
        QFETCH(QString, callbackMethod);
        QFETCH(QString, named);
        ResultCollector receiver;
        LogCapture log;
        const tovi::ToviIpcArg request = arg(QStringLiteral("chat"));
        // Holds the same action as the real request but has the wrong type, so the refusal must
        // rest on the argument's type and not on its content.
        const QVariantMap notARecord{{QStringLiteral("action"), QStringLiteral("chat")}};
        QObject *hostObj = withReceiver ? &receiver : nullptr;
        // Q_ARG takes its type name at compile time, so the two kinds of argument need two
        // separate calls.
        const QString id = recordArgument
            ? mgr()->asyncCall(ipcMethod, Q_ARG(tovi::ToviIpcArg, request), hostObj, callbackMethod, QString())
            : mgr()->asyncCall(ipcMethod, Q_ARG(QVariantMap, notARecord), hostObj, callbackMethod, QString());
        QVERIFY(id.isEmpty());
        verifyOneCallRefusal(log, QStringLiteral("ToviClientMgr::asyncCall"), named);
        // A failed check inside the helper returns from the helper alone; without this test the
        // body would run on and report follow-up failures.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!log.contains(QStringLiteral("request ipc service")));
        QCOMPARE(mgr()->pendingCount(), 0);
        // A refused call must leave no trace among the tasks, in the waiting list, in the proxy's
        // count or in the timer.
        QCOMPARE(mgr()->taskCount(), 0);
        QCOMPARE(m_proxy.startRequests, 0);
        QVERIFY(!util()->startCheckTimer()->isActive());
        drainEvents();
        QCOMPARE(receiver.count(), 0);
    }

    // Q_ARG(const tovi::ToviIpcArg &, ...) names the record in a spelling Qt normalises: the
    // request waits whole, made on the manager's thread or on another one.
    void constReferenceArgumentWaits_data()
    {
        QTest::addColumn<bool>("fromWorker");
        QTest::addRow("manager's thread") << false;
        QTest::addRow("worker thread") << true;
    }

    void constReferenceArgumentWaits()
    {
        QFETCH(bool, fromWorker);
        ResultCollector receiver;
        // The argument map is filled so that the comparison at the end covers the whole request
        // and not just its action.
        const tovi::ToviIpcArg request = arg(QStringLiteral("chat"), QVariantMap{{QStringLiteral("question"), QStringLiteral("hi")}});
        // Captures by reference, which works for the worker as well because this thread waits for
        // it before the captured variables go away.
        auto makeCall = [&] {
            return mgr()->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(const tovi::ToviIpcArg &, request), &receiver,
                                    QStringLiteral("onResult"), QString());
        };
        QString id;
        if (fromWorker) {
            std::unique_ptr<QThread> worker(QThread::create([&] { id = makeCall(); }));
            worker->start();
            // This thread runs no event loop while it waits, so asyncCall has to return its
            // identifier to the worker without help from the manager's thread. After wait() the
            // identifier can be read here without a lock.
            QVERIFY(worker->wait(5000));
        } else {
            id = makeCall();
        }
        QVERIFY(!id.isEmpty());
        // A call from the worker may enter the list only once this thread's event loop runs, so
        // the check is repeated until it holds.
        QTRY_VERIFY(mgr()->hasPendingTask(id));
        const tovi::ToviIpcArg waiting = mgr()->pendingRequest(id);
        QCOMPARE(waiting.action, request.action);
        QCOMPARE(waiting.argMap, request.argMap);
    }

    // Connection signals alone do not touch the waiting list: the drop fails nothing in it and the
    // new connection sends nothing from it. The call stays until the start check settles it.
    void connectedAfterDropSendsNothing()
    {
        ResultCollector receiver;
        const QString id = call(&receiver);
        mgr()->onDisconnected();
        mgr()->onConnected();
        QVERIFY(mgr()->isConnected());
        drainEvents();
        QVERIFY(mgr()->hasPendingTask(id));
        QCOMPARE(receiver.count(), 0);
    }

    // Connected, the call takes the IPC branch: nothing waits and no start is asked for. Without
    // an IPC client it is not taken at all; with one whose channel is down (no server listens
    // here) it ends with the handler's "not connected" result.
    void connectedCallTakesTheIpcBranch()
    {
        // Marks the manager as connected without opening a channel, so whether an IPC client
        // exists here depends on what happened before.
        mgr()->onConnected();
        ResultCollector receiver;
        const QString id = call(&receiver);
        if (mgr()->ipcClient()) {
            QVERIFY(!id.isEmpty());
            QTRY_COMPARE(receiver.count(), 1);
            // The manager counts as connected, yet the channel itself is down, so the error comes
            // from the attempt to send.
            QCOMPARE(receiver.last().result.state, int(tovi::StateIpcUnconnected));
        } else {
            QVERIFY(id.isEmpty());
        }
        QCOMPARE(mgr()->pendingCount(), 0);
        QCOMPARE(m_proxy.startRequests, 0);
        QVERIFY(!util()->startCheckTimer()->isActive());
        // A call that was not taken has an empty identifier; no task may have been stored under
        // it.
        QVERIFY(!mgr()->hasTask(QString()));
    }

    void dropFailsEveryIpcCallOnce()
    {
        ResultCollector first;
        ResultCollector second;
        ResultCollector local;
        mgr()->onConnected();
        mgr()->insertAsyncCallback(QStringLiteral("ipc-1"), &first, QStringLiteral("onResult"), 0);
        mgr()->insertAsyncCallback(QStringLiteral("ipc-2"), &second, QStringLiteral("onResult"), 0);
        // The last argument 1 marks an in-process call. It does not use the connection, so the
        // drop must pass it by.
        mgr()->insertAsyncCallback(QStringLiteral("local-1"), &local, QStringLiteral("onResult"), 1);

        mgr()->onDisconnected();
        QVERIFY(!mgr()->isConnected());
        QTRY_COMPARE(first.count() + second.count(), 2);
        drainEvents();
        // The wait above was on the sum, so each receiver is checked by itself for exactly one
        // final error.
        for (const ResultCollector *receiver : {&first, &second}) {
            QCOMPARE(receiver->count(), 1);
            const tovi::ToviIpcResult r = receiver->last().result;
            QCOMPARE(r.state, int(tovi::StateIpcDisconnected));
            QCOMPARE(r.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnIpcDisconnected"));
            QCOMPARE(r.resultMap.value(QStringLiteral("msg_finished")).toString(), QStringLiteral("true"));
            QVERIFY(r.resultMap.contains(QStringLiteral("duration")));
        }
        QCOMPARE(local.count(), 0);
        // The failed calls are forgotten, while the in-process one is still expected to produce
        // its own result.
        QVERIFY(!mgr()->hasTask(QStringLiteral("ipc-1")));
        QVERIFY(!mgr()->hasTask(QStringLiteral("ipc-2")));
        QVERIFY(mgr()->hasTask(QStringLiteral("local-1")));

        // A second drop has nothing left to fail.
        mgr()->onDisconnected();
        drainEvents();
        QCOMPARE(first.count() + second.count(), 2);
        // Nothing will ever answer this hand-made task, and its receiver is about to go out of
        // scope, so it is taken out by hand.
        mgr()->removeTask(QStringLiteral("local-1"));
    }

    // What a host sees through the request channel: one final result for every call, never
    // delivered inside the call.
    void requestChannelGetsOneFinalResult_data()
    {
        QTest::addColumn<bool>("withProxy");
        QTest::addColumn<bool>("cirroRunning");
        QTest::addRow("proxy, not running") << true << false;
        QTest::addRow("proxy, running") << true << true;
        QTest::addRow("no proxy") << false << false;
    }

    void requestChannelGetsOneFinalResult()
    {
        useHostSettingOfRow();
        ToviRequestNotify channel;
        ResultCollector receiver;
        const QString a = channel.asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg(QStringLiteral("chat"))),
                                            &receiver, QStringLiteral("onResult"));
        // Made while the start asked for by the first call is pending, so one firing of the check
        // must settle both.
        const QString b = channel.asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg(QStringLiteral("chat"))),
                                            &receiver, QStringLiteral("onResult"));
        QVERIFY(!a.isEmpty());
        QVERIFY(!b.isEmpty());
        QCOMPARE(receiver.count(), 0);
        if (util()->startCheckTimer()->isActive())
            QVERIFY(fireStartCheck());
        QTRY_COMPARE(receiver.count(), 2);
        drainEvents();
        QCOMPARE(receiver.finalCountFor(a), 1);
        QCOMPARE(receiver.finalCountFor(b), 1);
        // Together with the two counts above, a total of 2 also rules out extra results that are
        // not final.
        QCOMPARE(receiver.count(), 2);
    }

    // Runs last: it leaves an IPC client behind that has seen a live server.
    void startRequestThatBringsTheConnectionUp()
    {
        // The server's endpoint is exported over this variable further down; the fixture's own
        // value is kept so that it can be put back at the end.
        const QByteArray ownRuntimeDir = qgetenv(RefServerProcess::endpointVariable().constData());
        RefServerProcess server;

        QElapsedTimer sinceCall;
        sinceCall.start();
        ResultCollector receiver;
        // Made before any server exists, so the call has to wait and asks for a start.
        const QString id = call(&receiver);
        QVERIFY(!id.isEmpty());
        QVERIFY(mgr()->hasPendingTask(id));
        QCOMPARE(m_proxy.startRequests, 1);

        // The host starts the cloud-service process; the check armed by the start request finds
        // it up. The check is held while the server starts so that a slow start cannot beat it.
        QTimer *check = util()->startCheckTimer();
        QVERIFY(check->isActive());
        check->stop();
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The endpoint and the running flag must both be in place before the check fires, since
        // the check is what looks for the process and connects.
        server.exportEndpoint();
        m_proxy.running = true;
        // fireStartCheck() fails the test when the timer is not armed, so it has to be started
        // again first.
        check->start();
        // Taken just before the check because the check is what sends the waiting call.
        const qint64 sentAt = sinceCall.elapsed();
        QVERIFY(fireStartCheck());

        // Tested without waiting: connecting and emptying the waiting list both happen inside the
        // check itself. Just the answer takes longer, as it comes from another process.
        QVERIFY(mgr()->isConnected());
        QCOMPARE(mgr()->pendingCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.count(), 1, 10000);
        const qint64 receivedAt = sinceCall.elapsed();
        drainEvents();
        QCOMPARE(receiver.count(), 1);
        const ResultCollector::Entry &e = receiver.last();
        QCOMPARE(e.taskId, id);
        QCOMPARE(e.result.state, 0);
        QCOMPARE(e.result.resultMap.value(QStringLiteral("error_code")).toString(), QString());
        QCOMPARE(e.result.resultMap.value(QStringLiteral("msg_finished")).toString(), QStringLiteral("true"));
        // The answer contains the action of the request, which shows that the waiting request
        // reached the server with its content.
        QVERIFY2(e.result.resultMap.value(QStringLiteral("data")).toString().contains(QStringLiteral("\"action\":\"chat\"")),
                 qPrintable(e.result.resultMap.value(QStringLiteral("data")).toString()));
        // The duration counts from the send, not from the call's time in the waiting list.
        const qint64 duration = e.result.resultMap.value(QStringLiteral("duration")).toString().toLongLong();
        // With a send at 900 ms and an answer at 950 ms, the duration may be at most 50 ms;
        // counted from the call it would be about 950 ms and fail here.
        QVERIFY2(duration <= receivedAt - sentAt, qPrintable(QStringLiteral("%1 > %2").arg(duration).arg(receivedAt - sentAt)));
        QVERIFY(!mgr()->hasTask(id));

        server.stop();
        // The manager learns of the stopped server through its event loop. Waiting for that before
        // the variable is restored lets the drop be handled inside this test.
        QTRY_VERIFY_WITH_TIMEOUT(!mgr()->isConnected(), 10000);
        qputenv(RefServerProcess::endpointVariable().constData(), ownRuntimeDir);
    }
};

TOVI_TEST_MAIN(WaitingListTest)

#include "waitinglisttest.moc"
