// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// One streamed answer of a model server, against a server of the chat-completions API that the
// test runs on a loopback port: events split across reads, comments, a slow first byte, error
// bodies, refusals, a stream cut off or gone quiet. Each answer ends exactly once.

#include "modelclient.h"
#include "fakemodelserver.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace refserver;
using Step = FakeModelServer::Step;

namespace {

/// What an answer gave: its pieces, then "finished" or "failed CODE: MESSAGE".
struct Outcome {
    QStringList events;
    int ends = 0;
};

void follow(ModelAnswer &answer, Outcome *outcome)
{
    QObject::connect(&answer, &ModelAnswer::pieceArrived,
                     [outcome](const QString &text) { outcome->events << QStringLiteral("piece ") + text; });
    QObject::connect(&answer, &ModelAnswer::finished, [outcome] {
        outcome->events << QStringLiteral("finished");
        ++outcome->ends;
    });
    QObject::connect(&answer, &ModelAnswer::failed, [outcome](int code, const QString &message) {
        outcome->events << QStringLiteral("failed %1: %2").arg(code).arg(message);
        ++outcome->ends;
    });
}

QJsonArray question(const QString &text)
{
    return QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}}};
}

} // namespace

class ModelClientTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void answers_data();
    void answers();
    void theRequestCarriesTheConversation();
    void waitsAMinuteForTheServer();
    void aServerThatIsNotThere();
    void abortSaysNothing();
    void apiKeyFile_data();
    void apiKeyFile();
    void urlChecks_data();
    void urlChecks();

private:
    std::unique_ptr<FakeModelServer> m_server;
    QNetworkAccessManager m_network;
};

void ModelClientTest::init()
{
    m_server = std::make_unique<FakeModelServer>();
    QVERIFY(m_server->listen());
    m_network.setProxy(QNetworkProxy::NoProxy);
}

void ModelClientTest::answers_data()
{
    QTest::addColumn<QList<Step>>("script");
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<QStringList>("events");
    const Step head = FakeModelServer::send(FakeModelServer::streamHead());
    const Step done = FakeModelServer::send(FakeModelServer::finishEvent(QStringLiteral("stop")) + "data: [DONE]\n\n");
    const QByteArray hel = FakeModelServer::deltaEvent(QStringLiteral("Hel"));
    QTest::addRow("pieces as they come, an event split across reads, a comment")
        << QList<Step>{head,
                       FakeModelServer::send(hel.left(20)),
                       FakeModelServer::wait(30),
                       FakeModelServer::send(hel.mid(20)),
                       FakeModelServer::send(": keep-alive\n\n"),
                       FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("lo!"))),
                       done,
                       FakeModelServer::close()}
        << 2000 << QStringList{"piece Hel", "piece lo!", "finished"};
    QTest::addRow("CRLF line ends, [DONE] without a finish_reason")
        << QList<Step>{head, FakeModelServer::send("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\ndata: [DONE]\r\n\r\n"),
                       FakeModelServer::close()}
        << 2000 << QStringList{"piece a", "finished"};
    QTest::addRow("a finish_reason ends it, whatever follows")
        << QList<Step>{head,
                       FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("x")) +
                                             FakeModelServer::finishEvent(QStringLiteral("length")))}
        << 2000 << QStringList{"piece x", "finished"};
    QTest::addRow("a slow first byte") << QList<Step>{FakeModelServer::wait(150), head,
                                                      FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("late"))), done}
                                       << 2000 << QStringList{"piece late", "finished"};
    QTest::addRow("an empty piece is no piece")
        << QList<Step>{head, FakeModelServer::send(FakeModelServer::deltaEvent(QString())), done} << 2000 << QStringList{"finished"};
    QTest::addRow("an error body as OpenAI writes it")
        << QList<Step>{FakeModelServer::send(FakeModelServer::response(
               401, "application/json", R"({"error": {"message": "Incorrect API key provided", "type": "invalid_request_error"}})"))}
        << 2000 << QStringList{"failed 51003: HTTP 401: Incorrect API key provided"};
    QTest::addRow("too many requests, the error a text")
        << QList<Step>{FakeModelServer::send(FakeModelServer::response(429, "application/json", R"({"error": "slow down"})"))} << 2000
        << QStringList{"failed 42901: HTTP 429: slow down"};
    QTest::addRow("a server error in plain text")
        << QList<Step>{FakeModelServer::send(FakeModelServer::response(500, "text/plain", "model\ncrashed"))} << 2000
        << QStringList{"failed 50001: HTTP 500: model crashed"};
    QTest::addRow("a request too large") << QList<Step>{FakeModelServer::send(FakeModelServer::response(413, "text/plain", ""))} << 2000
                                         << QStringList{"failed 50018: HTTP 413"};
    QTest::addRow("an error in the stream") << QList<Step>{head, FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("a"))),
                                                           FakeModelServer::send(
                                                               "data: {\"error\": {\"message\": \"context overflow\"}}\n\n")}
                                            << 2000 << QStringList{"piece a", "failed 50001: context overflow"};
    QTest::addRow("a connection dropped mid-stream")
        << QList<Step>{head, FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("par"))), FakeModelServer::close()} << 2000
        << QStringList{"piece par", "failed 50001: the model server's stream ended before the end of the answer"};
    QTest::addRow("nothing after the head") << QList<Step>{head} << 100
                                            << QStringList{"failed 50005: the model server sent nothing for 0.1 s"};
    QTest::addRow("quiet in the middle") << QList<Step>{head, FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("a"))),
                                                        FakeModelServer::wait(50),
                                                        FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("b")))}
                                         << 300
                                         << QStringList{"piece a", "piece b", "failed 50005: the model server sent nothing for 0.3 s"};
    QTest::addRow("each arrival starts the idle time again")
        << QList<Step>{head,
                       FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("a"))),
                       FakeModelServer::wait(150),
                       FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("b"))),
                       FakeModelServer::wait(150),
                       FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("c"))),
                       FakeModelServer::wait(150),
                       done}
        << 400 << QStringList{"piece a", "piece b", "piece c", "finished"};
    QTest::addRow("a content filter") << QList<Step>{head,
                                                     FakeModelServer::send(FakeModelServer::finishEvent(QStringLiteral("content_filter")))}
                                      << 2000 << QStringList{"failed 50014: the model server's content filter stopped the answer"};
    QTest::addRow("a refusal")
        << QList<Step>{head, FakeModelServer::send("data: {\"choices\":[{\"delta\":{\"refusal\":\"I can't help \"}}]}\n\n"),
                       FakeModelServer::send("data: {\"choices\":[{\"delta\":{\"refusal\":\"with that.\"}}]}\n\n"), done}
        << 2000 << QStringList{"failed 50014: I can't help with that."};
    QTest::addRow("an event that is not JSON") << QList<Step>{head, FakeModelServer::send("data: nope\n\n")} << 2000
                                               << QStringList{
                                                      "failed 50001: the model server sent an event that is not JSON: illegal value"};
    QTest::addRow("an answer that was not streamed")
        << QList<Step>{FakeModelServer::send(FakeModelServer::response(
               200, "application/json", R"({"choices": [{"message": {"role": "assistant", "content": "whole"}}]})"))}
        << 2000 << QStringList{"piece whole", "finished"};
    QTest::addRow("a line over the bound") << QList<Step>{head, FakeModelServer::send("data: " + QByteArray(1024 * 1024 + 10, 'x'))} << 5000
                                           << QStringList{"failed 50001: the model server sent a line longer than 1048576 bytes"};
}

