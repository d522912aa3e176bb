// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviclientmgr.h"
#include "kcirroserviceutil.h"
#include "toviipcclient.h"

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/kcoreapplication.h>
#include <lumolite/kdcinfoc.h>
#include <lumort/lumort.h>

#include "logcapture.h"
#include "refserverprocess.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QQueue>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Key in a result map whose value, read as a truth value, tells that the result is the task's last
// one.
const QString kFinished = QStringLiteral("msg_finished");

// A result as it arrives in the middle of a stream: state 0, empty error fields and no
// msg_finished key. The state has to be set, because a default record starts at 9.
tovi::ToviIpcResult piece(const QString &taskId, const QString &data)
{
    tovi::ToviIpcResult r;
    r.state = 0;
    r.resultMap = {{QStringLiteral("taskId"), taskId},
                   {QStringLiteral("data"), data},
                   {QStringLiteral("error_code"), QString()},
                   {QStringLiteral("error_message"), QString()}};
    return r;
}

// Starts from a normal piece and overwrites its error fields, so a final result differs just in
// its data, state, error and finish flag. The flag is the text "true" and not a bool.
tovi::ToviIpcResult finalPiece(const QString &taskId, int state = 0, const QString &code = QString(), const QString &message = QString())
{
    tovi::ToviIpcResult r = piece(taskId, QStringLiteral("{\"done\":true}"));
    r.state = state;
    r.resultMap.insert(QStringLiteral("error_code"), code);
    r.resultMap.insert(QStringLiteral("error_message"), message);
    r.resultMap.insert(kFinished, QStringLiteral("true"));
    return r;
}

// Length in UTF-16 code units of a result map's compact JSON text, as the receive report counts it.
qint64 jsonLength(const QVariantMap &map)
{
    // Decoding the UTF-8 text first makes the size count characters in QString's sense. The two
    // Chinese characters used in statisticsAccumulatePerTask() add 2 to the length, where their
    // UTF-8 bytes would add 6.
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact)).size();
}

// Builds the complete log text for a message from onCopilotResponse, so that tests can compare
// whole lines and not fragments.
QString sdkLine(const QString &message)
{
    return QStringLiteral("func: ToviClientMgr::onCopilotResponse, info: ") + message;
}

// The application's event recorder, which the tests read to see what was reported. init() empties
// it before each test.
KDcInfoC *dcInfo()
{
    return KCoreApplication::instance()->getDcInfo();
}

// A host whose cloud-service process is absent: no connection ever comes up, and start requests
// are only counted.
class AbsentCloudService : public KCloudSvrProxy
{
public:
    using KCloudSvrProxy::KCloudSvrProxy;
    bool checkCirroRunning() override { return false; }
    void startCirroProcess(const QString &, bool) override { ++startRequests; }
    // Atomic because asyncCall is also used from worker threads here; the tests read the count on
    // the main thread.
    std::atomic<int> startRequests{0};
};

// A host whose cloud-service process claims to run, but no assistant server listens yet.
class RunningCloudService : public AbsentCloudService
{
public:
    using AbsentCloudService::AbsentCloudService;
    bool checkCirroRunning() override { return true; }
};

// Plain functions can't capture anything, so their calls are counted in globals. A test that reads
// a counter sets it to zero first.
int g_plainA = 0;
int g_plainB = 0;
void plainA()
{
    ++g_plainA;
}
void plainB()
{
    ++g_plainB;
}

} // namespace

// All tests work on the one process-wide manager, and Qt Test runs them in the order of
// declaration, which matters here. Most feed results straight into onCopilotResponse(), so no IPC
// client exists until callFromAWorkerThreadIsRoutedOnTheManagersThread() makes the first real
// call. That test also moves the clock forward for the one after it, and the quit test comes last.
// Tests leave no tasks behind, and compare listener counts with the count they started from.
class ToviClientMgrTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void metaTypesAreRegistered();
    void streamedResultsReachTheReceiverUntilTheFinalOne();
    void destroyedReceiverIsSkippedButTheTaskEnds();
    void finalFlagReadAsText_data();
    void finalFlagReadAsText();
    void refusedInvocationIsLogged_data();
    void refusedInvocationIsLogged();
    void slotFoundForAnotherClassIsLookedUpAgain();
    void statisticsAccumulatePerTask();
    void receiveReport_data();
    void receiveReport();
    void removeTaskForgetsCallbackAndStatistics();

    void listenerRegistrationIgnoresNullAndEmpty();
    void listenerRemoval_data();
    void listenerRemoval();
    void listenerOfDestroyedReceiverIsSkippedAndKept();
    void listenerMayUnregisterWhileCalled();

    void callFromAWorkerThreadIsRoutedOnTheManagersThread();
    void asyncCallFromSeveralThreadsWhileResultsAreDelivered();

    // Last: the application's quit empties the process-wide listener list.
    void aboutToQuitClearsListeners();

private:
    ToviClientMgr *mgr() const { return ToviClientMgr::instance(); }
    // Owned by the test object as its QObject parent. The application refers to it from
    // initTestCase() on, except while one test puts its own service in its place.
    AbsentCloudService *m_cloud = nullptr;
    QTemporaryDir m_runtimeDir; // this program's own, empty assistant-server endpoint
    int m_taskSerial = 0;
    // A running number keeps identifiers distinct across tests and rows, so results and statistics
    // of one task can't be mixed up with those of an earlier one.
    QString nextTaskId() { return QStringLiteral("task-%1").arg(++m_taskSerial); }
};

