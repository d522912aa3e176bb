// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovimsghistorynotify.h"

#include "kcreatemsghistorymanager.h"
#include "toviclientmgr.h"

#include "channeltestutil.h"
#include "logcapture.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include <lumolite/kaccountsdkproxy.h>
#include <lumolite/kcoreapplication.h>
#include <toviclient/toviclient.h>

#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <memory>

using channeltest::fire;
using channeltest::flush;
using channeltest::respond;
using channeltest::result;
using channeltest::SentRequest;
using RecordingHistoryChannel = channeltest::RecordingChannel<ToviMsgHistoryNotify>;

namespace {

/// A receiver that has its result slot when the call is made and loses it afterwards, so that Qt
/// refuses the delivery of a later result.
class FickleReceiver : public QObject
{
public:
    // Must be true when asyncCall() is made, because the slot is looked up then, and false before
    // a result is delivered.
    bool hasSlot = true;
    // Qt finds slots through this virtual function. The object poses as a ResultCollector without
    // being one, so no slot may really be invoked on it while hasSlot is true; tests clear the
    // flag before they respond.
    const QMetaObject *metaObject() const override { return hasSlot ? &ResultCollector::staticMetaObject : &QObject::staticMetaObject; }
};

// The nested "ext" map is there to show that the caller's arguments travel whole, not just the
// "data" entry.
QVariantMap creationArgs()
{
    return QVariantMap{{QStringLiteral("data"), QStringLiteral(R"({"chat_sess_id":"s1","content":"hello"})")},
                       {QStringLiteral("ext"), QVariantMap{{QStringLiteral("component"), QStringLiteral("writer")}}}};
}

} // namespace

// Drives the channel with a recording transport. Requests are collected in channel.sent, respond()
// plays the server's answer, flush() runs queued work and fire() triggers a re-send timer. Sending
// and delivery are both queued, so the tests check the state before and after flush() to tell what
// happens at once from what happens later.
class ToviMsgHistoryNotifyTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The tovi types pass through queued calls and variants, which need them registered with Qt's
    // meta-type system.
    void initTestCase() { tovi::registerMetaTypes(); }
    void requestsGoOutQueued_data();
    void requestsGoOutQueued();
    void refusedInvocation_data();
    void refusedInvocation();
    void constReferenceArgumentTaken();
    void streamedResults();
    void finalResultEndsTheRecord_data();
    void finalResultEndsTheRecord();
    void fourFailuresExhaustTheRetries();
    void failureThenSuccess();
    void failureOnReadOrDeleteIsDeliveredAtOnce_data();
    void failureOnReadOrDeleteIsDeliveredAtOnce();
    void clientErrorOnCreationIsNotRetried();
    void receiverDestroyed();
    void loginChangeWhileRetryPending();
    void loginChangeWhileResendInFlight();
    void abandonedCreationEndsWithAFinalResult_data();
    void abandonedCreationEndsWithAFinalResult();
    void destroyedWhileRetryPending();
    void callbackFormIsNotOffered();
    void exportedChannel();
};

// The "tracked" column says whether the operation gets a record in the retry manager; this holds
// for creations alone.
void ToviMsgHistoryNotifyTest::requestsGoOutQueued_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("tracked");
    QTest::addRow("create") << QStringLiteral("createMsgHistory") << QStringLiteral("create_msg_history") << true;
    QTest::addRow("read") << QStringLiteral("getSessMsgHistory") << QStringLiteral("get_sess_msg_history") << false;
    QTest::addRow("delete") << QStringLiteral("deleteMsgHistory") << QStringLiteral("delete_msg_history") << false;
}

