// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Message history end to end: the exported channel, the client manager and the transport, against
// the reference server process, with creations retried on "500".

#include "kcreatemsghistorymanager.h"
#include "tovimsghistorynotify.h"

#include "channeltestutil.h"
#include "refserverprocess.h"
#include "resultcollector.h"
#include "tovitestmain.h"

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/kcoreapplication.h>
#include <toviclient/toviclient.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

using channeltest::fire;

namespace {

// Upper limit for one wait, not a delay that is slept. It is shorter than the third re-send delay
// of 16 to 20 s, so the tests fire the armed timers by hand instead of waiting for them.
constexpr int kResultTimeoutMs = 10000;

// The "data" argument travels as compact JSON text inside the argument map, not as a nested map.
QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Absent or malformed "data" parses to an empty object, so a later lookup gives an empty string or
// 0 instead of stopping the test here.
QJsonObject dataOf(const ResultCollector::Entry &e)
{
    return QJsonDocument::fromJson(e.result.resultMap.value(QStringLiteral("data")).toString().toUtf8()).object();
}

// A result without the key reads as a null string. QString compares null and empty as equal, so
// comparing with QString() accepts both forms of "no error".
QString errorCodeOf(const ResultCollector::Entry &e)
{
    return e.result.resultMap.value(QStringLiteral("error_code")).toString();
}

/// The one armed re-send timer of the manager, or null.
QTimer *armedTimer(KCreateMsgHistoryManager *manager)
{
    // The manager does not exist until the channel has handled its first creation. Answering null
    // for that case lets the QTRY loops keep polling.
    if (!manager)
        return nullptr;
    QTimer *armed = nullptr;
    const QList<QTimer *> timers = manager->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    for (QTimer *timer : timers) {
        if (timer->isActive()) {
            // Two running timers would leave open which one to fire, so the answer is null and the
            // waiting test times out instead of picking one by chance.
            if (armed)
                return nullptr;
            armed = timer;
        }
    }
    return armed;
}

} // namespace

// Qt Test runs initTestCase() once and wraps init() and cleanup() around each test function. The
// server process is therefore shared by both tests while the channel is new for each, which is why
// the tests use different session names.
class HistoryEndToEndTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void createReadDelete();
    void fourFailuresReachTheCaller();

private:
    /// Runs one history operation and waits for its final result.
    ResultCollector::Entry run(const QString &method, const QJsonObject &data, const QVariantMap &extra = QVariantMap());

    // Messages stored by one test are still on the server when the next one runs, so a new test
    // needs a session name of its own.
    RefServerProcess m_server;
    tovi::ICopilotNotify *m_channel = nullptr;
    // The same object as m_channel seen through its concrete class. It is not owned separately and
    // must be cleared together with m_channel.
    ToviMsgHistoryNotify *m_history = nullptr;
    // Lives as long as the fixture, so init() empties it to keep the counts of one test out of the
    // next.
    ResultCollector m_receiver;
};

void HistoryEndToEndTest::initTestCase()
{
    // Every session's first creation fails once, unless a request says otherwise.
    RefServerProcess::Options options;
    options.settings = QStringList{QStringLiteral("history_create_failures=1")};
    // QVERIFY2 returns from the function on failure, so the endpoint is not exported unless the
    // server has started.
    QVERIFY2(m_server.start(options), qPrintable(m_server.errorString()));
    m_server.exportEndpoint();
    // The test owns the one server: never start a detached one.
    KCoreApplication::instance()->cloudSvrProxy()->setServerProgram(QStringLiteral("/nonexistent/tovi-server"));
}

void HistoryEndToEndTest::init()
{
    m_channel = CreateCopilotMsgHistoryChannel();
    // The factory returns the interface. The cast gives access to the retry manager and the
    // callback count, and yields null if the object is of another class.
    m_history = dynamic_cast<ToviMsgHistoryNotify *>(m_channel);
    QVERIFY(m_history);
    m_receiver.entries.clear();
}

void HistoryEndToEndTest::cleanup()
{
    DestroyCopilotChannel(m_channel);
    m_channel = nullptr;
    m_history = nullptr;
}

ResultCollector::Entry HistoryEndToEndTest::run(const QString &method, const QJsonObject &data, const QVariantMap &extra)
{
    QVariantMap args = extra;
    args.insert(QStringLiteral("data"), jsonText(data));
    // The identifier returned here is the key under which the receiver files the answers, so the
    // wait below ignores results of other calls.
    const QString id = m_channel->asyncCall(method, Q_ARG(QVariantMap, args), &m_receiver, QStringLiteral("onResult"));
    // On a timeout the QTRY macro executes a bare return, which does not compile in a function
    // that returns a value. The void lambda gives it something to return from; the test is then
    // marked failed and run() goes on.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(m_receiver.finalCountFor(id), 1, kResultTimeoutMs); }();
    const QList<ResultCollector::Entry> entries = m_receiver.entriesFor(id);
    // After a timeout the list can be empty, and last() on an empty list is invalid, so a default
    // entry is returned.
    return entries.isEmpty() ? ResultCollector::Entry() : entries.last();
}