void ToviClientMgrTest::initTestCase()
{
    QVERIFY(m_runtimeDir.isValid());
    // Points the endpoint at an empty directory before the manager is first used, so an assistant
    // server that happens to run on the machine can't answer these tests.
    qputenv(RefServerProcess::endpointVariable().constData(), RefServerProcess::endpointValueFor(m_runtimeDir.path()));
    m_cloud = new AbsentCloudService(this);
    KCoreApplication::instance()->setCloudSvrProxy(m_cloud);
    // The receive report carries this name in its component field, where receiveReport() expects
    // it.
    QCoreApplication::setApplicationName(QStringLiteral("mgrtesthost"));
}

// Qt Test calls this before each test function and each data row, so the checks on the number of
// reported events can start from zero.
void ToviClientMgrTest::init()
{
    dcInfo()->clear();
}

void ToviClientMgrTest::metaTypesAreRegistered()
{
    // A type is found by its name once it has been registered, so the manager is brought up before
    // the names are looked up.
    mgr();
    QCOMPARE(QMetaType::type("tovi::ToviIpcResult"), qMetaTypeId<tovi::ToviIpcResult>());
    QCOMPARE(QMetaType::type("tovi::ToviIpcArg"), qMetaTypeId<tovi::ToviIpcArg>());
    QVERIFY(QMetaType::type("QPointer<QObject>") != QMetaType::UnknownType);
    QObject o;
    const QVariant v = QVariant::fromValue(QPointer<QObject>(&o));
    QCOMPARE(v.value<QObject *>(), &o);
    // A record made by the meta-type system without a source is a default record.
    void *made = QMetaType::create(QMetaType::type("tovi::ToviIpcResult"));
    QCOMPARE(static_cast<tovi::ToviIpcResult *>(made)->state, 9);
    // The record was made by the meta-type system from a type number, so it has to be released the
    // same way, with the same type.
    QMetaType::destroy(QMetaType::type("tovi::ToviIpcResult"), made);
}

// Follows one task through three results. Each call of onCopilotResponse() queues a delivery to
// the receiver and updates the task's state at once, so the task is already gone while the three
// deliveries still wait for the event loop.
void ToviClientMgrTest::streamedResultsReachTheReceiverUntilTheFinalOne()
{
    LogCapture log;
    ResultCollector collector;
    const QString id = nextTaskId();
    mgr()->insertAsyncCallback(id, &collector, QStringLiteral("onResult"), 0);

    mgr()->onCopilotResponse(id, piece(id, QStringLiteral("{\"text\":\"He\"}")));
    mgr()->onCopilotResponse(id, piece(id, QStringLiteral("{\"text\":\"llo\"}")));
    QTest::qSleep(2); // let the elapsed timer move between the pieces
    mgr()->onCopilotResponse(id, finalPiece(id));
    QCOMPARE(collector.count(), 0); // delivery is queued, never inside the manager's call
    QVERIFY(!mgr()->hasTask(id));

    // QTRY runs the event loop, which is what lets the queued deliveries reach the collector.
    QTRY_COMPARE(collector.count(), 3);
    // Starts below zero, so that a first duration of 0 ms passes the comparison.
    qint64 previous = -1;
    const QStringList data{QStringLiteral("{\"text\":\"He\"}"), QStringLiteral("{\"text\":\"llo\"}"), QStringLiteral("{\"done\":true}")};
    for (int i = 0; i < 3; ++i) {
        const ResultCollector::Entry &e = collector.entries.at(i);
        QCOMPARE(e.taskId, id);
        QCOMPARE(e.thread, QThread::currentThread());
        QCOMPARE(e.result.resultMap.value(QStringLiteral("data")).toString(), data.at(i));
        bool ok = false;
        // The test's own pieces have no duration field: the manager adds it. It must not decrease
        // from one piece to the next, though two pieces may share the same millisecond.
        const qint64 duration = e.result.resultMap.value(QStringLiteral("duration")).toString().toLongLong(&ok);
        QVERIFY2(ok, "duration is decimal text");
        QVERIFY(duration >= previous);
        previous = duration;
    }
    // The test slept for 2 ms before it sent the final piece, so the last duration can't be
    // smaller.
    QVERIFY(previous >= 2);
    QCOMPARE(collector.finalCountFor(id), 1);

    // After the final result the task is unknown: a late result is dropped and not counted.
    mgr()->onCopilotResponse(id, piece(id, QStringLiteral("late")));
    QCoreApplication::processEvents();
    QCOMPARE(collector.count(), 3);
    QVERIFY(log.texts(QStringLiteral("tovisdk")).contains(sdkLine(QStringLiteral("find error, taskId: %1").arg(id))));
    // An unknown task gives an empty record, so a zero here shows that the late result did not
    // create statistics again.
    QCOMPARE(mgr()->requestStatistics(id).responseCount, 0);
    QCOMPARE(dcInfo()->events(QStringLiteral("copilot_sdkreceive")).size(), 1);
}