// asyncCall returns the identifier at once; the request (the caller's map as it was, under that
// identifier) is built and sent on a later pass of the event loop.
void ToviMsgHistoryNotifyTest::requestsGoOutQueued()
{
    QFETCH(QString, method);
    QFETCH(QString, action);
    QFETCH(bool, tracked);

    RecordingHistoryChannel channel;
    ResultCollector receiver;
    const QVariantMap args = creationArgs();
    const QString id = channel.asyncCall(method, Q_ARG(QVariantMap, args), &receiver, QStringLiteral("onResult"));
    QVERIFY(!id.isEmpty());
    // The callback record exists before the request is sent, so an answer cannot arrive ahead of
    // it.
    QVERIFY(channel.hasCallback(id));
    QVERIFY(channel.sent->isEmpty());

    flush();
    QCOMPARE(channel.sent->size(), 1);
    QCOMPARE(channel.sent->first().taskId, id);
    QCOMPARE(channel.sent->first().arg.action, action);
    QCOMPARE(channel.sent->first().arg.argMap, args);
    // The manager is created with the first creation. A channel that has only read or deleted has
    // none, so users of this pointer must expect null.
    QCOMPARE(channel.createMsgHistoryManager() != nullptr, tracked);
    // Before a re-send the caller's identifier and that of the current send are the same.
    if (tracked)
        QCOMPARE(channel.createMsgHistoryManager()->getRequestOriginalTask(id), id);

    // A second creation keeps the one retry manager.
    if (tracked) {
        KCreateMsgHistoryManager *manager = channel.createMsgHistoryManager();
        channel.asyncCall(method, Q_ARG(QVariantMap, args), &receiver, QStringLiteral("onResult"));
        flush();
        QCOMPARE(channel.createMsgHistoryManager(), manager);
        // Neither creation has been answered, so both records are still held.
        QCOMPARE(manager->requestCount(), 2);
    }
}

// Each row breaks one condition of asyncCall() and gives, in "named", the text that the warning
// must contain.
void ToviMsgHistoryNotifyTest::refusedInvocation_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("mapArgument");
    QTest::addColumn<QString>("callbackMethod");
    QTest::addColumn<QString>("named");
    const QString onResult = QStringLiteral("onResult");
    // Slot names are matched with regard to letter case: "createMsghistory" is not
    // "createMsgHistory".
    QTest::addRow("other letter case") << QStringLiteral("createMsghistory") << true << onResult
                                       << QStringLiteral("createMsghistory(QString,QVariantMap)");
    QTest::addRow("no such slot") << QStringLiteral("renameMsgHistory") << true << onResult
                                  << QStringLiteral("renameMsgHistory(QString,QVariantMap)");
    // A slot that belongs to the channel's own result handling cannot be started by a caller with
    // a map argument.
    QTest::addRow("the result slot") << QStringLiteral("onCopilotResponse") << true << onResult
                                     << QStringLiteral("onCopilotResponse(QString,QVariantMap)");
    QTest::addRow("argument not a map") << QStringLiteral("createMsgHistory") << false << onResult
                                        << QStringLiteral("QString, not a QVariantMap");
    // In this row and the next the operation is valid and the receiver is at fault. It is checked
    // when the call is made, not when the result comes.
    QTest::addRow("receiver slot of another signature") << QStringLiteral("getSessMsgHistory") << true << QStringLiteral("onWrongSignature")
                                                        << QStringLiteral("onWrongSignature(QString,tovi::ToviIpcResult)");
    QTest::addRow("receiver without that slot") << QStringLiteral("getSessMsgHistory") << true << QStringLiteral("onMissing")
                                                << QStringLiteral("onMissing(QString,tovi::ToviIpcResult)");
}

