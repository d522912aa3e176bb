// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A host application with the assistant server running: only the public headers, the exported
// functions and the host's own services, against the reference server.

#include <toviclient/toviclient.h>

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/kcoreapplication.h>
#include <lumolite/kdcinfoc.h>

#include "refserverprocess.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {
struct ChannelDeleter {
    void operator()(tovi::ICopilotNotify *channel) const { DestroyCopilotChannel(channel); }
};
using RequestChannel = std::unique_ptr<tovi::ICopilotRequestNotify, ChannelDeleter>;
using Channel = std::unique_ptr<tovi::ICopilotNotify, ChannelDeleter>;

tovi::ToviIpcArg streamArg(int count)
{
    tovi::ToviIpcArg arg;
    arg.action = QStringLiteral("ref.action");
    arg.argMap.insert(QStringLiteral("ref_scenario"), QStringLiteral("stream"));
    arg.argMap.insert(QStringLiteral("ref_count"), count);
    return arg;
}
} // namespace

class ToviBlackboxServerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void streamedResultsThroughARequestChannel();
    void callsWithoutAReceiverReachTheServer_data();
    void callsWithoutAReceiverReachTheServer();

private:
    RefServerProcess m_server;
};

void ToviBlackboxServerTest::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_server.exportEndpoint();
    KCoreApplication::instance()->cloudSvrProxy()->setServerProgram(QStringLiteral("/nonexistent/tovi-server"));
}

void ToviBlackboxServerTest::cleanupTestCase()
{
    m_server.stop();
}

// The channel that made the call is destroyed before the results arrive: the results still reach
// the receiver, in order, the last one final; the task's receive report names the library.
void ToviBlackboxServerTest::streamedResultsThroughARequestChannel()
{
    KDcInfoC *dc = KCoreApplication::instance()->getDcInfo();
    dc->clear();
    ResultCollector collector;
    QString taskId;
    {
        RequestChannel channel(CreateCopilotRequestChannel());
        taskId = channel->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, streamArg(5)), &collector,
                                    QStringLiteral("onResult"));
    }
    QVERIFY(!taskId.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(collector.finalCountFor(taskId), 1, 5000);
    QCOMPARE(collector.countFor(taskId), 5);
    for (int i = 0; i < 5; ++i) {
        const tovi::ToviIpcResult &r = collector.entries.at(i).result;
        QCOMPARE(r.state, 0);
        QCOMPARE(r.resultMap.value(QStringLiteral("msg_finished")).toBool(), i == 4);
        QVERIFY(r.resultMap.contains(QStringLiteral("duration")));
        const QJsonObject data = QJsonDocument::fromJson(r.resultMap.value(QStringLiteral("data")).toString().toUtf8()).object();
        QCOMPARE(data.value(QStringLiteral("index")).toInt(), i);
    }

    const QList<KDcEvent> received = dc->events(QStringLiteral("copilot_sdkreceive"));
    QCOMPARE(received.size(), 1);
    const QHash<QString, QString> &f = received.first().fields;
    QCOMPARE(f.value(QStringLiteral("request_id")), taskId);
    QCOMPARE(f.value(QStringLiteral("status")), QStringLiteral("finishedByServer"));
    QCOMPARE(f.value(QStringLiteral("count")), QStringLiteral("5"));
    // The characters of every result's map as JSON text, as it arrived (without "duration"):
    // replies and pushed pieces alike.
    qint64 chars = 0;
    for (const ResultCollector::Entry &entry : collector.entries) {
        QVariantMap arrived = entry.result.resultMap;
        arrived.remove(QStringLiteral("duration"));
        chars += QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(arrived)).toJson(QJsonDocument::Compact)).size();
    }
    QCOMPARE(f.value(QStringLiteral("size")), QString::number(chars));
    // The library's own file, found by the loader (the Qt 6 build's is libtoviclient6, a DLL's has no prefix), and the
    // build's product version.
#if defined(Q_OS_WIN)
    const QString module = QStringLiteral("toviclient");
#elif QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString module = QStringLiteral("libtoviclient6");
#else
    const QString module = QStringLiteral("libtoviclient");
#endif
    QCOMPARE(f.value(QStringLiteral("module")), module);
    QCOMPARE(f.value(QStringLiteral("module_ver")), QStringLiteral("M" TOVI_EXPECTED_PRODUCT_VERSION));
    const QList<KDcEvent> sent = dc->events(QStringLiteral("copilot_sdksend"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().fields.value(QStringLiteral("invoke_type")), QStringLiteral("ipc"));
    QCOMPARE(sent.first().fields.value(QStringLiteral("module")), module);
}

void ToviBlackboxServerTest::callsWithoutAReceiverReachTheServer_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addRow("request channel") << "request";
    QTest::addRow("history channel") << "history";
}

// Fire-and-forget calls (closing a session, deleting a history) name no receiver: they are sent
// all the same, and their results are counted and reported though nobody takes them.
void ToviBlackboxServerTest::callsWithoutAReceiverReachTheServer()
{
    QFETCH(QString, channel);
    KDcInfoC *dc = KCoreApplication::instance()->getDcInfo();
    dc->clear();
    ResultCollector collector;
    QString taskId;
    if (channel == QLatin1String("request")) {
        RequestChannel requests(CreateCopilotRequestChannel());
        taskId = requests->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, streamArg(3)), nullptr,
                                     QStringLiteral("onResult"));
        QVERIFY(!taskId.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(dc->events(QStringLiteral("copilot_sdkreceive")).size(), 1, 5000);
    } else {
        Channel history(CreateCopilotMsgHistoryChannel());
        const QVariantMap session{{QStringLiteral("chat_sess_id"), QStringLiteral("no-receiver-session")}};
        QVariantMap message = session;
        message.insert(QStringLiteral("data"), QStringLiteral("{\"content\":\"kept until deleted\"}"));
        const QString created =
            history->asyncCall(QStringLiteral("createMsgHistory"), Q_ARG(QVariantMap, message), &collector, QStringLiteral("onResult"));
        QTRY_COMPARE_WITH_TIMEOUT(collector.finalCountFor(created), 1, 5000);
        taskId = history->asyncCall(QStringLiteral("deleteMsgHistory"), Q_ARG(QVariantMap, session), nullptr, QStringLiteral("onResult"));
        QVERIFY(!taskId.isEmpty());
        const QString read =
            history->asyncCall(QStringLiteral("getSessMsgHistory"), Q_ARG(QVariantMap, session), &collector, QStringLiteral("onResult"));
        QTRY_COMPARE_WITH_TIMEOUT(collector.finalCountFor(read), 1, 5000);
        // The server answers in order: the deletion came first, and nothing is left to read.
        const QJsonObject data =
            QJsonDocument::fromJson(collector.entriesFor(read).first().result.resultMap.value(QStringLiteral("data")).toString().toUtf8())
                .object();
        QCOMPARE(data.value(QStringLiteral("total")).toInt(), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!dc->events(QStringLiteral("copilot_sdkreceive")).isEmpty(), 5000);
    bool reported = false;
    for (const KDcEvent &e : dc->events(QStringLiteral("copilot_sdkreceive"))) {
        if (e.fields.value(QStringLiteral("request_id")) == taskId) {
            reported = true;
            QCOMPARE(e.fields.value(QStringLiteral("status")), QStringLiteral("finishedByServer"));
        }
    }
    QVERIFY(reported);
    QCOMPARE(collector.countFor(taskId), 0);
}

TOVI_TEST_MAIN(ToviBlackboxServerTest)
#include "toviblackboxservertest.moc"