// The receiver goes away between the two results of its task. The manager must notice this without
// touching the deleted object, and must still finish the bookkeeping for the task.
void ToviClientMgrTest::destroyedReceiverIsSkippedButTheTaskEnds()
{
    LogCapture log;
    auto receiver = std::make_unique<ResultCollector>();
    const QString id = nextTaskId();
    mgr()->insertAsyncCallback(id, receiver.get(), QStringLiteral("onResult"), 0);
    mgr()->onCopilotResponse(id, piece(id, QStringLiteral("a")));
    receiver.reset(); // the queued delivery goes with it
    mgr()->onCopilotResponse(id, finalPiece(id, 0, QStringLiteral("500"), QStringLiteral("busy")));
    QCoreApplication::processEvents();

    QVERIFY(log.texts(QStringLiteral("tovisdk")).contains(sdkLine(QStringLiteral("cob.hostObj is nullptr, taskId: %1").arg(id))));
    // One line for two results: when the first piece came in the receiver was still alive, so just
    // the final one met an empty pointer.
    QCOMPARE(log.count(QStringLiteral("cob.hostObj is nullptr")), 1);
    QVERIFY(!mgr()->hasTask(id));
    const QList<KDcEvent> events = dcInfo()->events(QStringLiteral("copilot_sdkreceive"));
    QCOMPARE(events.size(), 1);
    // Both results count although neither was received, because the statistics describe what came
    // in and not what was delivered. The status follows from state 0 together with an error code.
    QCOMPARE(events.first().fields.value(QStringLiteral("count")), QStringLiteral("2"));
    QCOMPARE(events.first().fields.value(QStringLiteral("status")), QStringLiteral("errorByServer"));
}

// Text counts as false when it is empty, "0" or "false" in whatever case, and as true otherwise.
// There is no trimming and no reading as a number, so " false" and "00" both end the task.
void ToviClientMgrTest::finalFlagReadAsText_data()
{
    QTest::addColumn<QVariant>("flag");
    QTest::addColumn<bool>("final");
    QTest::addRow("true") << QVariant(QStringLiteral("true")) << true;
    QTest::addRow("false") << QVariant(QStringLiteral("false")) << false;
    QTest::addRow("FALSE") << QVariant(QStringLiteral("FALSE")) << false;
    QTest::addRow("fAlSe") << QVariant(QStringLiteral("fAlSe")) << false;
    QTest::addRow("0") << QVariant(QStringLiteral("0")) << false;
    QTest::addRow("empty") << QVariant(QString()) << false;
    QTest::addRow("1") << QVariant(QStringLiteral("1")) << true;
    QTest::addRow("yes") << QVariant(QStringLiteral("yes")) << true;
    QTest::addRow("false with a space") << QVariant(QStringLiteral(" false")) << true;
    QTest::addRow("00") << QVariant(QStringLiteral("00")) << true;
    // Folds to "false" but does not lower to it: final, as the text reads.
    QTest::addRow("long s") << QVariant(QStringLiteral("fal\u017Fe")) << true;
    QTest::addRow("not text: bool false") << QVariant(false) << false;
    QTest::addRow("not text: int 1") << QVariant(1) << true;
}

void ToviClientMgrTest::finalFlagReadAsText()
{
    // "msg_finished" ends the task as the text reads as a truth value.
    QFETCH(QVariant, flag);
    QFETCH(bool, final);
    // Checks the row itself against QVariant's own conversion before the manager is asked, so a
    // wrong expectation in the table shows up as such.
    QCOMPARE(flag.toBool(), final); // the reading the flag has always had
    ResultCollector collector;
    const QString id = nextTaskId();
    mgr()->insertAsyncCallback(id, &collector, QStringLiteral("onResult"), 0);
    tovi::ToviIpcResult r = piece(id, QStringLiteral("{}"));
    r.resultMap.insert(kFinished, flag);
    mgr()->onCopilotResponse(id, r);
    // A result whose flag reads as false leaves the task in place and reports nothing yet.
    QCOMPARE(mgr()->hasTask(id), !final);
    QCOMPARE(dcInfo()->events(QStringLiteral("copilot_sdkreceive")).size(), final ? 1 : 0);
    // Rows that did not end the task are ended here. Otherwise the task would stay in the manager,
    // and asyncCallFromSeveralThreadsWhileResultsAreDelivered() expects to find none at its end.
    if (!final)
        mgr()->onCopilotResponse(id, finalPiece(id));
    QVERIFY(!mgr()->hasTask(id));
    // One result when the flag ended the task, and two when the extra final piece was needed. Both
    // are delivered to the receiver.
    QTRY_COMPARE(collector.count(), final ? 1 : 2);
}

void ToviClientMgrTest::refusedInvocationIsLogged_data()
{
    QTest::addColumn<QString>("method");
    QTest::addRow("slot of another signature") << "onWrongSignature";
    QTest::addRow("no such slot") << "onNothing";
    // The callback is given by the bare name of the slot; a full signature is not taken apart and
    // finds nothing.
    QTest::addRow("signature instead of a name") << "onResult(QString,tovi::ToviIpcResult)";
}