// A call that cannot be made gets an empty identifier at once: no record, nothing sent, and one
// warning naming what was wrong.
void ToviMsgHistoryNotifyTest::refusedInvocation()
{
    QFETCH(QString, method);
    QFETCH(bool, mapArgument);
    QFETCH(QString, callbackMethod);
    QFETCH(QString, named);

    RecordingHistoryChannel channel;
    ResultCollector receiver;
    LogCapture log;
    const QVariantMap args = creationArgs();
    // Q_ARG keeps a pointer to the value and no copy, so the string must live until asyncCall()
    // has returned.
    const QString text = QStringLiteral("not a map");
    const QString id = mapArgument ? channel.asyncCall(method, Q_ARG(QVariantMap, args), &receiver, callbackMethod)
                                   : channel.asyncCall(method, Q_ARG(QString, text), &receiver, callbackMethod);
    QVERIFY(id.isEmpty());
    // A failed check inside a helper returns from the helper alone. The test below it asks
    // currentTestFailed() and stops, so that later lines do not add follow-on failures.
    verifyOneCallRefusal(log, QStringLiteral("ToviMsgHistoryNotify::asyncCall"), named);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(channel.callbackCount(), 0);
    // Runs the event loop to show that the refused call has not left a queued send behind.
    flush();
    QVERIFY(channel.sent->isEmpty());
    // Holds for the refused creations too: the manager is not made until a creation really goes
    // through.
    QVERIFY(!channel.createMsgHistoryManager());
    QCOMPARE(receiver.count(), 0);
}

void ToviMsgHistoryNotifyTest::constReferenceArgumentTaken()
{
    // Qt normalises "const QVariantMap &" to the map type: the call is made as with Q_ARG(QVariantMap, ...).
    RecordingHistoryChannel channel;
    ResultCollector receiver;
    const QVariantMap args = creationArgs();
    const QString id =
        channel.asyncCall(QStringLiteral("getSessMsgHistory"), Q_ARG(const QVariantMap &, args), &receiver, QStringLiteral("onResult"));
    QVERIFY(!id.isEmpty());
    flush();
    QCOMPARE(channel.sent->size(), 1);
    QCOMPARE(channel.sent->first().arg.argMap, args);
}

// Sends two results for one call. A result that is not marked final is delivered and keeps the
// callback record; the one marked final removes it.
void ToviMsgHistoryNotifyTest::streamedResults()
{
    RecordingHistoryChannel channel;
    ResultCollector receiver;
    const QString id =
        channel.asyncCall(QStringLiteral("getSessMsgHistory"), Q_ARG(QVariantMap, creationArgs()), &receiver, QStringLiteral("onResult"));
    flush();

    respond(&channel, id, result(QString(), false, QStringLiteral("part 1")));
    QVERIFY(channel.hasCallback(id));
    QCOMPARE(receiver.count(), 0); // delivery is queued
    flush();
    QCOMPARE(receiver.count(), 1);

    respond(&channel, id, result(QString(), true, QStringLiteral("part 2")));
    // The record goes as soon as the final result is handled, while the delivery is still queued.
    // Both results arrive below, so the queued call does not depend on the record.
    QVERIFY(!channel.hasCallback(id));
    flush();
    QCOMPARE(receiver.countFor(id), 2);
    QCOMPARE(receiver.entries.at(0).result.resultMap.value(QStringLiteral("data")).toString(), QStringLiteral("part 1"));
    QCOMPARE(receiver.entries.at(1).result.resultMap.value(QStringLiteral("data")).toString(), QStringLiteral("part 2"));

    LogCapture log;
    // A result that comes after the final one finds no record. It is logged and dropped, and the
    // receiver's count stays at 2.
    respond(&channel, id, result(QString(), true));
    flush();
    QCOMPARE(receiver.count(), 2);
    QVERIFY(log.contains(QStringLiteral("checkHasCallback is nullptr, taskId: %1").arg(id)));
}

// "msg_finished" read as QVariant::toBool reads the text: the result that carries it ends the
// record, also when Qt refuses to deliver it.
void ToviMsgHistoryNotifyTest::finalResultEndsTheRecord_data()
{
    QTest::addColumn<QVariant>("finished");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("ends");
    // Five values of the flag, each with a delivery that works and one that Qt refuses, make ten
    // rows.
    for (bool refused : {false, true}) {
        const char *how = refused ? "refused" : "delivered";
        QTest::addRow("%s, \"true\"", how) << QVariant(QStringLiteral("true")) << refused << true;
        QTest::addRow("%s, \"TRUE\"", how) << QVariant(QStringLiteral("TRUE")) << refused << true;
        // For text, QVariant::toBool() gives false for an empty string, "0" and "false" in either
        // letter case, and true for the rest. An absent key gives an invalid variant, which reads
        // as false.
        QTest::addRow("%s, \"false\"", how) << QVariant(QStringLiteral("false")) << refused << false;
        QTest::addRow("%s, \"0\"", how) << QVariant(QStringLiteral("0")) << refused << false;
        QTest::addRow("%s, absent", how) << QVariant() << refused << false;
    }
}

