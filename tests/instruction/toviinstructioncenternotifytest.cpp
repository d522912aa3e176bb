// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviinstructioncenternotify.h"

#include "toviclientmgr.h"

#include "channeltestutil.h"
#include "logcapture.h"
#include "mocksetting.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include <toviclient/toviclient.h>

#include <QMetaMethod>
#include <QPointer>
#include <QTest>

#include <memory>

using channeltest::flush;
using channeltest::respond;
using channeltest::result;
using RecordingInstructionChannel = channeltest::RecordingChannel<ToviInstructionCenterNotify>;

namespace {
// Builds an equal two-entry map on each call, so operations() can compare what the request carried
// with a second copy instead of keeping the first one.
QVariantMap someParams()
{
    return QVariantMap{{QStringLiteral("instruction_id"), QStringLiteral("123")}, {QStringLiteral("page"), 2}};
}
} // namespace

// Drives ToviInstructionCenterNotify through a recording channel. asyncCall() queues a request,
// flush() gives the event loop its turn, respond() plays the server, and a further flush() lets
// the result reach the ResultCollector. No channel is shared between tests; what they share is the
// settings store behind m_setting, into which one test writes.
class ToviInstructionCenterNotifyTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void operations_data();
    void operations();
    void slotOrder();
    void refusedInvocation_data();
    void refusedInvocation();
    void streamedResults();
    void receiverDestroyed();
    void resultsUnchangedWithSwitchOff();
    void callbackFormIsNotOffered();
    void exportedChannel();

private:
    // Constructed with the test object, before any test function runs, so the settings path is
    // already redirected when the first channel is made.
    MockSetting m_setting;
};

void ToviInstructionCenterNotifyTest::initTestCase()
{
    // Has to come before the first asyncCall, which names the tovi types in its slot signatures.
    tovi::registerMetaTypes();
    QVERIFY(m_setting.isValid()); // an empty store: the switch reads as off
}

// Pairs each operation with the action its request must carry: the slot name in lower case with an
// underscore before each former capital, so instructionManagerUpdate gives
// instruction_manager_update. The pairs are written out instead of derived, so a mistake in the
// channel's own mapping cannot repeat itself here. A new operation needs a row here and an entry
// in slotOrder().
void ToviInstructionCenterNotifyTest::operations_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("action");
    const char *const table[][2] = {
        {"instructionCreate", "instruction_create"},
        {"instructionEdit", "instruction_edit"},
        {"instructionDelete", "instruction_delete"},
        {"instructionDetails", "instruction_details"},
        {"instructionManagerUpdate", "instruction_manager_update"},
        {"instructionManagerList", "instruction_manager_list"},
        {"instructionComposition", "instruction_composition"},
        {"instructionList", "instruction_list"},
        {"instructionOperation", "instruction_operation"},
        {"instructionCategory", "instruction_category"},
        {"instructionApply", "instruction_apply"},
    };
    // The name goes through "%s" because addRow takes a printf-style format, not a plain row name.
    for (const auto &row : table)
        QTest::addRow("%s", row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
}

// asyncCall returns at once; the request with the operation's action and the caller's parameters
// goes out on a later turn of the event loop, under the same identifier, and its result reaches
// the caller under it.
void ToviInstructionCenterNotifyTest::operations()
{
    QFETCH(QString, operation);
    QFETCH(QString, action);

    RecordingInstructionChannel channel;
    ResultCollector receiver;
    const QString id = channel.asyncCall(operation, Q_ARG(QVariantMap, someParams()), &receiver, QStringLiteral("onResult"));
    QVERIFY(!id.isEmpty());
    QCOMPARE(channel.methodOf(id), operation);
    // Checked before flush(): the list being empty here shows that the request waits for the event
    // loop, so the caller holds the identifier before an answer can arrive.
    QVERIFY(channel.sent->isEmpty());

    flush();
    QCOMPARE(channel.sent->size(), 1);
    QCOMPARE(channel.sent->first().taskId, id);
    QCOMPARE(channel.sent->first().arg.action, action);
    QCOMPARE(channel.sent->first().arg.argMap, someParams());

    // The first argument is the code, empty here; the second marks the last part of an answer; the
    // third ends up under "data".
    const tovi::ToviIpcResult answer = result(QString(), true, QStringLiteral(R"({"ok":true})"));
    respond(&channel, id, answer);
    flush();
    QCOMPARE(receiver.count(), 1);
    QCOMPARE(receiver.last().taskId, id);
    QCOMPARE(receiver.last().result.resultMap, answer.resultMap);
    // The answer was marked as the last one, so both records of the call, the callback and the
    // method name, must be gone.
    QVERIFY(!channel.hasCallback(id));
    QCOMPARE(channel.methodOf(id), QString());
}

