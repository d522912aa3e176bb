// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A result reaches its caller through one queued call to a slot named by text. The slot is
// resolved once per class and name; these tests hold the resolution to what Qt's by-name call
// accepts and refuses, per class, on the receiver's thread, and never after the receiver is gone.

#include "tovidelivery.h"

#include "tovitestmain.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Sends results by slot name through tovi::deliverResult and checks both its immediate answer and
// what the receiver records once events have run. Receiver's slots write one line each into got,
// and those that take a result go through note, which also keeps the thread it ran on.
// DerivedReceiver adds one slot and redeclares another, so the two classes must resolve names
// separately. Since delivery is queued, a test has to let events run before it looks for a record.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QStringList got; // "slot:taskId:data"
    QThread *ranOn = nullptr;

public Q_SLOTS:
    void onResult(QString taskId, tovi::ToviIpcResult result) { note("onResult", taskId, result); }
    void byReference(const QString &taskId, const tovi::ToviIpcResult &result) { note("byReference", taskId, result); }
    void wrongSignature(QString taskId) { got << QStringLiteral("wrongSignature:") + taskId; }
    void overridden(QString taskId, tovi::ToviIpcResult result) { note("Receiver::overridden", taskId, result); }
    Q_INVOKABLE void invokable(QString taskId, tovi::ToviIpcResult result) { note("invokable", taskId, result); }

private Q_SLOTS:
    // Private to C++ callers only; a call through the meta-object does not check access.
    void hidden(QString taskId, tovi::ToviIpcResult result) { note("hidden", taskId, result); }

Q_SIGNALS:
    void announced(QString taskId, tovi::ToviIpcResult result);

protected:
    // Sets ranOn before it appends to got, so seen from another thread a non-null ranOn does not
    // yet mean the record is in the list.
    void note(const char *slot, const QString &taskId, const tovi::ToviIpcResult &result)
    {
        ranOn = QThread::currentThread();
        // All three values go into one arg call, which fills the markers in a single pass; chained
        // calls would expand a marker that came in with a task id.
        got << QStringLiteral("%1:%2:%3").arg(QLatin1String(slot), taskId, result.resultMap.value(QStringLiteral("data")).toString());
    }
};

// Same slot names, other indexes: a resolution kept per name alone would call the wrong slot.
class DerivedReceiver : public Receiver
{
    Q_OBJECT
public Q_SLOTS:
    void extra(QString taskId, tovi::ToviIpcResult result) { note("extra", taskId, result); }
    void overridden(QString taskId, tovi::ToviIpcResult result) { note("DerivedReceiver::overridden", taskId, result); }
};

tovi::ToviIpcResult resultWith(const QString &data)
{
    tovi::ToviIpcResult r;
    r.resultMap.insert(QStringLiteral("data"), data);
    return r;
}

} // namespace

class ToviDeliveryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before the tests. A queued call copies its arguments through the meta-type system,
    // which must know the type under the name the slot signatures use.
    void initTestCase() { qRegisterMetaType<tovi::ToviIpcResult>("tovi::ToviIpcResult"); }
    void deliversToTheNamedSlot_data();
    void deliversToTheNamedSlot();
    void refusesWhatQtRefuses_data();
    void refusesWhatQtRefuses();
    void eachClassResolvesItsOwnSlot();
    void signalIsEmitted();
    void resultsArriveInOrderOnce();
    void nothingAfterTheReceiverIsGone();
    void runsOnTheReceiversThread();
};

void ToviDeliveryTest::deliversToTheNamedSlot_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addRow("arguments by value") << QStringLiteral("onResult");
    QTest::addRow("arguments by const reference") << QStringLiteral("byReference");
    QTest::addRow("private slot") << QStringLiteral("hidden");
    QTest::addRow("invokable method") << QStringLiteral("invokable");
}

void ToviDeliveryTest::deliversToTheNamedSlot()
{
    QFETCH(QString, slot);
    Receiver receiver;
    // Twice: the second call finds the slot already resolved.
    QVERIFY(tovi::deliverResult(&receiver, slot, QStringLiteral("t1"), resultWith(QStringLiteral("a"))));
    QVERIFY(tovi::deliverResult(&receiver, slot, QStringLiteral("t2"), resultWith(QStringLiteral("b"))));
    QVERIFY2(receiver.got.isEmpty(), "delivery must be queued, never inside the caller's stack");
    QTRY_COMPARE(receiver.got, QStringList({slot + QStringLiteral(":t1:a"), slot + QStringLiteral(":t2:b")}));
}

void ToviDeliveryTest::refusesWhatQtRefuses_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("warned"); // Qt refuses an empty name without a word
    QTest::addRow("no such slot") << QStringLiteral("missing") << true;
    QTest::addRow("other signature") << QStringLiteral("wrongSignature") << true;
    QTest::addRow("empty name") << QString() << false;
    // A bare name is expected: with the parameter list included, the name matches no method even
    // though such a slot exists.
    QTest::addRow("signature given with the name") << QStringLiteral("onResult(QString,tovi::ToviIpcResult)") << true;
}