// A slot that can't be called is not noticed at registration but at each result. The refusal must
// not disturb the life of the task: it stays after the first piece and ends with the final one.
void ToviClientMgrTest::refusedInvocationIsLogged()
{
    QFETCH(QString, method);
    LogCapture log;
    ResultCollector collector;
    const QString id = nextTaskId();
    mgr()->insertAsyncCallback(id, &collector, method, 0);
    mgr()->onCopilotResponse(id, piece(id, QStringLiteral("a")));
    QVERIFY(mgr()->hasTask(id));
    mgr()->onCopilotResponse(id, finalPiece(id));
    QCoreApplication::processEvents();

    QCOMPARE(collector.count(), 0);
    const QString refused = sdkLine(QStringLiteral("call method: %1 failed to invoke, taskId: %2").arg(method, id));
    // One line per result, two in all: the refusal of the first piece does not keep the second
    // from being tried.
    QCOMPARE(log.texts(QStringLiteral("tovisdk")).count(refused), 2);
    // Otherwise handled like a delivered result: counted, reported and forgotten.
    QVERIFY(!mgr()->hasTask(id));
    const QList<KDcEvent> events = dcInfo()->events(QStringLiteral("copilot_sdkreceive"));
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().fields.value(QStringLiteral("count")), QStringLiteral("2"));
}

void ToviClientMgrTest::slotFoundForAnotherClassIsLookedUpAgain()
{
    // A receiver whose class, as its meta-object tells it, changes after the call was made (a
    // dynamic meta-object): the slot found before is not used for the class it has now.
    struct ChangingClass : ResultCollector {
        // Once changed is set, the object presents itself as a plain QObject, which has no slot
        // onResult.
        const QMetaObject *metaObject() const override { return changed ? &QObject::staticMetaObject : ResultCollector::metaObject(); }
        bool changed = false;
    };
    LogCapture log;
    ChangingClass receiver;
    const QString id = nextTaskId();
    mgr()->insertAsyncCallback(id, &receiver, QStringLiteral("onResult"), 0);
    mgr()->onCopilotResponse(id, piece(id, QStringLiteral("a")));
    receiver.changed = true;
    mgr()->onCopilotResponse(id, finalPiece(id));
    QCoreApplication::processEvents();
    // Just the piece queued before the change arrives. For the final one the lookup goes to
    // QObject's meta-object and fails, which gives the single log line checked below.
    QCOMPARE(receiver.count(), 1);
    QCOMPARE(log.count(QStringLiteral("call method: onResult failed to invoke, taskId: %1").arg(id)), 1);
}

// Two tasks run side by side to show that their counts stay apart. The first has its request
// details stored before the results arrive, and the results add to that record without changing
// those details.
void ToviClientMgrTest::statisticsAccumulatePerTask()
{
    ResultCollector collector;
    const QString id = nextTaskId();
    const QString other = nextTaskId();
    mgr()->insertAsyncCallback(id, &collector, QStringLiteral("onResult"), 0);
    mgr()->insertAsyncCallback(other, &collector, QStringLiteral("onResult"), 0);
    RequestStatistics sent;
    sent.action = QStringLiteral("chat");
    sent.useHttp = true;
    sent.apiPath = QStringLiteral("/v5/chat");
    sent.apiMethod = QStringLiteral("POST");
    mgr()->setRequestStatistics(id, sent);

    const tovi::ToviIpcResult first = piece(id, QStringLiteral("{\"text\":\"\u4f60\u597d\"}"));
    const tovi::ToviIpcResult second = piece(id, QStringLiteral("{\"text\":\"!\"}"));
    mgr()->onCopilotResponse(id, first);
    mgr()->onCopilotResponse(id, second);
    mgr()->onCopilotResponse(other, piece(other, QStringLiteral("x")));

    const RequestStatistics stats = mgr()->requestStatistics(id);
    QCOMPARE(stats.responseCount, 2);
    // The length is that of the maps as they were sent in, before the manager adds its duration
    // field.
    QCOMPARE(stats.responseChars, jsonLength(first.resultMap) + jsonLength(second.resultMap));
    QCOMPARE(stats.action, sent.action);
    QCOMPARE(stats.useHttp, true);
    QCOMPARE(stats.apiPath, sent.apiPath);
    QCOMPARE(stats.apiMethod, sent.apiMethod);
    // Nothing was stored for this task beforehand, yet its result is counted; the request details
    // of the record stay empty.
    QCOMPARE(mgr()->requestStatistics(other).responseCount, 1);
    QCOMPARE(mgr()->requestStatistics(other).action, QString());
    // Neither task had a final result, so both are removed by hand to leave the manager empty for
    // later tests.
    mgr()->removeTask(id);
    mgr()->removeTask(other);
}

// The status comes from two facts. State 0 means the server ended the task and another state that
// the client did, while an error code turns "finished" into "error". The count has its own rule:
// with state 0 the final result is counted, otherwise it is not. Two pieces and a final one thus
// give 3 for the server's end and 2 for a client error, and a client error as the only result
// gives 0.
void ToviClientMgrTest::receiveReport_data()
{
    QTest::addColumn<int>("pieces"); // results before the final one
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("count");

    QTest::addRow("finished by the server") << 2 << 0 << ""
                                            << ""
                                            << "finishedByServer"
                                            << "3";
    QTest::addRow("server error 500") << 0 << 0 << "500"
                                      << "busy"
                                      << "errorByServer"
                                      << "1";
    QTest::addRow("service code") << 1 << 0 << "50016"
                                  << "too many pages"
                                  << "errorByServer"
                                  << "2";
    QTest::addRow("client error counts one less") << 2 << 1 << "400"
                                                  << "FailedOnIpcUnconnected"
                                                  << "errorByClient"
                                                  << "2";
    QTest::addRow("client error as the only result") << 0 << 2 << "400"
                                                     << "FailedOnIpcDisconnected"
                                                     << "errorByClient"
                                                     << "0";
    QTest::addRow("finished by the client") << 1 << 7 << ""
                                            << ""
                                            << "finishedByClient"
                                            << "1";
}

