// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The client manager in a process that has the in-process server library (the test stand-in
// "toviserver" in ./addons/tovisdk beside this executable): every call is offered to it first,
// its results come back from its own threads, and what it refuses goes the IPC way.

#include "dispatchfixture.h"
#include "logcapture.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include "kcirroserviceutil.h"
#include "toviclientmgr.h"
#include "tovirequestnotify.h"

#include <lumolite/jsonhelper.h>
#include <lumolite/kcoreapplication.h>
#include <lumolite/kdcinfoc.h>
#include <lumolite/klibraries.h>
#include <lumort/lumort.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QTimer>

using namespace DispatchFixture;

// Makes calls through the process-wide client manager and checks both the results that come back
// and the state the manager keeps for a call. The action name picks the library's behaviour, so a
// test chooses one result, several, an error, a held call or a refusal by name. Assertions placed
// right after a call see the manager before the event loop has run again; QTRY_COMPARE then spins
// the loop until the results are in. A refused call lands in the waiting list and needs the start
// check to end, which is why those tests fire it.
class LocalServerDispatchTest : public DispatchTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void inProcessServerComesFirst()
    {
        LogCapture log;
        ResultCollector receiver;
        const QString id = call(&receiver, QStringLiteral("fallback.echo"));
        QVERIFY(!id.isEmpty());
        QCOMPARE(receiver.count(), 0); // never inside asyncCall
        QVERIFY(mgr()->hasTask(id));
        // A call the library accepts becomes a task and skips the waiting list, so the IPC log
        // line, the missing-library warning and a start request must all be absent.
        QCOMPARE(mgr()->pendingCount(), 0);
        QVERIFY(!log.contains(QStringLiteral("request ipc service")));
        QVERIFY(!log.contains(QStringLiteral("curr proc is not to ensureLocaLService")));
        QCOMPARE(m_proxy.startRequests, 0);

        QTRY_COMPARE(receiver.count(), 1);
        // A duplicate result could still be queued when the count first reaches 1. Draining the
        // queue and counting again rules that out.
        drainEvents();
        QCOMPARE(receiver.count(), 1);
        const ResultCollector::Entry &e = receiver.last();
        QCOMPARE(e.taskId, id);
        // The library calls back on a worker thread, so this proves that the manager moved the
        // delivery over to the receiver's thread.
        QCOMPARE(e.thread, QThread::currentThread());
        QCOMPARE(e.result.state, 0);
        QCOMPARE(e.result.resultMap.value(QStringLiteral("msg_finished")).toString(), QStringLiteral("true"));
        // An absent key reads as an empty string as well, so this passes whether the field is
        // missing or empty.
        QCOMPARE(e.result.resultMap.value(QStringLiteral("error_code")).toString(), QString());
        // The library echoes its arguments under "arg.<key>". The generated identifier showing up
        // there means the manager added it to the arguments before handing them over.
        QCOMPARE(e.result.resultMap.value(QStringLiteral("arg.taskId")).toString(), id);
        QVERIFY(e.result.resultMap.contains(QStringLiteral("duration")));
        QVERIFY(!mgr()->hasTask(id)); // forgotten after the final result

        QLibrary *library = KLibraries::getInstance()->item(QStringLiteral("toviserver"));
        QVERIFY(library);
        QVERIFY(library->fileName().startsWith(QCoreApplication::applicationDirPath() + QStringLiteral("/addons/tovisdk/")));
    }

    void argumentsReachTheLibraryAsText_data()
    {
        QTest::addColumn<QVariantMap>("argMap");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // Compact output of this object is {"outer":{"inner":1},"s":"x"}, the text the library
        // must receive under "data".
        const QJsonObject nested{{QStringLiteral("outer"), QJsonObject{{QStringLiteral("inner"), 1}}},
                                 {QStringLiteral("s"), QStringLiteral("x")}};
        QTest::addRow("nested JSON object") << QVariantMap{{QStringLiteral("data"), nested}} << QStringLiteral("data")
                                            << QString::fromUtf8(QJsonDocument(nested).toJson(QJsonDocument::Compact));
        QTest::addRow("integer") << QVariantMap{{QStringLiteral("n"), 5}} << QStringLiteral("n") << QStringLiteral("5");
        QTest::addRow("boolean") << QVariantMap{{QStringLiteral("b"), true}} << QStringLiteral("b") << QStringLiteral("true");
        // A list has no text form here and arrives as an empty string. The type check in the test
        // body tells that apart from a missing key, which would yield no type name at all.
        QTest::addRow("list") << QVariantMap{{QStringLiteral("l"), QVariantList{1, 2}}} << QStringLiteral("l") << QString();
        // A string wrapped in a QJsonValue is not unwrapped: the library sees "{}" and not "text".
        QTest::addRow("JSON string value") << QVariantMap{{QStringLiteral("j"), QJsonValue(QStringLiteral("text"))}} << QStringLiteral("j")
                                           << QStringLiteral("{}");
        // The component sits inside the "ext" object but must reach the library as a top-level
        // argument. The next row covers the fallback to the application name.
        QTest::addRow("component from ext") << QVariantMap{{QStringLiteral("ext"),
                                                            QJsonObject{{QStringLiteral("component"), QStringLiteral("writer")}}}}
                                            << QStringLiteral("component") << QStringLiteral("writer");
        QTest::addRow("component without ext") << QVariantMap() << QStringLiteral("component") << lumort::appName();
        // The manager's own values win over entries of the same key in the caller's map: "stale"
        // must give way to the identifier passed with the call and, in the next row, to the
        // application name.
        QTest::addRow("caller's taskId replaced")
            << QVariantMap{{QStringLiteral("taskId"), QStringLiteral("stale")}} << QStringLiteral("taskId") << QStringLiteral("given-id");
        QTest::addRow("caller's component replaced")
            << QVariantMap{{QStringLiteral("component"), QStringLiteral("stale")}} << QStringLiteral("component") << lumort::appName();
    }

    void argumentsReachTheLibraryAsText()
    {
        QFETCH(QVariantMap, argMap);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        ResultCollector receiver;
        // A fixed identifier makes the expected value of the "taskId" row known in advance; the
        // other rows are unaffected by it.
        const QString id = call(&receiver, QStringLiteral("fallback.echo"), argMap, QStringLiteral("given-id"));
        QCOMPARE(id, QStringLiteral("given-id"));
        QTRY_COMPARE(receiver.count(), 1);
        const QVariantMap seen = receiver.last().result.resultMap;
        QCOMPARE(seen.value(QStringLiteral("arg.") + key).toString(), expected);
        // Comparing the text alone would not do, because toString() in the library also turns an
        // integer 5 into "5". The recorded type name shows that the conversion happened before the
        // library was called.
        QCOMPARE(seen.value(QStringLiteral("type.") + key).toString(), QStringLiteral("QString"));
    }

    void statisticsOfAnInProcessCall()
    {
        ResultCollector receiver;
        const QJsonObject ext{{QStringLiteral("use_http"), true},
                              {QStringLiteral("api_path"), QStringLiteral("/v5/chat")},
                              {QStringLiteral("api_method"), QStringLiteral("POST")}};
        const QString id = call(&receiver, QStringLiteral("fallback.stream"), {{QStringLiteral("ext"), ext}});
        // Read before the event loop runs again, so the expected response count is 0 even if the
        // worker has already produced results. It also has to come before the final result, after
        // which the manager forgets the call.
        const RequestStatistics stats = mgr()->requestStatistics(id);
        QCOMPARE(stats.action, QStringLiteral("fallback.stream"));
        QCOMPARE(stats.useHttp, true);
        QCOMPARE(stats.apiPath, QStringLiteral("/v5/chat"));
        QCOMPARE(stats.apiMethod, QStringLiteral("POST"));
        QCOMPARE(stats.responseCount, qint64(0));
        // Waiting for all three results lets the call end while its receiver still exists, so no
        // late delivery spills into the next test.
        QTRY_COMPARE(receiver.count(), 3);
    }

    // The send report of a call the in-process server took: "local", connected, and made of the
    // caller's own request, not of the copy with "taskId" and "component" that the library got.
    void sendReportOfAnInProcessCall()
    {
        KDcInfoC *dc = KCoreApplication::instance()->getDcInfo();
        QVERIFY(dc);
        // Events reported by earlier tests would otherwise be mixed in with those of this one.
        dc->clear();
        ResultCollector receiver;
        const QVariantMap argMap{{QStringLiteral("question"), QStringLiteral("hi")},
                                 {QStringLiteral("ext"),
                                  QJsonObject{{QStringLiteral("use_http"), true},
                                              {QStringLiteral("api_path"), QStringLiteral("/v5/chat")},
                                              {QStringLiteral("api_method"), QStringLiteral("POST")}}}};
        const QString id = call(&receiver, QStringLiteral("fallback.echo"), argMap);
        // The second call is refused by the library and waits instead, so at this point it must
        // not have produced a send event.
        const QString refused = call(&receiver, QStringLiteral("fallback.refuse"));
        QTRY_COMPARE(receiver.countFor(id), 1);

        QList<KDcEvent> sends;
        for (const KDcEvent &e : dc->events(QStringLiteral("copilot_sdksend"))) {
            QVERIFY2(e.fields.value(QStringLiteral("request_id")) != refused, "a call the library refused was reported as sent");
            if (e.fields.value(QStringLiteral("request_id")) == id)
                sends.append(e);
        }
        QCOMPARE(sends.size(), 1);
        const QHash<QString, QString> &f = sends.first().fields;
        QCOMPARE(f.value(QStringLiteral("invoke_type")), QStringLiteral("local"));
        QCOMPARE(f.value(QStringLiteral("connection_state")), QStringLiteral("true"));
        QCOMPARE(f.value(QStringLiteral("action")), QStringLiteral("fallback.echo"));
        QCOMPARE(f.value(QStringLiteral("role")), QStringLiteral("client"));
        QCOMPARE(f.value(QStringLiteral("component")), QCoreApplication::applicationName());
        // The size is the length of the caller's map as JSON text. Measured on the library's copy
        // it would be larger by the added "taskId" and "component".
        QCOMPARE(f.value(QStringLiteral("size")), QString::number(JsonHelper::convertVariantToString(QVariant(argMap)).size()));
        // The flag is reported as "1", unlike the connection state above, which is reported as the
        // word "true".
        QCOMPARE(f.value(QStringLiteral("use_http")), QStringLiteral("1"));
        QCOMPARE(f.value(QStringLiteral("api_path")), QStringLiteral("/v5/chat"));
        QCOMPARE(f.value(QStringLiteral("api_method")), QStringLiteral("POST"));
        // The refused call is still waiting. Firing the check ends it before its receiver goes out
        // of scope.
        if (util()->startCheckTimer()->isActive())
            QVERIFY(fireStartCheck());
        QTRY_COMPARE(receiver.countFor(refused), 1);
    }

    void threeResultsFromAnotherThread()
    {
        ResultCollector receiver;
        const QString id = call(&receiver, QStringLiteral("fallback.stream"));
        QTRY_COMPARE(receiver.count(), 3);
        drainEvents();
        QCOMPARE(receiver.count(), 3);
        const QList<ResultCollector::Entry> entries = receiver.entriesFor(id);
        QCOMPARE(entries.size(), 3);
        // Order matters as well as number: i = 0 must carry {"part":1} without a finished mark,
        // and i = 2 must carry {"part":3} with it. The missing mark of the first two reads as
        // false.
        for (int i = 0; i < 3; ++i) {
            const QVariantMap m = entries.at(i).result.resultMap;
            QCOMPARE(entries.at(i).thread, QThread::currentThread());
            QCOMPARE(m.value(QStringLiteral("data")).toString(), QStringLiteral("{\"part\":%1}").arg(i + 1));
            QCOMPARE(m.value(QStringLiteral("msg_finished")).toBool(), i == 2);
            QVERIFY(m.contains(QStringLiteral("duration")));
        }
        QCOMPARE(receiver.finalCountFor(id), 1);
        QVERIFY(!mgr()->hasTask(id));
    }

    // The library sends state 3 with empty data and no finished mark. The error code, the message
    // and the mark are added on the client side, and the call is then forgotten like one that
    // ended normally.
    void resultWithStateThreeIsAFinalError()
    {
        ResultCollector receiver;
        const QString id = call(&receiver, QStringLiteral("fallback.invalid"));
        QTRY_COMPARE(receiver.count(), 1);
        const tovi::ToviIpcResult r = receiver.last().result;
        QCOMPARE(r.state, int(tovi::StateInvalidParameters));
        QCOMPARE(r.resultMap.value(QStringLiteral("error_code")).toString(), QStringLiteral("400"));
        QCOMPARE(r.resultMap.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnInvalidParameters"));
        QCOMPARE(r.resultMap.value(QStringLiteral("msg_finished")).toString(), QStringLiteral("true"));
        QVERIFY(!mgr()->hasTask(id));
    }

    void refusedCallGoesTheIpcWay()
    {
        LogCapture log;
        ResultCollector receiver;
        const QString id = call(&receiver, QStringLiteral("fallback.refuse"));
        QVERIFY(!id.isEmpty());
        // The log texts are matched literally, spelling included, so rewording a message in the
        // manager means changing it here too.
        QCOMPARE(log.count(QStringLiteral("warning: fail to call request of lcoal service")), 1);
        QCOMPARE(log.count(QStringLiteral("fail to request local service")), 1);
        QVERIFY(log.contains(QStringLiteral("request ipc service")));
        // After the refusal the call is held in the waiting list and not among the tasks, and it
        // has asked the host once to start the process.
        QVERIFY(mgr()->hasPendingTask(id));
        QVERIFY(!mgr()->hasTask(id));
        QCOMPARE(m_proxy.startRequests, 1);
        QVERIFY(fireStartCheck());
        QTRY_COMPARE(receiver.count(), 1);
        drainEvents();
        QCOMPARE(receiver.count(), 1);
        QCOMPARE(receiver.last().result.resultMap.value(QStringLiteral("error_message")).toString(),
                 QStringLiteral("FailedOnIpcUnconnected"));
    }

    void dropLeavesInProcessCallsAlone()
    {
        ResultCollector first;
        ResultCollector second;
        ResultCollector local;
        // The library keeps this call unanswered until a "fallback.release", so it is certain to
        // be open when the connection drops.
        const QString held = call(&local, QStringLiteral("fallback.hold"));
        QVERIFY(mgr()->hasTask(held));
        mgr()->onConnected();
        // Tasks are entered by hand, without sending anything. The last argument 0 marks them as
        // IPC calls, the kind a drop has to fail.
        mgr()->insertAsyncCallback(QStringLiteral("ipc-1"), &first, QStringLiteral("onResult"), 0);
        mgr()->insertAsyncCallback(QStringLiteral("ipc-2"), &second, QStringLiteral("onResult"), 0);

        mgr()->onDisconnected();
        // The wait is on the sum; the separate counts below then catch one receiver getting both
        // results and the other none.
        QTRY_COMPARE(first.count() + second.count(), 2);
        drainEvents();
        QCOMPARE(first.count(), 1);
        QCOMPARE(second.count(), 1);
        QCOMPARE(first.last().result.state, int(tovi::StateIpcDisconnected));
        QCOMPARE(second.last().result.state, int(tovi::StateIpcDisconnected));
        QCOMPARE(local.count(), 0);
        QVERIFY(mgr()->hasTask(held));

        // The in-process call goes on and ends with its own result.
        ResultCollector releaser;
        // The library answers the held calls first and the release itself last, both from the same
        // worker thread.
        call(&releaser, QStringLiteral("fallback.release"));
        QTRY_COMPARE(local.count(), 1);
        QTRY_COMPARE(releaser.count(), 1);
        QCOMPARE(local.last().taskId, held);
        QCOMPARE(local.last().result.state, 0);
        QCOMPARE(local.last().result.resultMap.value(QStringLiteral("data")).toString(), QStringLiteral("{\"released\":true}"));
        QVERIFY(!mgr()->hasTask(held));
    }

    void receiverDestroyedBeforeInProcessResult()
    {
        LogCapture log;
        auto receiver = std::make_unique<ResultCollector>();
        const QString id = call(receiver.get(), QStringLiteral("fallback.hold"));
        // The receiver goes away while the library still holds the callback, so the later result
        // finds nobody to deliver to.
        receiver.reset();
        ResultCollector releaser;
        call(&releaser, QStringLiteral("fallback.release"));
        QTRY_COMPARE(releaser.count(), 1);
        // The task must be dropped even though its result reached no one; otherwise it would stay
        // in the manager for good.
        QTRY_VERIFY(!mgr()->hasTask(id));
        QCOMPARE(log.count(QStringLiteral("cob.hostObj is nullptr, taskId: %1").arg(id)), 1);
    }

    void requestChannelGetsOneFinalResult_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("withProxy");
        QTest::addColumn<bool>("cirroRunning");
        // Two actions, one accepted and one refused, times three host settings give six rows. A
        // caller must not be able to tell from the number of results which way its call went.
        for (const QString &action : {QStringLiteral("fallback.echo"), QStringLiteral("fallback.refuse")}) {
            QTest::addRow("%s, proxy, not running", qPrintable(action)) << action << true << false;
            QTest::addRow("%s, proxy, running", qPrintable(action)) << action << true << true;
            QTest::addRow("%s, no proxy", qPrintable(action)) << action << false << false;
        }
    }

    void requestChannelGetsOneFinalResult()
    {
        QFETCH(QString, action);
        useHostSettingOfRow();
        ToviRequestNotify channel;
        ResultCollector receiver;
        const QString id = channel.asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg(action)), &receiver,
                                             QStringLiteral("onResult"));
        QVERIFY(!id.isEmpty());
        QCOMPARE(receiver.count(), 0);
        // The check is armed when the library refused the call. The "fallback.echo" rows ask for
        // no start, so they have nothing to fire.
        if (util()->startCheckTimer()->isActive())
            QVERIFY(fireStartCheck());
        QTRY_COMPARE(receiver.count(), 1);
        drainEvents();
        QCOMPARE(receiver.count(), 1);
        QCOMPARE(receiver.finalCountFor(id), 1);
    }
};

TOVI_TEST_MAIN(LocalServerDispatchTest)

#include "localserverdispatchtest.moc"