void ModelClientTest::answers()
{
    QFETCH(QList<Step>, script);
    QFETCH(int, idleMs);
    QFETCH(QStringList, events);
    m_server->script = script;
    ModelSettings settings;
    settings.url = m_server->baseUrl();
    settings.idleTimeoutMs = idleMs;
    ModelAnswer answer(&m_network, settings, question(QStringLiteral("hi")));
    Outcome outcome;
    follow(answer, &outcome);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.ends, 1, 10000);
    QCOMPARE(outcome.events, events);
    QVERIFY(!answer.idleTimer().isActive());
    // Nothing after the end, whatever the server still does.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(outcome.ends, 1);
}

void ModelClientTest::theRequestCarriesTheConversation()
{
    m_server->script = FakeModelServer::answer({QStringLiteral("ok")});
    ModelSettings settings;
    settings.url = QUrl(m_server->baseUrl().toString() + QLatin1Char('/'));
    settings.model = QStringLiteral("tiny");
    settings.apiKey = QStringLiteral("sk-test-123");
    QJsonArray messages = question(QStringLiteral("second"));
    messages.prepend(
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), QStringLiteral("be brief")}});
    ModelAnswer answer(&m_network, settings, messages);
    Outcome outcome;
    follow(answer, &outcome);
    QTRY_COMPARE(outcome.ends, 1);
    QCOMPARE(m_server->requests.size(), 1);
    const FakeModelServer::Received &request = m_server->requests.first();
    QVERIFY2(request.head.startsWith("POST /v1/chat/completions HTTP/1.1\r\n"), request.head.constData());
    QVERIFY(request.head.contains("\r\nAuthorization: Bearer sk-test-123"));
    QVERIFY(request.head.contains("\r\nAccept: text/event-stream"));
    QVERIFY(request.head.toLower().contains("\r\ncontent-type: application/json"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body.value(QLatin1String("stream")), QJsonValue(true));
    QCOMPARE(body.value(QLatin1String("model")), QJsonValue(QStringLiteral("tiny")));
    QCOMPARE(body.value(QLatin1String("messages")).toArray(), messages);

    // Without a model name or key, neither is sent.
    ModelSettings bare;
    bare.url = m_server->baseUrl();
    ModelAnswer plain(&m_network, bare, question(QStringLiteral("hi")));
    Outcome second;
    follow(plain, &second);
    QTRY_COMPARE(second.ends, 1);
    QVERIFY(!m_server->requests.last().head.contains("Authorization"));
    QVERIFY(!QJsonDocument::fromJson(m_server->requests.last().body).object().contains(QLatin1String("model")));
}