// Plays one task from request details to final result and then compares the report field by field.
// The report is made inside the call that handles the final result, so it can be read at once,
// without running the event loop.
void ToviClientMgrTest::receiveReport()
{
    QFETCH(int, pieces);
    QFETCH(int, state);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(QString, status);
    QFETCH(QString, count);

    ResultCollector collector;
    const QString id = nextTaskId();
    mgr()->insertAsyncCallback(id, &collector, QStringLiteral("onResult"), 0);
    RequestStatistics sent;
    sent.action = QStringLiteral("get_chat_session");
    sent.useHttp = true;
    sent.apiPath = QStringLiteral("/api/v5/session");
    sent.apiMethod = QStringLiteral("GET");
    mgr()->setRequestStatistics(id, sent);

    qint64 chars = 0;
    for (int i = 0; i < pieces; ++i) {
        const tovi::ToviIpcResult p = piece(id, QStringLiteral("{\"i\":%1}").arg(i));
        chars += jsonLength(p.resultMap);
        mgr()->onCopilotResponse(id, p);
    }
    const tovi::ToviIpcResult last = finalPiece(id, state, code, message);
    // The final result adds to the size in all rows, also in those where the client ended the task
    // and the count leaves it out.
    chars += jsonLength(last.resultMap);
    // Taken just before the final result, as the lower limit for the time in the report.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    mgr()->onCopilotResponse(id, last);

    const QList<KDcEvent> events = dcInfo()->events();
    QCOMPARE(events.size(), 1);
    const KDcEvent &e = events.first();
    QCOMPARE(e.name, QStringLiteral("copilot_sdkreceive"));
    QCOMPARE(e.probability, 1);
    QCOMPARE(e.arg1, 0u);
    QCOMPARE(e.arg2, 0u);
    QCOMPARE(e.flag, true);
    QCOMPARE(e.fields.value(QStringLiteral("status")), status);
    QCOMPARE(e.fields.value(QStringLiteral("error_code")), code);
    QCOMPARE(e.fields.value(QStringLiteral("error_msg")), message);
    QCOMPARE(e.fields.value(QStringLiteral("count")), count);
    QCOMPARE(e.fields.value(QStringLiteral("size")), QString::number(chars));
    QCOMPARE(e.fields.value(QStringLiteral("request_id")), id);
    QCOMPARE(e.fields.value(QStringLiteral("action")), sent.action);
    QCOMPARE(e.fields.value(QStringLiteral("use_http")), QStringLiteral("1"));
    QCOMPARE(e.fields.value(QStringLiteral("api_path")), sent.apiPath);
    QCOMPARE(e.fields.value(QStringLiteral("api_method")), sent.apiMethod);
    QCOMPARE(e.fields.value(QStringLiteral("ver")), QStringLiteral("1.2.1"));
    QCOMPARE(e.fields.value(QStringLiteral("pb")), QStringLiteral("1"));
    QCOMPARE(e.fields.value(QStringLiteral("role")), QStringLiteral("client"));
    QCOMPARE(e.fields.value(QStringLiteral("component")), lumort::appName());
    QCOMPARE(e.fields.value(QStringLiteral("component")), QStringLiteral("mgrtesthost"));
    // Just the presence of this field is checked and not its value.
    QVERIFY(e.fields.contains(QStringLiteral("proxy_type")));
    QVERIFY(e.fields.value(QStringLiteral("time")).toLongLong() >= before);
    // Fixes the total number of fields, so that an added or lost one is noticed. Two of the 18 are
    // not checked by name above.
    QCOMPARE(e.fields.size(), 18);
    QVERIFY(!mgr()->hasTask(id));
    // The statistics go together with the task, so asking again gives an empty record.
    QCOMPARE(mgr()->requestStatistics(id).responseCount, 0);
}

void ToviClientMgrTest::removeTaskForgetsCallbackAndStatistics()
{
    ResultCollector collector;
    const QString id = nextTaskId();
    mgr()->insertAsyncCallback(id, &collector, QStringLiteral("onResult"), 1);
    // Starts the record at 3 responses, so the test can tell whether later steps keep it or begin
    // again.
    mgr()->setRequestStatistics(id, RequestStatistics{3, 30, QStringLiteral("chat"), false, QString(), QString()});
    // Replacing the receiver keeps one entry; the task's results go to the new one.
    ResultCollector other;
    mgr()->insertAsyncCallback(id, &other, QStringLiteral("onResult"), 0);
    mgr()->onCopilotResponse(id, piece(id, QStringLiteral("a")));
    QTRY_COMPARE(other.count(), 1);
    QCOMPARE(collector.count(), 0);
    // The 3 stored before plus the one result. Replacing the receiver did not reset the statistics
    // of the task.
    QCOMPARE(mgr()->requestStatistics(id).responseCount, 4);

    // The removal is measured against the count just before it, so the check does not depend on
    // what else the manager holds.
    const int tasks = mgr()->taskCount();
    mgr()->removeTask(id);
    QCOMPARE(mgr()->taskCount(), tasks - 1);
    QVERIFY(!mgr()->hasTask(id));
    QCOMPARE(mgr()->requestStatistics(id).action, QString());
    mgr()->removeTask(id); // unknown: nothing happens
    QCOMPARE(mgr()->taskCount(), tasks - 1);
}

