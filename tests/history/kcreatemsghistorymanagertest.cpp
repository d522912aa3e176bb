// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kcreatemsghistorymanager.h"

#include "toviclientmgr.h"

#include "channeltestutil.h"
#include "logcapture.h"
#include "tovitestmain.h"

#include <lumolite/kaccountsdkproxy.h>
#include <lumolite/kcoreapplication.h>

#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using channeltest::fire;
using channeltest::result;

namespace {
// Returns equal contents on each call, so a test can compare a re-sent request with a new
// creation() to show that nothing was changed on the way.
tovi::ToviIpcArg creation()
{
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("create_msg_history");
    arg.argMap.insert(QStringLiteral("data"), QStringLiteral(R"({"chat_sess_id":"s1","content":"hello"})"));
    return arg;
}

/// Records the re-sends a manager asks for (the signal passes its record by reference, which
/// QSignalSpy cannot hold).
struct ResendRecorder : QObject {
    explicit ResendRecorder(KCreateMsgHistoryManager *manager)
    {
        // The recorder is the context object, so the connection ends with it as well as with the
        // manager. The lambda copies the record, because the reference is not to be relied on
        // after the signal returns.
        connect(manager, &KCreateMsgHistoryManager::sigCreateMsgHistoryRequest, this,
                [this](const QString &taskId, tovi::ToviIpcArg &arg) { calls.append(qMakePair(taskId, arg)); });
    }
    int count() const { return calls.size(); }
    // First the identifier of the send that failed, then a copy of the request.
    QList<QPair<QString, tovi::ToviIpcArg>> calls;
};
} // namespace

// Drives the manager without a channel; the test plays the channel's part. The order is
// addRequest(), retryHandler() with a failure, the timer's signal, then replaceTaskId() to move
// the record to the identifier of the new send, and removeRequest() at the end.
class KCreateMsgHistoryManagerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Registers the tovi types with Qt's meta-type system before QSignalSpy has to store a
    // ToviIpcResult as a QVariant.
    void initTestCase() { tovi::registerMetaTypes(); }
    void retrySchedule();
    void jitterIsWholeSecondsFromZeroToFour();
    void untrackedTasks();
    void timerFiresWithRecord();
    void loginChangeDropsEveryRecord();
    void destroyedWhileRetryPending();
};

// Three re-sends at 4-8 s, 8-12 s and 16-20 s; the fourth "500" is not retried and the record
// keeps the caller's identifier throughout.
void KCreateMsgHistoryManagerTest::retrySchedule()
{
    KCreateMsgHistoryManager manager;
    ResendRecorder resend(&manager);
    manager.addRequest(QStringLiteral("t0"), creation());

    const int lowest[] = {4000, 8000, 16000};
    QString current = QStringLiteral("t0");
    for (int i = 0; i < 3; ++i) {
        QVERIFY(manager.retryHandler(current, result(QStringLiteral("500"), true)));
        // The count goes up when the failure is taken, not when the timer fires. It also survives
        // replaceTaskId(): on the second turn the record is under "t1" and reads 2.
        QCOMPARE(manager.requestInfo(current).retryCount, i + 1);
        // The timer is looked up by the identifier of the failed send, which is still the record's
        // key at this point.
        QTimer *timer = manager.retryTimer(current);
        QVERIFY(timer);
        QVERIFY(timer->isSingleShot());
        // Qt's default coarse timer may be off by 5 percent, up to a second on a delay of 20 s. A
        // precise timer keeps to the schedule.
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        QVERIFY2(timer->interval() >= lowest[i] && timer->interval() <= lowest[i] + 4000, qPrintable(QString::number(timer->interval())));
        QCOMPARE(timer->interval() % 1000, 0);
        // A timer that was never started reports -1 here. The margin of one second allows for a
        // slow machine.
        QVERIFY(timer->remainingTime() > lowest[i] - 1000);

        fire(timer);
        QCOMPARE(resend.count(), i + 1);
        // The signal names the failed send, because the new identifier does not exist until the
        // request has been sent again.
        QCOMPARE(resend.calls.last().first, current);
        const QString next = QStringLiteral("t%1").arg(i + 1);
        // Stands in for the channel, which moves the record to the new identifier after the
        // re-send. Without this step the next failure would arrive under an unknown identifier and
        // not be retried.
        manager.replaceTaskId(current, next);
        QVERIFY(!manager.hasRequest(current));
        current = next;
        QCOMPARE(manager.getRequestOriginalTask(current), QStringLiteral("t0"));
        QCOMPARE(manager.requestInfo(current).arg.argMap, creation().argMap);
    }

    // Capture starts after the loop, so the message for "t3" can only come from the refused fourth
    // retry.
    LogCapture log;
    QVERIFY(!manager.retryHandler(current, result(QStringLiteral("500"), true)));
    QVERIFY(!manager.retryTimer(current));
    QVERIFY(log.contains(QStringLiteral("func: KCreateMsgHistoryManager::retryHandler, info: taskId: t3")));
    // The record stays until the channel has read the caller's identifier from it.
    QCOMPARE(manager.getRequestOriginalTask(current), QStringLiteral("t0"));
    QCOMPARE(manager.removeRequest(current), 1);
    QCOMPARE(manager.requestCount(), 0);
}