// Pins the meta-methods the class declares itself: their order, their exact signatures, and that
// there are no others. moc lists slots in the order of their declaration, so moving, adding or
// renaming one in the class fails this comparison even where calls by name would still work.
void ToviInstructionCenterNotifyTest::slotOrder()
{
    const QMetaObject &mo = ToviInstructionCenterNotify::staticMetaObject;
    const QStringList expected{
        QStringLiteral("instructionCreate(QString,QVariantMap)"),        QStringLiteral("instructionEdit(QString,QVariantMap)"),
        QStringLiteral("instructionDelete(QString,QVariantMap)"),        QStringLiteral("instructionDetails(QString,QVariantMap)"),
        QStringLiteral("instructionManagerUpdate(QString,QVariantMap)"), QStringLiteral("instructionManagerList(QString,QVariantMap)"),
        QStringLiteral("instructionComposition(QString,QVariantMap)"),   QStringLiteral("instructionList(QString,QVariantMap)"),
        QStringLiteral("instructionOperation(QString,QVariantMap)"),     QStringLiteral("instructionCategory(QString,QVariantMap)"),
        QStringLiteral("instructionApply(QString,QVariantMap)"),         QStringLiteral("onCopilotResponse(QString,tovi::ToviIpcResult)"),
    };
    QStringList actual;
    // methodOffset() skips what the base classes declare, so QObject's own slots such as
    // deleteLater stay out of the list.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        QCOMPARE(mo.method(i).methodType(), QMetaMethod::Slot);
        actual.append(QString::fromLatin1(mo.method(i).methodSignature()));
    }
    QCOMPARE(actual, expected);
}

// Each row breaks one condition of asyncCall and gives the text its warning must contain. Where a
// slot is not found, that text is the signature that was looked for, not one that exists.
void ToviInstructionCenterNotifyTest::refusedInvocation_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("mapArgument");
    QTest::addColumn<QString>("callbackMethod");
    QTest::addColumn<QString>("named");
    const QString onResult = QStringLiteral("onResult");
    QTest::addRow("other letter case") << QStringLiteral("instructionlist") << true << onResult
                                       << QStringLiteral("instructionlist(QString,QVariantMap)");
    QTest::addRow("not an operation") << QStringLiteral("instructionRename") << true << onResult
                                      << QStringLiteral("instructionRename(QString,QVariantMap)");
    // The slot exists, but as onCopilotResponse(QString,tovi::ToviIpcResult). An operation is
    // looked up with a QVariantMap as its second parameter, so this name must not be callable as
    // one.
    QTest::addRow("the result slot") << QStringLiteral("onCopilotResponse") << true << onResult
                                     << QStringLiteral("onCopilotResponse(QString,QVariantMap)");
    QTest::addRow("argument not a map") << QStringLiteral("instructionList") << false << onResult
                                        << QStringLiteral("QStringList, not a QVariantMap");
    // Operation and map are valid here; only the receiver's side is wrong, so this row shows that
    // the callback slot is checked before a request is queued.
    QTest::addRow("receiver slot of another signature") << QStringLiteral("instructionEdit") << true << QStringLiteral("onWrongSignature")
                                                        << QStringLiteral("onWrongSignature(QString,tovi::ToviIpcResult)");
}

// A call that cannot be made gets an empty identifier at once: no records, no request, no
// result, and one warning naming what was wrong.
void ToviInstructionCenterNotifyTest::refusedInvocation()
{
    QFETCH(QString, operation);
    QFETCH(bool, mapArgument);
    QFETCH(QString, callbackMethod);
    QFETCH(QString, named);

    RecordingInstructionChannel channel;
    ResultCollector receiver;
    LogCapture log;
    const QStringList notAMap{QStringLiteral("x")};
    const QString id = mapArgument ? channel.asyncCall(operation, Q_ARG(QVariantMap, someParams()), &receiver, callbackMethod)
                                   : channel.asyncCall(operation, Q_ARG(QStringList, notAMap), &receiver, callbackMethod);
    QVERIFY(id.isEmpty());
    verifyOneCallRefusal(log, QStringLiteral("ToviInstructionCenterNotify::asyncCall"), named);
    // A QTest check that fails inside a helper returns only from the helper, so the test has to
    // ask about a failure before it goes on.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(channel.callbackCount(), 0);
    // A request queued by mistake would show only after a turn of the event loop, so the lists are
    // checked after one.
    flush();
    QVERIFY(channel.sent->isEmpty());
    QCOMPARE(receiver.count(), 0);
}