// Registration without a receiver or without something to call must leave the list alone. A null
// function pointer turns into an empty std::function, so the last two calls reach the manager in
// the same form.
void ToviClientMgrTest::listenerRegistrationIgnoresNullAndEmpty()
{
    QObject receiver;
    const int before = mgr()->configListenerCount();
    mgr()->registerConfigChangedCallback(nullptr, plainA);
    mgr()->registerConfigChangedCallback(&receiver, std::function<void()>());
    mgr()->registerConfigChangedCallback(&receiver, static_cast<void (*)()>(nullptr));
    QCOMPARE(mgr()->configListenerCount(), before);
}

// Which listeners one unregister call removes. Each row registers, in this order, for receiver
// R: A (plain function), B (plain function), L1 and L2 (lambdas); for receiver S: A. Then one
// unregister call; the survivors are run and counted.
void ToviClientMgrTest::listenerRemoval_data()
{
    QTest::addColumn<QString>("receiver"); // "R" or "S"
    QTest::addColumn<QString>("callback"); // "A", "B", "lambda"
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("plainACalls");
    QTest::addColumn<int>("plainBCalls");
    QTest::addColumn<int>("lambdaCalls");

    QTest::addRow("same function pointer") << "R"
                                           << "A" << 1 << 1 << 1 << 2;
    QTest::addRow("other function pointer") << "R"
                                            << "B" << 1 << 2 << 0 << 2;
    // Two lambdas can't be compared for equality, so whatever lambda is passed stands for all
    // lambdas of that receiver. Of the five entries L1 and L2 go; A for R, B for R and A for S
    // remain, which gives 2, 1 and 0 calls.
    QTest::addRow("any lambda removes every lambda of the receiver") << "R"
                                                                     << "lambda" << 2 << 2 << 1 << 0;
    QTest::addRow("other receiver") << "S"
                                    << "A" << 1 << 1 << 1 << 2;
    // S has just a plain function registered, so the call finds no lambda to remove and all five
    // entries still run.
    QTest::addRow("lambda never matches a function pointer") << "S"
                                                             << "lambda" << 0 << 2 << 1 << 2;
}

void ToviClientMgrTest::listenerRemoval()
{
    QFETCH(QString, receiver);
    QFETCH(QString, callback);
    QFETCH(int, removed);
    QFETCH(int, plainACalls);
    QFETCH(int, plainBCalls);
    QFETCH(int, lambdaCalls);

    QObject r;
    QObject s;
    int lambdas = 0;
    g_plainA = g_plainB = 0;
    // The list belongs to the whole process, so the checks look at the difference from this
    // number.
    const int before = mgr()->configListenerCount();
    mgr()->registerConfigChangedCallback(&r, plainA);
    mgr()->registerConfigChangedCallback(&r, plainB);
    mgr()->registerConfigChangedCallback(&r, [&lambdas] { ++lambdas; });
    mgr()->registerConfigChangedCallback(&r, [&lambdas] { ++lambdas; });
    mgr()->registerConfigChangedCallback(&s, plainA);
    QCOMPARE(mgr()->configListenerCount(), before + 5);

    QObject *target = receiver == QLatin1String("R") ? &r : &s;
    // Holds the same plain function that was registered, or a lambda that was not. The lambda
    // differs from L1 and L2 on purpose: it has to match them as a kind and not as the same
    // object.
    std::function<void()> fn;
    if (callback == QLatin1String("A"))
        fn = plainA;
    else if (callback == QLatin1String("B"))
        fn = plainB;
    else
        fn = [] {};
    mgr()->unregisterConfigChangedCallback(target, fn);
    QCOMPARE(mgr()->configListenerCount(), before + 5 - removed);

    // Calls the remaining listeners directly, so the counters can be read on the next lines
    // without running the event loop.
    mgr()->onRcsEntryConfigChanged();
    QCOMPARE(g_plainA, plainACalls);
    QCOMPARE(g_plainB, plainBCalls);
    QCOMPARE(lambdas, lambdaCalls);

    // Leave the process-wide list as it was.
    for (QObject *o : {&r, &s}) {
        mgr()->unregisterConfigChangedCallback(o, plainA);
        mgr()->unregisterConfigChangedCallback(o, plainB);
        mgr()->unregisterConfigChangedCallback(o, [] {});
    }
    QCOMPARE(mgr()->configListenerCount(), before);
}