void ToviDeliveryTest::refusesWhatQtRefuses()
{
    QFETCH(QString, slot);
    QFETCH(bool, warned);
    Receiver receiver;
    // Two rounds, because a name that failed once must fail again the same way. ignoreMessage
    // covers one message and fails the test if it does not come, so each refusal has to warn.
    for (int i = 0; i < 2; ++i) {
        if (warned)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QMetaObject::invokeMethod: No such method")));
        QVERIFY(!tovi::deliverResult(&receiver, slot, QStringLiteral("t"), resultWith(QStringLiteral("x"))));
    }
    // Gives a call that was queued in spite of the false answer a chance to run and show itself.
    QCoreApplication::processEvents();
    QVERIFY(receiver.got.isEmpty());
    QVERIFY(!tovi::deliverResult(nullptr, QStringLiteral("onResult"), QStringLiteral("t"), resultWith(QStringLiteral("x"))));
}

void ToviDeliveryTest::eachClassResolvesItsOwnSlot()
{
    Receiver base;
    DerivedReceiver derived;
    // The base class first, so that its resolution is there when the derived class asks.
    for (const char *name : {"overridden", "onResult"}) {
        QVERIFY(tovi::deliverResult(&base, QLatin1String(name), QStringLiteral("b"), resultWith(QStringLiteral("1"))));
        QVERIFY(tovi::deliverResult(&derived, QLatin1String(name), QStringLiteral("d"), resultWith(QStringLiteral("2"))));
    }
    QVERIFY(tovi::deliverResult(&derived, QStringLiteral("extra"), QStringLiteral("d"), resultWith(QStringLiteral("3"))));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
    // The success just before on the derived class must not make the name known for its base.
    QVERIFY(!tovi::deliverResult(&base, QStringLiteral("extra"), QStringLiteral("b"), resultWith(QStringLiteral("4"))));
    // Both receivers live on this thread and their calls run in posting order, so once the third
    // derived call is in, the two base calls have run.
    QTRY_COMPARE(derived.got.size(), 3);
    QCOMPARE(base.got, QStringList({QStringLiteral("Receiver::overridden:b:1"), QStringLiteral("onResult:b:1")}));
    QCOMPARE(derived.got,
             QStringList({QStringLiteral("DerivedReceiver::overridden:d:2"), QStringLiteral("onResult:d:2"), QStringLiteral("extra:d:3")}));
}

void ToviDeliveryTest::signalIsEmitted()
{
    Receiver receiver;
    QSignalSpy spy(&receiver, &Receiver::announced);
    QVERIFY(tovi::deliverResult(&receiver, QStringLiteral("announced"), QStringLiteral("t"), resultWith(QStringLiteral("s"))));
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("t"));
    QCOMPARE(spy.at(0).at(1).value<tovi::ToviIpcResult>().resultMap.value(QStringLiteral("data")).toString(), QStringLiteral("s"));
}

void ToviDeliveryTest::resultsArriveInOrderOnce()
{
    Receiver receiver;
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        const QString n = QString::number(i);
        QVERIFY(tovi::deliverResult(&receiver, QStringLiteral("onResult"), n, resultWith(n)));
        expected << QStringLiteral("onResult:%1:%1").arg(n);
    }
    QTRY_COMPARE(receiver.got.size(), 200);
    // Reaching 200 ends the wait at once; one more pass over the events would bring out a
    // duplicate still in the queue.
    QCoreApplication::processEvents();
    QCOMPARE(receiver.got, expected);
}

void ToviDeliveryTest::nothingAfterTheReceiverIsGone()
{
    auto receiver = std::make_unique<Receiver>();
    QVERIFY(tovi::deliverResult(receiver.get(), QStringLiteral("onResult"), QStringLiteral("t"), resultWith(QStringLiteral("x"))));
    // Destroys the receiver while its call is still queued; Qt drops the events posted to an
    // object when it is destroyed.
    receiver.reset();
    // A posted call that outlived its receiver would run on freed memory here (ASan reports it).
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // May get the address of the one just freed. Its list must hold its own result alone, not the
    // earlier "t".
    auto later = std::make_unique<Receiver>();
    QVERIFY(tovi::deliverResult(later.get(), QStringLiteral("onResult"), QStringLiteral("u"), resultWith(QStringLiteral("y"))));
    QTRY_COMPARE(later->got, QStringList(QStringLiteral("onResult:u:y")));
}

void ToviDeliveryTest::runsOnTheReceiversThread()
{
    QThread worker;
    worker.start();
    Receiver receiver;
    // From here the receiver's events are handled by the worker's loop, while deliverResult is
    // still called on the test thread.
    receiver.moveToThread(&worker);
    QVERIFY(tovi::deliverResult(&receiver, QStringLiteral("byReference"), QStringLiteral("t"), resultWith(QStringLiteral("w"))));
    QTRY_VERIFY(receiver.ranOn != nullptr);
    QCOMPARE(receiver.ranOn, &worker);
    worker.quit();
    // Once the thread has ended, got is no longer written and can be compared here. The QThread
    // also must not be destroyed while it runs.
    QVERIFY(worker.wait(10000));
    QCOMPARE(receiver.got, QStringList(QStringLiteral("byReference:t:w")));
}

TOVI_TEST_MAIN(ToviDeliveryTest)
#include "tovideliverytest.moc"