void ToviMsgHistoryNotifyTest::finalResultEndsTheRecord()
{
    QFETCH(QVariant, finished);
    QFETCH(bool, refused);
    QFETCH(bool, ends);
    RecordingHistoryChannel channel;
    ResultCollector collector;
    FickleReceiver fickle;
    // The cast gives both branches of the conditional a common pointer type.
    QObject *receiver = refused ? static_cast<QObject *>(&fickle) : &collector;
    const QString id =
        channel.asyncCall(QStringLiteral("deleteMsgHistory"), Q_ARG(QVariantMap, creationArgs()), receiver, QStringLiteral("onResult"));
    QVERIFY(!id.isEmpty());
    flush();
    // Changed after the call was accepted and before the result is sent. The slot lookup at the
    // call has passed by now, and the one at delivery will fail.
    fickle.hasSlot = false;

    tovi::ToviIpcResult r = result(QString(), false, QStringLiteral("answer"));
    // An invalid value leaves the map as result() built it.
    if (finished.isValid())
        r.resultMap.insert(QStringLiteral("msg_finished"), finished);
    LogCapture log;
    respond(&channel, id, r);
    flush();
    // The refused delivery is logged once and not tried again.
    if (refused)
        QCOMPARE(log.count(QStringLiteral("call method: onResult failed to invoke, taskId: %1").arg(id)), 1);
    else
        QCOMPARE(collector.countFor(id), 1);
    // Whether the record goes depends on the flag alone. A refused final result ends it just as a
    // delivered one does; otherwise the record would remain for a task that has no more results.
    QCOMPARE(channel.hasCallback(id), !ends);
}

// Four "500" results: three re-sends, each under a new identifier and after 4-8 s, 8-12 s and
// 16-20 s; the fourth failure reaches the caller under its own identifier, and nothing is left.
void ToviMsgHistoryNotifyTest::fourFailuresExhaustTheRetries()
{
    RecordingHistoryChannel channel;
    ResultCollector receiver;
    // The argument map is a temporary that is gone after this statement. The re-sends below still
    // carry equal contents, so the request must have been copied.
    const QString id =
        channel.asyncCall(QStringLiteral("createMsgHistory"), Q_ARG(QVariantMap, creationArgs()), &receiver, QStringLiteral("onResult"));
    flush();
    KCreateMsgHistoryManager *manager = channel.createMsgHistoryManager();
    QVERIFY(manager);

    const int lowest[] = {4000, 8000, 16000};
    // Starts with the caller's identifier, so a re-send that reused it would be caught as well.
    QSet<QString> identifiers{id};
    for (int i = 0; i < 3; ++i) {
        // On the first turn this is the caller's identifier, later that of the latest re-send. The
        // server answers under this one, not under the caller's.
        const QString current = channel.sent->last().taskId;
        respond(&channel, current, result(QStringLiteral("500"), true));
        flush();
        // A failure that will be retried is not shown to the caller, even though it is marked
        // final.
        QCOMPARE(receiver.count(), 0);
        QTimer *timer = manager->retryTimer(current);
        QVERIFY(timer);
        QVERIFY2(timer->interval() >= lowest[i] && timer->interval() <= lowest[i] + 4000, qPrintable(QString::number(timer->interval())));
        // Nothing goes out before the timer fires: 1 request on the first turn, then 2, then 3.
        QCOMPARE(channel.sent->size(), i + 1);

        fire(timer);
        QCOMPARE(channel.sent->size(), i + 2);
        const SentRequest resent = channel.sent->last();
        QVERIFY(!identifiers.contains(resent.taskId));
        identifiers.insert(resent.taskId);
        QCOMPARE(resent.arg.action, QStringLiteral("create_msg_history"));
        QCOMPARE(resent.arg.argMap, creationArgs());
        // The record leads straight back to the caller's identifier after each re-send, and the
        // old key is gone, so one creation never occupies two records.
        QCOMPARE(manager->getRequestOriginalTask(resent.taskId), id);
        QVERIFY(!manager->hasRequest(current));
    }

    // The extra text marks this failure, so the comparison below shows that the caller gets the
    // fourth result and not a stored earlier one.
    tovi::ToviIpcResult last = result(QStringLiteral("500"), true);
    last.resultMap.insert(QStringLiteral("error_message"), QStringLiteral("fourth"));
    respond(&channel, channel.sent->last().taskId, last);
    flush();
    // The first send and three re-sends; the fourth failure does not cause a fifth.
    QCOMPARE(channel.sent->size(), 4);
    QCOMPARE(receiver.count(), 1);
    QCOMPARE(receiver.last().taskId, id);
    QCOMPARE(receiver.last().result.resultMap, last.resultMap);
    QCOMPARE(manager->requestCount(), 0);
    QCOMPARE(channel.callbackCount(), 0);
}

