// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The reference server's answer stamp: a request carrying "ref_tag" gets the tag and the task
// identifier the server answered in the "data" of every one of its results, whatever answers it.
// The fault-injection program tells whose answer a result is by it.

#include "toviipcclient.h"

#include "refserverprocess.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Checks, through a real client, the answers of a reference server process that is started once
// for the whole class. initTestCase() starts the server and connects the one client the tests
// share; send() attaches a test's own collector to that client and makes the call. The data-driven
// test compares what was collected with the tag it sent and the identifier the call returned. The
// other test sends no tag and looks for traces of a stamp.
class RefServerStampTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyResultNamesItsRequest_data();
    void everyResultNamesItsRequest();
    void noTagNoStamp();

private:
    QString send(ResultCollector *receiver, const QString &action, const QVariantMap &args);
    // Declared before m_client, so the client is destroyed while the server object still exists.
    RefServerProcess m_server;
    std::unique_ptr<ToviIpcClient> m_client;
};

void RefServerStampTest::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    // Must come before the client is made: its construction already starts a connection attempt,
    // which needs the endpoint.
    m_server.exportEndpoint();
    m_client = std::make_unique<ToviIpcClient>();
    QVERIFY(m_client->tryConnectToServer());
}

QString RefServerStampTest::send(ResultCollector *receiver, const QString &action, const QVariantMap &args)
{
    // Queued, so results arrive only from the event loop, after asynCall() has returned the
    // identifier. Unique, so a second send() with the same collector does not record each result
    // twice.
    QObject::connect(m_client.get(), &ToviIpcClient::resultReceived, receiver, &ResultCollector::onResult,
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    tovi::ToviIpcArg arg{action, args};
    return m_client->asynCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), QString());
}

void RefServerStampTest::everyResultNamesItsRequest_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QVariantMap>("args");
    // The reply counts too: the stream row asks for 4 and expects 4 results, not 4 pushes besides
    // the reply.
    QTest::addColumn<int>("results");
    QTest::addRow("plain answer") << QStringLiteral("ask") << QVariantMap{} << 1;
    QTest::addRow("stream: reply and pushes") << QStringLiteral("ask")
                                              << QVariantMap{{QStringLiteral("ref_scenario"), QStringLiteral("stream")},
                                                             {QStringLiteral("ref_count"), QStringLiteral("4")}}
                                              << 4;
    QTest::addRow("many: pushed as fast as taken")
        << QStringLiteral("ask")
        << QVariantMap{{QStringLiteral("ref_scenario"), QStringLiteral("many")}, {QStringLiteral("ref_count"), QStringLiteral("5")}} << 5;
    QTest::addRow("service envelope: inside its data")
        << QStringLiteral("ask") << QVariantMap{{QStringLiteral("ref_scenario"), QStringLiteral("service_code")}} << 1;
    QTest::addRow("a reply without data") << QStringLiteral("ask")
                                          << QVariantMap{{QStringLiteral("ref_scenario"), QStringLiteral("state")},
                                                         {QStringLiteral("ref_state"), QStringLiteral("0")}}
                                          << 1;
    QTest::addRow("another handler: instruction centre") << QStringLiteral("instruction_category") << QVariantMap{} << 1;
}

void RefServerStampTest::everyResultNamesItsRequest()
{
    QFETCH(QString, action);
    QFETCH(QVariantMap, args);
    QFETCH(int, results);
    // The row's name makes the tag differ from row to row, as in "tag-plain answer". The client is
    // shared, so a late result of an earlier row would show up here as a mismatch.
    args.insert(QStringLiteral("ref_tag"), QStringLiteral("tag-%1").arg(QTest::currentDataTag()));
    ResultCollector collector;
    const QString taskId = send(&collector, action, args);
    QVERIFY(!taskId.isEmpty());
    QTRY_COMPARE(collector.count(), results);
    for (const ResultCollector::Entry &e : qAsConst(collector.entries)) {
        QJsonObject data = QJsonDocument::fromJson(e.result.resultMap.value(QStringLiteral("data")).toString().toUtf8()).object();
        // The client itself does not unwrap an envelope at this level.
        if (data.contains(QLatin1String("code")))
            data = data.value(QLatin1String("data")).toObject();
        // Missing or unreadable data parses to an empty object, whose empty tag fails against the
        // one sent.
        QCOMPARE(data.value(QLatin1String("ref_tag")).toString(), args.value(QStringLiteral("ref_tag")).toString());
        QCOMPARE(data.value(QLatin1String("ref_task")).toString(), taskId);
    }
}

void RefServerStampTest::noTagNoStamp()
{
    ResultCollector collector;
    send(&collector, QStringLiteral("ask"), {});
    QTRY_COMPARE(collector.count(), 1);
    const QString data = collector.last().result.resultMap.value(QStringLiteral("data")).toString();
    // "ref_t" begins both "ref_tag" and "ref_task", so one search of the raw text finds either, at
    // whatever depth.
    QVERIFY2(!data.contains(QLatin1String("ref_t")), qPrintable(data));
}

TOVI_TEST_MAIN(RefServerStampTest)
#include "refserverstamptest.moc"