// An answer may come in several results under one identifier. A result with the flag false leaves
// the records of the call in place for the next one; the result with true removes them. The
// receiver gets both parts, in the order they were sent.
void ToviInstructionCenterNotifyTest::streamedResults()
{
    RecordingInstructionChannel channel;
    ResultCollector receiver;
    const QString id =
        channel.asyncCall(QStringLiteral("instructionApply"), Q_ARG(QVariantMap, someParams()), &receiver, QStringLiteral("onResult"));
    flush();
    respond(&channel, id, result(QString(), false, QStringLiteral("part 1")));
    QVERIFY(channel.hasCallback(id));
    QCOMPARE(channel.methodOf(id), QStringLiteral("instructionApply"));
    respond(&channel, id, result(QString(), true, QStringLiteral("part 2")));
    // Checked before flush(): the records have to go while the last result is being handled,
    // without waiting for another turn of the event loop.
    QVERIFY(!channel.hasCallback(id));
    QCOMPARE(channel.methodOf(id), QString());
    flush();
    QCOMPARE(receiver.countFor(id), 2);
    QCOMPARE(receiver.entries.at(1).result.resultMap.value(QStringLiteral("data")).toString(), QStringLiteral("part 2"));

    // A third result for the finished call finds no callback record. It must end in the log line
    // below and leave the receiver's count at two. The capture starts only now, so messages of the
    // earlier results cannot satisfy the check.
    LogCapture log;
    respond(&channel, id, result(QString(), true));
    flush();
    QCOMPARE(receiver.count(), 2);
    QVERIFY(log.contains(
        QStringLiteral("func: ToviInstructionCenterNotify::onCopilotResponse, info: checkHasCallback is nullptr, taskId: %1").arg(id)));
}

// The receiver goes away between request and answer. The channel must notice this and log it
// instead of delivering. Unlike an ordinary last result, this one leaves both the callback record
// and the method name in place, which the final two checks pin down.
void ToviInstructionCenterNotifyTest::receiverDestroyed()
{
    RecordingInstructionChannel channel;
    // Held by pointer so that the test can destroy it at a chosen moment, after the request went
    // out and before the answer comes.
    auto receiver = std::make_unique<ResultCollector>();
    const QString id =
        channel.asyncCall(QStringLiteral("instructionList"), Q_ARG(QVariantMap, someParams()), receiver.get(), QStringLiteral("onResult"));
    flush();
    receiver.reset();
    LogCapture log;
    respond(&channel, id, result(QString(), true));
    QVERIFY(log.contains(QStringLiteral("cob.hostObj is nullptr, taskId: %1").arg(id)));
    QVERIFY(channel.hasCallback(id));
    QCOMPARE(channel.methodOf(id), QStringLiteral("instructionList"));
}

// With the switch off a listing result arrives as the server made it; switching it on while the
// process runs changes nothing.
void ToviInstructionCenterNotifyTest::resultsUnchangedWithSwitchOff()
{
    RecordingInstructionChannel channel;
    ResultCollector receiver;
    // Round 0 makes sure that a result has been handled, and the switch read as off, before true
    // is written; this holds even when the function is run alone. Round 1 then runs with true in
    // the store and must still get the server's text.
    for (int round = 0; round < 2; ++round) {
        const QString id = channel.asyncCall(QStringLiteral("instructionCategory"), Q_ARG(QVariantMap, someParams()), &receiver,
                                             QStringLiteral("onResult"));
        flush();
        respond(&channel, id, result(QString(), true, QStringLiteral(R"({"list":[]})")));
        flush();
        QCOMPARE(receiver.last().taskId, id);
        QCOMPARE(receiver.last().result.resultMap.value(QStringLiteral("data")).toString(), QStringLiteral(R"({"list":[]})"));
        if (round == 0)
            m_setting.write(true);
    }
}

// request() also has a form that takes a function instead of a receiver and a slot name. This
// channel refuses it: the identifier is empty, nothing is sent, and the function is not called
// even after the event loop had its turn.
void ToviInstructionCenterNotifyTest::callbackFormIsNotOffered()
{
    RecordingInstructionChannel channel;
    bool called = false;
    const QString id =
        channel.request(tovi::ToviIpcArg(), [&called](const QString &, const tovi::ToviIpcResult &) { return called = true; });
    QVERIFY(id.isEmpty());
    flush();
    QVERIFY(!called);
    QVERIFY(channel.sent->isEmpty());
}

// Creates and destroys a channel through the exported functions, holding nothing but the interface
// pointer. The object must have no parent, because a parent would delete it as well and compete
// with DestroyCopilotChannel for ownership.
void ToviInstructionCenterNotifyTest::exportedChannel()
{
    tovi::ICopilotNotify *channel = CreateInstructionCenterChannel();
    QVERIFY(channel);
    auto *object = dynamic_cast<ToviInstructionCenterNotify *>(channel);
    QVERIFY(object);
    QVERIFY(!object->parent());
    // qt_metacast returns a void pointer, so the static_cast is right only if that pointer was
    // already adjusted to the interface part of the object, which may lie at another address than
    // the object itself. Comparing with the pointer from the factory proves it.
    QCOMPARE(static_cast<tovi::ICopilotNotify *>(object->qt_metacast("tovi::ICopilotNotify")), channel);
    // A QPointer turns null when its object is destroyed. No event loop runs between the call and
    // the check, so the deletion has to be immediate and not left to deleteLater.
    QPointer<QObject> guard(object);
    LogCapture log;
    DestroyCopilotChannel(channel);
    QVERIFY(!guard);
    QVERIFY(log.contains(QStringLiteral("func: ToviInstructionCenterNotify::~ToviInstructionCenterNotify, info: ")));
}

TOVI_TEST_MAIN(ToviInstructionCenterNotifyTest)
#include "toviinstructioncenternotifytest.moc"