// A result for the re-send is translated back through the manager: it arrives under resentId, and
// the caller sees it under id. Both the retry record and the callback record are then removed.
void ToviMsgHistoryNotifyTest::failureThenSuccess()
{
    RecordingHistoryChannel channel;
    ResultCollector receiver;
    const QString id =
        channel.asyncCall(QStringLiteral("createMsgHistory"), Q_ARG(QVariantMap, creationArgs()), &receiver, QStringLiteral("onResult"));
    flush();
    respond(&channel, id, result(QStringLiteral("500"), true));
    // The manager exists because the creation has been sent, and the timer because the "500" was
    // handled inside respond(), without a further flush().
    fire(channel.createMsgHistoryManager()->retryTimer(id));
    const QString resentId = channel.sent->last().taskId;
    QVERIFY(resentId != id);

    respond(&channel, resentId, result(QString(), true, QStringLiteral(R"({"msg_id":"m1"})")));
    flush();
    QCOMPARE(receiver.count(), 1);
    QCOMPARE(receiver.last().taskId, id);
    // The earlier "500" leaves no trace in what the caller receives.
    QCOMPARE(receiver.last().result.resultMap.value(QStringLiteral("error_code")).toString(), QString());
    QCOMPARE(receiver.last().result.resultMap.value(QStringLiteral("data")).toString(), QStringLiteral(R"({"msg_id":"m1"})"));
    QCOMPARE(channel.createMsgHistoryManager()->requestCount(), 0);
    QCOMPARE(channel.callbackCount(), 0);
}

// The rows with a manager show that its mere existence does not turn a failed read or delete into
// a retry.
void ToviMsgHistoryNotifyTest::failureOnReadOrDeleteIsDeliveredAtOnce_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("managerExists");
    QTest::addRow("read") << QStringLiteral("getSessMsgHistory") << false;
    QTest::addRow("delete") << QStringLiteral("deleteMsgHistory") << false;
    QTest::addRow("read beside a creation") << QStringLiteral("getSessMsgHistory") << true;
    QTest::addRow("delete beside a creation") << QStringLiteral("deleteMsgHistory") << true;
}

void ToviMsgHistoryNotifyTest::failureOnReadOrDeleteIsDeliveredAtOnce()
{
    QFETCH(QString, method);
    QFETCH(bool, managerExists);

    RecordingHistoryChannel channel;
    ResultCollector receiver;
    // Creates the manager by way of a creation that stays unanswered, so its record is present
    // while the other call fails.
    if (managerExists)
        channel.asyncCall(QStringLiteral("createMsgHistory"), Q_ARG(QVariantMap, creationArgs()), &receiver, QStringLiteral("onResult"));
    const QString id = channel.asyncCall(method, Q_ARG(QVariantMap, creationArgs()), &receiver, QStringLiteral("onResult"));
    flush();
    QCOMPARE(channel.createMsgHistoryManager() != nullptr, managerExists);

    respond(&channel, id, result(QStringLiteral("500"), true));
    flush();
    // Counted by identifier because the creation reports to the same receiver.
    QCOMPARE(receiver.countFor(id), 1);
    QCOMPARE(receiver.last().result.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("500"));
    QVERIFY(!channel.hasCallback(id));
    // The identifier has no record in the manager, so no timer was armed for it.
    if (managerExists)
        QVERIFY(!channel.createMsgHistoryManager()->retryTimer(id));
}