void ToviClientMgrTest::listenerOfDestroyedReceiverIsSkippedAndKept()
{
    QList<int> order;
    QObject first;
    QObject third;
    const int before = mgr()->configListenerCount();
    auto gone = std::make_unique<QObject>();
    mgr()->registerConfigChangedCallback(&first, [&order] { order.append(1); });
    mgr()->registerConfigChangedCallback(gone.get(), [&order] { order.append(2); });
    mgr()->registerConfigChangedCallback(&third, [&order] { order.append(3); });
    // Destroys the receiver between the other two without unregistering it. Its entry must not be
    // called, and must not stop the round before the third listener.
    gone.reset();

    mgr()->onRcsEntryConfigChanged();
    QCOMPARE(order, (QList<int>{1, 3}));
    QCOMPARE(mgr()->configListenerCount(), before + 3);

    // An empty lambda is enough here, since it matches whatever lambda the receiver has
    // registered.
    mgr()->unregisterConfigChangedCallback(&first, [] {});
    mgr()->unregisterConfigChangedCallback(&third, [] {});
    // The destroyed receiver's entry never matches an unregister call; it stays until quit.
    QCOMPARE(mgr()->configListenerCount(), before + 1);
}

// A listener changes the list while the manager is going through it. The round must neither be
// upset by this nor run the new entry, and the function being called must stay alive although its
// own entry is removed.
void ToviClientMgrTest::listenerMayUnregisterWhileCalled()
{
    QObject receiver;
    int calls = 0;
    const int before = mgr()->configListenerCount();
    mgr()->registerConfigChangedCallback(&receiver, [&] {
        ++calls;
        // Removes the listener that is running at this moment, so it is called once in the whole
        // test.
        mgr()->unregisterConfigChangedCallback(&receiver, [] {});
        mgr()->registerConfigChangedCallback(&receiver, plainB);
    });
    g_plainB = 0;
    mgr()->onRcsEntryConfigChanged();
    QCOMPARE(calls, 1);
    QCOMPARE(g_plainB, 0); // registered during the round: runs from the next one on
    mgr()->onRcsEntryConfigChanged();
    QCOMPARE(calls, 1);
    QCOMPARE(g_plainB, 1);
    mgr()->unregisterConfigChangedCallback(&receiver, plainB);
    QCOMPARE(mgr()->configListenerCount(), before);
}

// The first call of the process comes from a worker thread: the manager must not create its IPC
// client (a child of the manager) or its other helpers on that thread, and the caller still gets
// its identifier at once and its one result later, queued.
void ToviClientMgrTest::callFromAWorkerThreadIsRoutedOnTheManagersThread()
{
    // Holds as long as no earlier test goes through asyncCall, since that is what brings the IPC
    // client into being. A new test that makes a real call belongs after this one.
    QVERIFY(!mgr()->ipcClient());
    RunningCloudService running;
    KCoreApplication::instance()->setCloudSvrProxy(&running);
    // The application keeps using the local service object until this guard puts the shared one
    // back. The guard is declared after the object and so runs before the object is destroyed,
    // also when a check fails and the test returns early.
    auto restoreProxy = qScopeGuard([this] { KCoreApplication::instance()->setCloudSvrProxy(m_cloud); });
    QLoggingCategory::setFilterRules(QStringLiteral("toviclient.warning=false"));
    auto restoreRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });

    ResultCollector collector;
    QString id;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        tovi::ToviIpcArg arg;
        arg.action = QStringLiteral("chat");
        id = ToviClientMgr::instance()->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), &collector,
                                                  QStringLiteral("onResult"), QString());
    }));
    worker->start();
    // This thread is blocked here and handles no events, so the wait succeeds just if asyncCall
    // returns without the manager's thread taking part. It also makes reading id afterwards free
    // of races, because the worker has finished writing it.
    QVERIFY(worker->wait(5000));
    QVERIFY(!id.isEmpty());
    QCOMPARE(collector.count(), 0);

    // Routed once this thread's event loop runs: the call waits for the cloud service.
    QTRY_VERIFY_WITH_TIMEOUT(mgr()->hasPendingTask(id), 5000);
    QVERIFY(mgr()->ipcClient());
    // The client must live on the manager's thread although the call that needed it came from the
    // worker.
    QCOMPARE(mgr()->ipcClient()->thread(), mgr()->thread());
    QCOMPARE(running.startRequests.load(), 1);

    // Run the one-second check now instead of waiting for it: nobody listens, so the call fails.
    KCirroServiceUtil *util = mgr()->cirroServiceUtil();
    QVERIFY(util->startCheckTimer()->isActive());
    // Stopped first, so the timer does not run the same check a second time after the direct call
    // below.
    util->startCheckTimer()->stop();
    mgr()->onStartCirroTiming();
    QTRY_COMPARE_WITH_TIMEOUT(collector.countFor(id), 1, 5000);
    QCOMPARE(collector.last().result.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnIpcUnconnected"));
    QCOMPARE(collector.last().thread, QThread::currentThread());
    // Let the next test's first call ask for the cloud service again.
    util->advanceClockForTest(KCirroServiceUtil::StartIntervalMs + 1);
}