void KCreateMsgHistoryManagerTest::jitterIsWholeSecondsFromZeroToFour()
{
    KCreateMsgHistoryManager manager;
    QSet<int> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = QString::number(i);
        // Each record is new, so each draw is a first retry: 4000 ms plus 0 to 4 whole seconds.
        manager.addRequest(id, creation());
        QVERIFY(manager.retryHandler(id, result(QStringLiteral("500"), true)));
        seen.insert(manager.retryTimer(id)->interval());
    }
    // 200 draws miss one of five equally likely values with a chance of about 1e-19.
    QCOMPARE(seen, (QSet<int>{4000, 5000, 6000, 7000, 8000}));
}

void KCreateMsgHistoryManagerTest::untrackedTasks()
{
    KCreateMsgHistoryManager manager;
    // One tracked record is present so that the calls with unknown identifiers can be shown to
    // leave it alone.
    manager.addRequest(QStringLiteral("known"), creation());
    LogCapture log;
    QVERIFY(!manager.retryHandler(QStringLiteral("unknown"), result(QStringLiteral("500"), true)));
    QVERIFY(!manager.retryTimer(QStringLiteral("unknown")));
    QCOMPARE(manager.getRequestOriginalTask(QStringLiteral("unknown")), QString());
    // An unknown identifier is an ordinary case and is passed over without a log line.
    QVERIFY2(log.texts().isEmpty(), qPrintable(log.texts().join(QLatin1Char('\n'))));

    // Renaming an unknown task must not create a record under the new name.
    manager.replaceTaskId(QStringLiteral("unknown"), QStringLiteral("other"));
    QCOMPARE(manager.requestCount(), 1);
    QVERIFY(manager.hasRequest(QStringLiteral("known")));
    QVERIFY(!manager.hasRequest(QStringLiteral("other")));
    QCOMPARE(manager.removeRequest(QStringLiteral("unknown")), 0);
}

// The timer holds the identifier of the failed send; when it fires the record is still there and
// the request goes out again unchanged.
void KCreateMsgHistoryManagerTest::timerFiresWithRecord()
{
    KCreateMsgHistoryManager manager;
    ResendRecorder resend(&manager);
    manager.addRequest(QStringLiteral("t0"), creation());
    QVERIFY(manager.retryHandler(QStringLiteral("t0"), result(QStringLiteral("500"), true)));
    // Taking the failure only arms the timer; the request goes out when it fires.
    QCOMPARE(resend.count(), 0);

    LogCapture log;
    fire(manager.retryTimer(QStringLiteral("t0")));
    QVERIFY(log.contains(QStringLiteral("func: KCreateMsgHistoryManager::emitCreateMsgHistoryRequest, info: taskId: t0")));
    QCOMPARE(resend.count(), 1);
    const tovi::ToviIpcArg sent = resend.calls.first().second;
    QCOMPARE(sent.action, QStringLiteral("create_msg_history"));
    QCOMPARE(sent.argMap, creation().argMap);
}

