// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The manager made by a call from a worker thread: it must still serve the application's thread
// after that worker has ended. Its own program, because the manager is made once per process.

#include "icfghandle.h"
#include "tovicfggetter.h"
#include "toviclientmgr.h"

#include "rcscombfixture.h"

#include "resultcollector.h"
#include "tovitestmain.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

class ToviClientMgrThreadTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void madeOnAWorkerThreadServesTheApplicationThread();
};

void ToviClientMgrThreadTest::madeOnAWorkerThreadServesTheApplicationThread()
{
    // The remote configuration is not ready when the manager is made.
    QCoreApplication::setApplicationName(QStringLiteral("quor"));
    RcscombFixture fixture;
    const QJsonObject content = RcscombFixture::json(R"({"title": "from the entry module"})");
    for (qint64 project : {qint64(60), qint64(128)})
        fixture.setProject(project, {RcscombFixture::groupOf(61296, 71296, content)});

    ResultCollector collector;
    ToviClientMgr *made = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        made = ToviClientMgr::instance();
        made->insertAsyncCallback(QStringLiteral("t-1"), &collector, QStringLiteral("onResult"), 0);
    }));
    worker->start();
    QVERIFY(worker->wait(5000));
    worker.reset();

    QVERIFY(made);
    QCOMPARE(made->thread(), QCoreApplication::instance()->thread());
    QVERIFY(made->cfgGetter() && made->cfgGetter()->thread() == QCoreApplication::instance()->thread());
    // Everything the manager owns lives there, its configuration handle included: readiness is
    // announced to it there.
    const auto *handle = dynamic_cast<const QObject *>(made->cfgGetter()->cfgHandle());
    QVERIFY(handle);
    QCOMPARE(handle->thread(), QCoreApplication::instance()->thread());
    QSignalSpy changed(made->cfgGetter(), &ToviCfgGetter::sigRcsEntryConfigChanged);
    QCOMPARE(made->cfgGetter()->getCopilotEntryConfig(QVariantMap()), QVariantMap());
    fixture.setReady(60);
    fixture.setReady(128);
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(made->cfgGetter()->getCopilotEntryConfig(QVariantMap()), content.toVariantMap());

    // A result queued to the manager, as the transport does, reaches the receiver.
    tovi::ToviIpcResult result;
    result.state = 0;
    result.resultMap.insert(QStringLiteral("msg_finished"), QStringLiteral("true"));
    QVERIFY(QMetaObject::invokeMethod(made, "onCopilotResponse", Qt::QueuedConnection, Q_ARG(QString, QStringLiteral("t-1")),
                                      Q_ARG(tovi::ToviIpcResult, result)));
    QTRY_COMPARE(collector.count(), 1);
    QCOMPARE(collector.last().taskId, QStringLiteral("t-1"));
    QVERIFY(!made->hasTask(QStringLiteral("t-1")));
}

TOVI_TEST_MAIN(ToviClientMgrThreadTest)
#include "toviclientmgrthreadtest.moc"