// Callers may use asyncCall from any thread. Worker threads call it (no connection: the calls are
// parked and failed) and register tasks as the sending path does, while the manager's thread
// delivers results for the registered tasks. Every call must end exactly once.
void ToviClientMgrTest::asyncCallFromSeveralThreadsWhileResultsAreDelivered()
{
    constexpr int kThreads = 4;
    constexpr int kCallsPerThread = 100;
    ResultCollector collector;
    // Every parked call logs that no in-process server is there; keep the output readable.
    QLoggingCategory::setFilterRules(QStringLiteral("toviclient.warning=false"));
    auto restoreRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });

    // The first call asks for the cloud service; every later one within the quiet period fails
    // the waiting list at once.
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("chat");
    const QString warmUp =
        mgr()->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), &collector, QStringLiteral("onResult"), QString());
    QVERIFY(!warmUp.isEmpty());

    QMutex queueMutex;
    QQueue<QString> registered;
    QMutex idsMutex;
    QStringList calledIds;
    QStringList registeredIds;

    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on to change it. The rest
        // is captured by reference, so the threads have to end before these locals do.
        threads.emplace_back(QThread::create([&, t] {
            QStringList mine;
            QStringList mineRegistered;
            for (int i = 0; i < kCallsPerThread; ++i) {
                tovi::ToviIpcArg a;
                a.action = QStringLiteral("chat");
                a.argMap.insert(QStringLiteral("i"), i);
                mine.append(ToviClientMgr::instance()->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, a), &collector,
                                                                 QStringLiteral("onResult"), QString()));
                const QString sent = QStringLiteral("sent-%1-%2").arg(t).arg(i);
                ToviClientMgr::instance()->insertAsyncCallback(sent, &collector, QStringLiteral("onResult"), 0);
                // The callback and the statistics are both stored before the identifier goes into
                // the queue, so the manager's thread can't deliver a result for a task that is
                // just half set up.
                ToviClientMgr::instance()->setRequestStatistics(sent, RequestStatistics{0, 0, QStringLiteral("chat"), false, {}, {}});
                mineRegistered.append(sent);
                QMutexLocker locker(&queueMutex);
                registered.enqueue(sent);
            }
            // Each thread collects its identifiers in lists of its own and adds them to the shared
            // ones once at the end, so this lock is rarely contended and does not slow the calls
            // down.
            QMutexLocker locker(&idsMutex);
            calledIds += mine;
            registeredIds += mineRegistered;
        }));
        threads.back()->start();
    }

    // The manager's thread: two results for every registered task, the second one final.
    int delivered = 0;
    while (delivered < kThreads * kCallsPerThread) {
        QString next;
        {
            // The lock covers just the queue access. Holding it during the delivery below would
            // keep the workers waiting and take away the overlap that the test is about.
            QMutexLocker locker(&queueMutex);
            if (!registered.isEmpty())
                next = registered.dequeue();
        }
        if (next.isEmpty()) {
            // With nothing to deliver, the loop still has to handle events, because the workers'
            // calls are routed on this thread.
            QCoreApplication::processEvents();
            QThread::yieldCurrentThread();
            continue;
        }
        mgr()->onCopilotResponse(next, piece(next, QStringLiteral("part")));
        mgr()->onCopilotResponse(next, finalPiece(next));
        ++delivered;
        QCoreApplication::processEvents();
    }
    // The queue is drained at this point, but a worker may still be adding its identifiers to the
    // shared lists, so these are read after all threads have ended.
    for (auto &thread : threads)
        QVERIFY(thread->wait(10000));

    calledIds.append(warmUp);
    QCOMPARE(calledIds.size(), kThreads * kCallsPerThread + 1);
    // A set drops duplicates, so equal sizes mean that no two calls got the same identifier,
    // whichever threads they came from.
    QCOMPARE(QSet<QString>(calledIds.cbegin(), calledIds.cend()).size(), calledIds.size());
    QTRY_COMPARE_WITH_TIMEOUT(collector.count(), 3 * kThreads * kCallsPerThread + 1, 5000);
    for (const QString &id : qAsConst(calledIds)) {
        QCOMPARE(collector.countFor(id), 1);
        QCOMPARE(collector.entriesFor(id).constFirst().result.resultMap.value(QStringLiteral("error_message")).toString(),
                 QStringLiteral("FailedOnIpcUnconnected"));
    }
    for (const QString &id : qAsConst(registeredIds)) {
        QCOMPARE(collector.countFor(id), 2);
        QCOMPARE(collector.finalCountFor(id), 1);
    }
    QCOMPARE(mgr()->pendingCount(), 0);
    // Zero for the whole manager and not just for this test, so it also fails when an earlier test
    // leaves a task behind.
    QCOMPARE(mgr()->taskCount(), 0);
    // One report for each of the 400 registered tasks. The calls that failed before they were sent
    // add no receive report.
    QCOMPARE(dcInfo()->events(QStringLiteral("copilot_sdkreceive")).size(), kThreads * kCallsPerThread);
    // Just the warm-up call asked for a start, and the other 400 fell into the quiet period. The
    // request of the previous test went to that test's own service object and is not in this
    // count.
    QCOMPARE(m_cloud->startRequests.load(), 1);
}

void ToviClientMgrTest::aboutToQuitClearsListeners()
{
    QObject receiver;
    mgr()->registerConfigChangedCallback(&receiver, plainA);
    QVERIFY(mgr()->configListenerCount() > 0);
    // Fires the signal by its name, so the connected handlers run at once while the application
    // itself goes on.
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    // Zero and not the earlier count: the entry kept by
    // listenerOfDestroyedReceiverIsSkippedAndKept() goes as well.
    QCOMPARE(mgr()->configListenerCount(), 0);
    g_plainA = 0;
    // A configuration change after the list was emptied must still be harmless, and must not reach
    // the receiver, which is still alive.
    mgr()->onRcsEntryConfigChanged();
    QCOMPARE(g_plainA, 0);
}

TOVI_TEST_MAIN(ToviClientMgrTest)
#include "toviclientmgrtest.moc"