// Only "500" leads to a retry in these tests. Another code ends the creation on its first answer,
// which goes to the caller at once and leaves no record.
void ToviMsgHistoryNotifyTest::clientErrorOnCreationIsNotRetried()
{
    RecordingHistoryChannel channel;
    ResultCollector receiver;
    const QString id =
        channel.asyncCall(QStringLiteral("createMsgHistory"), Q_ARG(QVariantMap, creationArgs()), &receiver, QStringLiteral("onResult"));
    flush();
    tovi::ToviIpcResult failed = result(QStringLiteral("400"), true);
    // A state is set as well, to show that it reaches the receiver along with the result map.
    failed.state = tovi::StateIpcDisconnected;
    respond(&channel, id, failed);
    flush();
    QCOMPARE(receiver.count(), 1);
    QCOMPARE(receiver.last().taskId, id);
    // QCOMPARE wants both sides of one type; the result's state is an int, hence the cast.
    QCOMPARE(receiver.last().result.state, int(tovi::StateIpcDisconnected));
    QCOMPARE(channel.createMsgHistoryManager()->requestCount(), 0);
    QVERIFY(!channel.createMsgHistoryManager()->retryTimer(id));
    QCOMPARE(channel.sent->size(), 1);
}

// Nothing is invoked; the record stays (the caller may not hear of the task again anyway).
void ToviMsgHistoryNotifyTest::receiverDestroyed()
{
    RecordingHistoryChannel channel;
    // Held by a pointer so that it can be destroyed between the send and the answer.
    auto receiver = std::make_unique<ResultCollector>();
    const QString id = channel.asyncCall(QStringLiteral("getSessMsgHistory"), Q_ARG(QVariantMap, creationArgs()), receiver.get(),
                                         QStringLiteral("onResult"));
    flush();
    receiver.reset();
    LogCapture log;
    respond(&channel, id, result(QString(), true));
    flush();
    QVERIFY(
        log.contains(QStringLiteral("func: ToviMsgHistoryNotify::onCopilotResponse, info: cob.hostObj is nullptr, taskId: %1").arg(id)));
    // Unlike a refused delivery, a final result for a destroyed receiver returns before the record
    // is removed.
    QVERIFY(channel.hasCallback(id));
}