void ModelClientTest::waitsAMinuteForTheServer()
{
    m_server->script = {FakeModelServer::send(FakeModelServer::streamHead())};
    ModelSettings settings;
    settings.url = m_server->baseUrl();
    ModelAnswer answer(&m_network, settings, question(QStringLiteral("hi")));
    QCOMPARE(answer.idleTimer().interval(), 60000);
    QVERIFY(answer.idleTimer().isActive());
    QVERIFY(answer.idleTimer().isSingleShot());
    QTRY_COMPARE(m_server->requests.size(), 1);
    // Every arrival starts the minute again.
    QTRY_VERIFY(answer.idleTimer().remainingTime() > 59000);
}

void ModelClientTest::aServerThatIsNotThere()
{
    const QUrl url = m_server->baseUrl();
    m_server.reset(); // the port is free again, and nobody answers on it
    ModelSettings settings;
    settings.url = url;
    ModelAnswer answer(&m_network, settings, question(QStringLiteral("hi")));
    Outcome outcome;
    follow(answer, &outcome);
    QTRY_COMPARE(outcome.ends, 1);
    QCOMPARE(outcome.events, QStringList{"failed 50001: the model server cannot be reached: Connection refused"});
}

void ModelClientTest::abortSaysNothing()
{
    m_server->script = {FakeModelServer::send(FakeModelServer::streamHead()),
                        FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("a")))};
    ModelSettings settings;
    settings.url = m_server->baseUrl();
    ModelAnswer answer(&m_network, settings, question(QStringLiteral("hi")));
    Outcome outcome;
    follow(answer, &outcome);
    QTRY_COMPARE(outcome.events, QStringList{"piece a"});
    QSignalSpy gone(m_server.get(), &FakeModelServer::clientClosed);
    answer.abort();
    // The request ends on the wire too, and nothing is said about it.
    QTRY_COMPARE(gone.count(), 1);
    QCOMPARE(outcome.ends, 0);
    QVERIFY(!answer.idleTimer().isActive());
}

void ModelClientTest::apiKeyFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("error");
    QTest::addRow("a private file, final newline") << QByteArray("sk-secret-1\n") << 0600 << "sk-secret-1"
                                                   << "";
    QTest::addRow("read-only for its owner") << QByteArray("  sk-secret-2  ") << 0400 << "sk-secret-2"
                                             << "";
    QTest::addRow("readable by others") << QByteArray("sk-secret-3\n") << 0644 << ""
                                        << "other users may read or change it (mode 644); make it private: chmod 600";
    QTest::addRow("readable by the group") << QByteArray("sk-secret-4\n") << 0640 << ""
                                           << "other users may read or change it (mode 640); make it private: chmod 600";
    QTest::addRow("empty") << QByteArray("\n") << 0600 << ""
                           << "empty";
    QTest::addRow("two lines") << QByteArray("sk-secret-5\nsk-secret-6\n") << 0600 << ""
                               << "holds more than one line";
}

void ModelClientTest::apiKeyFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QString, key);
    QFETCH(QString, error);
#ifdef Q_OS_WIN
    if (error.startsWith(QLatin1String("other users")))
        QSKIP("POSIX only: file modes (a Windows file's access list is not read)");
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    QString gotKey;
    QString gotError;
    QCOMPARE(ModelSettings::readApiKey(path, &gotKey, &gotError), error.isEmpty());
    QCOMPARE(gotKey, key);
    QCOMPARE(gotError, error);
    QVERIFY(!gotError.contains(QLatin1String("sk-secret")));
}

void ModelClientTest::urlChecks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fault");
    QTest::addRow("http") << "http://127.0.0.1:8080/v1"
                          << "";
    QTest::addRow("https") << "https://api.example.org/v1"
                           << "";
    QTest::addRow("another scheme") << "ftp://example.org/v1"
                                    << "wants an http:// or https:// URL";
    QTest::addRow("no host") << "http:///v1"
                             << "names no host";
    QTest::addRow("a password in the URL") << "https://me:sk-secret@example.org/v1"
                                           << "holds a user name or password; give the key with --api-key-file";
    QTest::addRow("a query") << "http://127.0.0.1/v1?key=1"
                             << "wants the API's base, without a query or fragment";
}

void ModelClientTest::urlChecks()
{
    QFETCH(QString, url);
    QFETCH(QString, fault);
    QCOMPARE(ModelSettings::checkUrl(QUrl(url, QUrl::StrictMode)), fault);
}

QTEST_GUILESS_MAIN(ModelClientTest)
#include "modelclienttest.moc"