// Every record goes. Creations that already failed are answered with their last failing result
// under the caller's identifier; a timer that fires afterwards finds nothing to send.
void KCreateMsgHistoryManagerTest::loginChangeDropsEveryRecord()
{
    KCreateMsgHistoryManager manager;
    ResendRecorder resend(&manager);
    QSignalSpy abandoned(&manager, &KCreateMsgHistoryManager::sigCreateMsgHistoryAbandoned);

    // The three records are in three states: "fresh" has never failed, "waiting" has a timer
    // running, and "resent1" has failed once and is out again.
    manager.addRequest(QStringLiteral("fresh"), creation());
    manager.addRequest(QStringLiteral("waiting"), creation());
    tovi::ToviIpcResult failure = result(QStringLiteral("500"), true, QStringLiteral(R"({"msg_failed":true})"));
    failure.resultMap.insert(QStringLiteral("error_message"), QStringLiteral("busy"));
    QVERIFY(manager.retryHandler(QStringLiteral("waiting"), failure));
    // The guarded pointer shows below whether dropping the record also deleted its timer.
    QPointer<QTimer> timer = manager.retryTimer(QStringLiteral("waiting"));
    manager.addRequest(QStringLiteral("resent0"), creation());
    QVERIFY(manager.retryHandler(QStringLiteral("resent0"), result(QStringLiteral("500"), true)));
    fire(manager.retryTimer(QStringLiteral("resent0")));
    manager.replaceTaskId(QStringLiteral("resent0"), QStringLiteral("resent1"));

    LogCapture log;
    KAccountSdkProxy *account = KCoreApplication::instance()->getAccountSDK();
    QVERIFY(account);
    account->announceLoginInfoChanged();
    QVERIFY(log.contains(QStringLiteral("func: KCreateMsgHistoryManager::onLoginStatusChanged, info: ")));
    QCOMPARE(manager.requestCount(), 0);

    // Two answers for three records: "fresh" has no failure to report and is dropped silently.
    QCOMPARE(abandoned.count(), 2);
    // Reported under the caller's "resent0", not the current "resent1". It comes before "waiting",
    // which was added earlier, so the order is not that of insertion.
    QCOMPARE(abandoned.at(0).at(0).toString(), QStringLiteral("resent0"));
    QCOMPARE(abandoned.at(1).at(0).toString(), QStringLiteral("waiting"));
    const tovi::ToviIpcResult last = abandoned.at(1).at(1).value<tovi::ToviIpcResult>();
    QCOMPARE(last.resultMap, failure.resultMap);

    // The timer outlives its record and keeps running, so the handler must cope with a missing
    // record. Firing it below logs but sends nothing.
    QVERIFY(timer && timer->isActive());
    log.clear();
    const int resentBefore = resend.count();
    fire(timer);
    QVERIFY(log.contains(QStringLiteral("func: KCreateMsgHistoryManager::emitCreateMsgHistoryRequest, info: taskId: waiting")));
    QCOMPARE(resend.count(), resentBefore);
    QCOMPARE(abandoned.count(), 2);
}

void KCreateMsgHistoryManagerTest::destroyedWhileRetryPending()
{
    auto *manager = new KCreateMsgHistoryManager;
    ResendRecorder resend(manager);
    manager->addRequest(QStringLiteral("t0"), creation());
    QVERIFY(manager->retryHandler(QStringLiteral("t0"), result(QStringLiteral("500"), true)));
    QPointer<QTimer> timer = manager->retryTimer(QStringLiteral("t0"));
    QVERIFY(timer);
    // The pending timer must go with the manager; otherwise it could still fire for an object that
    // is gone.
    delete manager;
    QVERIFY(!timer);
    // Delivers events already posted, so that a re-send left in the queue would show up in the
    // count.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(resend.count(), 0);
    // The account service no longer reaches it either.
    KCoreApplication::instance()->getAccountSDK()->announceLoginInfoChanged();
}

TOVI_TEST_MAIN(KCreateMsgHistoryManagerTest)
#include "kcreatemsghistorymanagertest.moc"