// A login change drops the pending re-send. The caller receives the failure it would otherwise
// never hear of, as the final result under its own identifier; the timer then sends nothing.
void ToviMsgHistoryNotifyTest::loginChangeWhileRetryPending()
{
    RecordingHistoryChannel channel;
    ResultCollector receiver;
    const QString id =
        channel.asyncCall(QStringLiteral("createMsgHistory"), Q_ARG(QVariantMap, creationArgs()), &receiver, QStringLiteral("onResult"));
    // A second creation that never fails, to set one with a failure to report against one without.
    const QString fresh =
        channel.asyncCall(QStringLiteral("createMsgHistory"), Q_ARG(QVariantMap, creationArgs()), &receiver, QStringLiteral("onResult"));
    flush();
    KCreateMsgHistoryManager *manager = channel.createMsgHistoryManager();
    tovi::ToviIpcResult failure = result(QStringLiteral("500"), true);
    failure.resultMap.insert(QStringLiteral("error_message"), QStringLiteral("busy"));
    respond(&channel, id, failure);
    // Read without a flush() in between: the failure is handled and the timer armed within
    // respond().
    QPointer<QTimer> timer = manager->retryTimer(id);
    QVERIFY(timer);

    KCoreApplication::instance()->getAccountSDK()->announceLoginInfoChanged();
    flush();
    // One result for two creations. The second has not failed, so there is nothing to report for
    // it.
    QCOMPARE(receiver.count(), 1);
    QCOMPARE(receiver.last().taskId, id);
    QCOMPARE(receiver.last().result.resultMap, failure.resultMap);
    QVERIFY(!channel.hasCallback(id));
    // The manager forgets both creations, while the channel keeps the callback record of the
    // unanswered one.
    QCOMPARE(manager->requestCount(), 0);

    LogCapture log;
    QVERIFY(timer && timer->isActive());
    fire(timer);
    QVERIFY(log.contains(QStringLiteral("func: KCreateMsgHistoryManager::emitCreateMsgHistoryRequest, info: taskId: %1").arg(id)));
    // The two are the first sends of the two creations; the fired timer has added none.
    QCOMPARE(channel.sent->size(), 2);
    flush();
    QCOMPARE(receiver.count(), 1);

    // The creation still on its first send was only forgotten: its result comes under the
    // caller's identifier anyway.
    QVERIFY(channel.hasCallback(fresh));
    // The manager no longer knows this identifier. The channel then uses it as it stands, which is
    // right because a first send runs under the caller's own identifier.
    respond(&channel, fresh, result(QString(), true));
    flush();
    QCOMPARE(receiver.countFor(fresh), 1);
}

// The re-send is out when the login changes: the caller gets the last failure at once, and the
// re-send's own result, which nobody can map back to the caller any more, is dropped.
void ToviMsgHistoryNotifyTest::loginChangeWhileResendInFlight()
{
    RecordingHistoryChannel channel;
    ResultCollector receiver;
    const QString id =
        channel.asyncCall(QStringLiteral("createMsgHistory"), Q_ARG(QVariantMap, creationArgs()), &receiver, QStringLiteral("onResult"));
    flush();
    respond(&channel, id, result(QStringLiteral("500"), true));
    // From here the record is kept under the re-send's identifier, and the callback record under
    // the caller's. The manager is the only link between the two.
    fire(channel.createMsgHistoryManager()->retryTimer(id));
    const QString resentId = channel.sent->last().taskId;

    KCoreApplication::instance()->getAccountSDK()->announceLoginInfoChanged();
    flush();
    QCOMPARE(receiver.count(), 1);
    QCOMPARE(receiver.last().taskId, id);
    QCOMPARE(receiver.last().result.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("500"));

    LogCapture log;
    // The manager has dropped the link, so resentId is looked up as it stands and no callback
    // record matches. The caller has had its final result and must not get a second one.
    respond(&channel, resentId, result(QString(), true));
    flush();
    QCOMPARE(receiver.count(), 1);
    QVERIFY(log.contains(QStringLiteral("checkHasCallback is nullptr, taskId: %1").arg(resentId)));
}

// The same failure with and without the final mark; the outcome must be equal.
void ToviMsgHistoryNotifyTest::abandonedCreationEndsWithAFinalResult_data()
{
    QTest::addColumn<bool>("failureMarkedFinal");
    QTest::addRow("failure marked final") << true;
    QTest::addRow("failure not marked final") << false;
}

// A creation given up at a login change ends with the last failure it met, "500", and that
// result is its final one ("msg_finished" "true"), however the failure itself was marked: the
// caller hears nothing more of the task.
void ToviMsgHistoryNotifyTest::abandonedCreationEndsWithAFinalResult()
{
    QFETCH(bool, failureMarkedFinal);
    RecordingHistoryChannel channel;
    ResultCollector receiver;
    const QString id =
        channel.asyncCall(QStringLiteral("createMsgHistory"), Q_ARG(QVariantMap, creationArgs()), &receiver, QStringLiteral("onResult"));
    flush();
    respond(&channel, id, result(QStringLiteral("500"), failureMarkedFinal));
    // The "500" arms a retry in both rows, so the final mark plays no part in that decision.
    QVERIFY(channel.createMsgHistoryManager()->retryTimer(id));

    KCoreApplication::instance()->getAccountSDK()->announceLoginInfoChanged();
    flush();
    QCOMPARE(receiver.count(), 1);
    QCOMPARE(receiver.last().taskId, id);
    QCOMPARE(receiver.last().result.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("500"));
    // In the row where the failure was not marked, the flag has to be set on the way. Without it
    // the callback record would stay and the caller would go on waiting.
    QCOMPARE(receiver.last().result.resultMap.value(QStringLiteral("msg_finished")).toString(), QStringLiteral("true"));
    QVERIFY(!channel.hasCallback(id));
}