void HistoryEndToEndTest::createReadDelete()
{
    const QString session = QStringLiteral("e2e-session-1");
    const QJsonObject inSession{{QStringLiteral("chat_sess_id"), session}};

    // The session's first creation fails on the server (its setting) and is re-sent after 4-8 s.
    QJsonObject first = inSession;
    first.insert(QStringLiteral("role"), QStringLiteral("user"));
    first.insert(QStringLiteral("content"), QStringLiteral("hello"));
    const QVariantMap args{{QStringLiteral("data"), jsonText(first)}};
    // run() does not fit here: it waits for a final result, and none comes until the armed timer
    // has been fired.
    const QString id =
        m_channel->asyncCall(QStringLiteral("createMsgHistory"), Q_ARG(QVariantMap, args), &m_receiver, QStringLiteral("onResult"));
    // The timer appears when the server's "500" has come back and the manager has taken it for a
    // retry.
    QTRY_VERIFY_WITH_TIMEOUT(armedTimer(m_history->createMsgHistoryManager()), kResultTimeoutMs);
    QTimer *timer = armedTimer(m_history->createMsgHistoryManager());
    QVERIFY(timer->interval() >= 4000 && timer->interval() <= 8000);
    // The failure is held back while a retry is pending, so the receiver has not been called at
    // all.
    QCOMPARE(m_receiver.count(), 0);
    fire(timer);
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver.finalCountFor(id), 1, kResultTimeoutMs);
    // One result in total for this identifier: the held-back "500" was not delivered in addition
    // to the success.
    QCOMPARE(m_receiver.countFor(id), 1);
    QCOMPARE(errorCodeOf(m_receiver.last()), QString());
    const QString firstMsg = dataOf(m_receiver.last()).value(QStringLiteral("msg_id")).toString();
    QVERIFY(!firstMsg.isEmpty());

    QJsonObject second = inSession;
    second.insert(QStringLiteral("content"), QStringLiteral("again"));
    // The session has used up its one configured failure, so this creation succeeds on its first
    // send and run() can wait for it.
    const ResultCollector::Entry created = run(QStringLiteral("createMsgHistory"), second);
    QCOMPARE(errorCodeOf(created), QString());
    QVERIFY(!armedTimer(m_history->createMsgHistoryManager()));

    ResultCollector::Entry read = run(QStringLiteral("getSessMsgHistory"), inSession);
    QCOMPARE(errorCodeOf(read), QString());
    QCOMPARE(dataOf(read).value(QStringLiteral("total")).toInt(), 2);
    const QJsonArray list = dataOf(read).value(QStringLiteral("list")).toArray();
    QCOMPARE(list.size(), 2);
    // The list comes in creation order, and the re-sent message was stored once: two creations, a
    // total of 2.
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("content")).toString(), QStringLiteral("hello"));
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("msg_id")).toString(), firstMsg);
    QCOMPARE(list.at(1).toObject().value(QStringLiteral("content")).toString(), QStringLiteral("again"));

    QJsonObject one = inSession;
    one.insert(QStringLiteral("msg_id"), firstMsg);
    // With "msg_id" the deletion takes one message. Without it, as below, it takes what is left of
    // the session: 2 - 1 = 1, then 0.
    QCOMPARE(dataOf(run(QStringLiteral("deleteMsgHistory"), one)).value(QStringLiteral("deleted")).toInt(), 1);
    read = run(QStringLiteral("getSessMsgHistory"), inSession);
    QCOMPARE(dataOf(read).value(QStringLiteral("total")).toInt(), 1);
    QCOMPARE(dataOf(run(QStringLiteral("deleteMsgHistory"), inSession)).value(QStringLiteral("deleted")).toInt(), 1);
    QCOMPARE(dataOf(run(QStringLiteral("getSessMsgHistory"), inSession)).value(QStringLiteral("total")).toInt(), 0);
    // Each call has had its final result, which removes its callback record.
    QCOMPARE(m_history->callbackCount(), 0);
}

// Every send fails: three re-sends on the growing schedule, then the fourth "500" reaches the
// caller under the identifier it holds.
void HistoryEndToEndTest::fourFailuresReachTheCaller()
{
    // Four failures cover the first send and its three re-sends (1 + 3). The setting is part of
    // the caller's map, which goes out unchanged with each re-send.
    QVariantMap args{{QStringLiteral("ref_history_create_failures"), QStringLiteral("4")},
                     {QStringLiteral("data"),
                      jsonText({{QStringLiteral("chat_sess_id"), QStringLiteral("e2e-session-2")},
                                {QStringLiteral("content"), QStringLiteral("never stored")}})}};
    const QString id =
        m_channel->asyncCall(QStringLiteral("createMsgHistory"), Q_ARG(QVariantMap, args), &m_receiver, QStringLiteral("onResult"));
    // Lower bounds in milliseconds; up to 4000 is added to each, so the third interval lies
    // between 16000 and 20000.
    const int lowest[] = {4000, 8000, 16000};
    for (int i = 0; i < 3; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(armedTimer(m_history->createMsgHistoryManager()), kResultTimeoutMs);
        QTimer *timer = armedTimer(m_history->createMsgHistoryManager());
        QVERIFY2(timer->interval() >= lowest[i] && timer->interval() <= lowest[i] + 4000, qPrintable(QString::number(timer->interval())));
        QCOMPARE(m_receiver.count(), 0);
        fire(timer);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_receiver.finalCountFor(id), 1, kResultTimeoutMs);
    QCOMPARE(m_receiver.count(), 1);
    QCOMPARE(errorCodeOf(m_receiver.last()), QStringLiteral("500"));
    QCOMPARE(m_history->createMsgHistoryManager()->requestCount(), 0);
    // Reading the session back shows that none of the four sends left a message on the server.
    QCOMPARE(dataOf(run(QStringLiteral("getSessMsgHistory"), {{QStringLiteral("chat_sess_id"), QStringLiteral("e2e-session-2")}}))
                 .value(QStringLiteral("total"))
                 .toInt(),
             0);
}

// The test class is declared in this source file, so the moc output has to be included here, after
// the class definition.
TOVI_TEST_MAIN(HistoryEndToEndTest)
#include "historye2etest.moc"