void ToviMsgHistoryNotifyTest::destroyedWhileRetryPending()
{
    // Shared with the channel, so the list of sent requests can still be read after the channel is
    // deleted.
    auto sent = std::make_shared<QList<SentRequest>>();
    auto *channel = new RecordingHistoryChannel(sent);
    ResultCollector receiver;
    const QString id =
        channel->asyncCall(QStringLiteral("createMsgHistory"), Q_ARG(QVariantMap, creationArgs()), &receiver, QStringLiteral("onResult"));
    flush();
    respond(channel, id, result(QStringLiteral("500"), true));
    QPointer<QTimer> timer = channel->createMsgHistoryManager()->retryTimer(id);
    QPointer<KCreateMsgHistoryManager> manager = channel->createMsgHistoryManager();
    QVERIFY(timer);

    // Takes the manager and its running timer along, as the guarded pointers show.
    delete channel;
    QVERIFY(!manager);
    QVERIFY(!timer);
    KCoreApplication::instance()->getAccountSDK()->announceLoginInfoChanged();
    // Would run a re-send or a delivery left in the queue. The count stays at the one first send,
    // and the caller gets no result from the destruction.
    flush();
    QCOMPARE(sent->size(), 1);
    QCOMPARE(receiver.count(), 0);
}

// The overload that takes a function is refused with an empty identifier. It sends nothing, stores
// no record and does not call the function.
void ToviMsgHistoryNotifyTest::callbackFormIsNotOffered()
{
    RecordingHistoryChannel channel;
    bool called = false;
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("create_msg_history");
    const QString id = channel.request(arg, [&called](const QString &, const tovi::ToviIpcResult &) { return called = true; });
    QVERIFY(id.isEmpty());
    flush();
    QVERIFY(!called);
    QVERIFY(channel.sent->isEmpty());
    QCOMPARE(channel.callbackCount(), 0);
}

// The exported function hands out the interface part of a new channel; destroying through it
// takes down the whole object.
void ToviMsgHistoryNotifyTest::exportedChannel()
{
    tovi::ICopilotNotify *first = CreateCopilotMsgHistoryChannel();
    tovi::ICopilotNotify *second = CreateCopilotMsgHistoryChannel();
    QVERIFY(first && second && first != second);
    auto *object = dynamic_cast<ToviMsgHistoryNotify *>(first);
    QVERIFY(object);
    // The pointer is already adjusted to the interface part of the object, as the cast from void
    // pointer requires: static_cast applies no offset there, so a wrong address would show as a
    // mismatch.
    QCOMPARE(static_cast<tovi::ICopilotNotify *>(object->qt_metacast("tovi::ICopilotNotify")), first);
    // Watches the QObject part, so it turns null only if destroying through the interface runs the
    // destructor of the whole object.
    QPointer<QObject> guard(object);
    LogCapture log;
    DestroyCopilotChannel(first);
    QVERIFY(!guard);
    QVERIFY(log.contains(QStringLiteral("func: ToviMsgHistoryNotify::~ToviMsgHistoryNotify, info: ")));
    DestroyCopilotChannel(second);
    // A null channel is accepted and ignored.
    DestroyCopilotChannel(nullptr);
}

TOVI_TEST_MAIN(ToviMsgHistoryNotifyTest)
#include "tovimsghistorynotifytest.moc"
