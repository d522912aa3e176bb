// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// An application's test written against a scenario file alone, as tovi-cli runs it: the rules
// answer, the journal shows every call and its rule, the rules follow the file, a model server
// streams its answer piece by piece, and every file or setting that does not hold keeps the
// server from starting (exit 2, with its reason).

#include "clirun.h"
#include "fakemodelserver.h"
#include "refserverprocess.h"
#include "tovitestmain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace CliTest;

namespace {

// Truncating in place keeps the file's mode when it already exists, which the tests that call
// chmod before starting a server rely on. A failed open, a short write or an error value of -1
// gives false; empty content counts as written and leaves an empty file.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A file that cannot be opened gives an empty list, the same as an empty file. Callers that poll a
// journal can therefore call it before the line they want is there.
QList<QJsonObject> jsonFileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return jsonLines(file.readAll());
}

/// The "text" of each pushed piece of one task's results, in order.
QStringList piecesOf(const CliRun &run, const QString &task)
{
    // Empty texts are kept, so the length of the list is the number of indexed results, not the
    // number of results with text.
    QStringList out;
    for (const QJsonObject &line : jsonLines(run.out)) {
        // One chat run prints results for its session, its question and its closing, so lines of
        // the other tasks are left out here.
        if (line.value(QLatin1String("taskId")).toString() != task)
            continue;
        // The value is JSON text inside a JSON line and needs a second parse. Text that is not a
        // JSON object parses to an empty one, has no "index" and is passed over.
        const QJsonObject data = QJsonDocument::fromJson(resultValue(line, "data").toUtf8()).object();
        if (data.contains(QLatin1String("index")))
            out << data.value(QLatin1String("text")).toString();
    }
    return out;
}

/// The task of the chat question in a run of tovi-cli chat: the second task it shows.
QString askingTask(const CliRun &run)
{
    // Ids are gathered in order of first appearance, so repeated results of one task count once. A
    // chat opens its session first and then asks, which puts the question at index 1; with fewer
    // than two tasks the result is an empty string.
    QStringList tasks;
    for (const QJsonObject &line : jsonLines(run.out)) {
        const QString task = line.value(QLatin1String("taskId")).toString();
        if (!tasks.contains(task))
            tasks << task;
    }
    return tasks.value(1);
}

} // namespace

// Each test starts its own reference server, points tovi-cli at it through environment variables,
// and then checks three views of the same exchange: the exit code, the output and the journal
// file. Slots ending in _data supply the rows for the slot of the same name.
class RefServerScenarioTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void anApplicationTestAgainstTheSampleScenario();
    void theSessionIsRenewedUnderRules();
    void theRulesFollowTheFile();
    void aModelAnswersPieceByPiece_data();
    void aModelAnswersPieceByPiece();
    void aModelErrorIsAnErrorResult();
    void aClientThatGoesEndsTheModelsRequest();
    void refusedAtStart_data();
    void refusedAtStart();
    void replayMatchesAnArgumentLoosely_data();
    void replayMatchesAnArgumentLoosely();

private:
    // Shared by the tests of this class, so files in it need distinct names unless reuse is meant:
    // the replay rows share their recordings, and the two model rows write the same key and
    // journal paths again.
    QTemporaryDir m_dir;
};

// The five questions must stay in this order. The server counts matches across separate tovi-cli
// runs, so the same words are answered by the pivot rule, then again, then by the rule for the
// third question, then by the pivot rule once more.
void RefServerScenarioTest::anApplicationTestAgainstTheSampleScenario()
{
    QFile sample(QStringLiteral(TOVI_TEST_SOURCE_DIR "/examples/scenarios/chat.json"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QByteArray rules = sample.readAll();
    // Guards the replacement below: if the sample's delay were written differently, replace()
    // would change nothing without a word and the test would just run slower.
    QVERIFY(rules.contains("\"delay_ms\": 200"));
    rules.replace("\"delay_ms\": 200", "\"delay_ms\": 20"); // the same pieces, sooner
    const QString scenario = m_dir.filePath(QStringLiteral("chat.json"));
    const QString journal = m_dir.filePath(QStringLiteral("journal.jsonl"));
    QVERIFY(writeFile(scenario, rules));
    // A journal left from before, open to others: emptied, and made private.
    QVERIFY(writeFile(journal, "an earlier run's questions\n"));
    // The mode is set outright because a strict umask could have created the file private already,
    // and the permission check further down would then prove nothing about the server.
    QVERIFY(::chmod(QFile::encodeName(journal).constData(), 0644) == 0);
    RefServerProcess server;
    QVERIFY2(server.start(RefServerOptions{{}, {QStringLiteral("--scenario"), scenario, QStringLiteral("--journal"), journal}}),
             qPrintable(server.errorString()));
    // These variables lead tovi-cli to the endpoint in this server's own runtime directory, so
    // another server on the machine does not answer by accident.
    const QMap<QString, QString> env = RefServerProcess::endpointEnvironment(server.runtimeDir());

    // The spaces at the ends belong to the pieces: joined without a separator they must give the
    // whole sentence, which the fourth question checks.
    const QStringList fivePieces{"A pivot table ", "sums up the ", "rows of a ", "table by the ", "values of its columns."};
    for (int question = 1; question <= 2; ++question) {
        const CliRun run = CliTest::run({QStringLiteral("chat"), QStringLiteral("--json"), QStringLiteral("what is a pivot table")}, env);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(piecesOf(run, askingTask(run)), fivePieces);
    }
    // Asked without --json, so the failure shows as a message on the error stream: the text for
    // the code, the code in parentheses, and the rule's own msg in brackets.
    const CliRun third = CliTest::run({QStringLiteral("chat"), QStringLiteral("what is a pivot table")}, env);
    QCOMPARE(third.exitCode, 1);
    QVERIFY2(third.err.contains("Please upload documents within 500 pages(50016) [the document is too long]"), third.err.constData());
    const CliRun fourth = CliTest::run({QStringLiteral("chat"), QStringLiteral("what is a pivot table")}, env);
    QCOMPARE(fourth.exitCode, 0);
    QCOMPARE(QString::fromUtf8(fourth.out).trimmed(), fivePieces.join(QString()));
    // No rule takes this question, so the server's built-in answer is used; the journal shows it
    // below as "by session rule 0".
    const CliRun other = CliTest::run({QStringLiteral("chat"), QStringLiteral("hello")}, env);
    QCOMPARE(other.exitCode, 0);
    QVERIFY2(other.out.startsWith("Hello! I am the reference assistant of toviclient."), other.out.constData());

    // The journal: every call, what answered it, and every answer.
    QFileInfo info(journal);
    // The old journal was mode 644, so a server that merely emptied it would leave the two read
    // bits set and fail here.
    QCOMPARE(
        int(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther)), 0);
    QVERIFY(!jsonFileLines(journal).isEmpty()); // every line JSON: the earlier one is gone
    QStringList calls;
    QStringList answers;
    for (const QJsonObject &line : jsonFileLines(journal)) {
        const QString action = line.value(QLatin1String("action")).toString();
        // A journal line is either a call or an answer. The else branch compares the event name,
        // so a third kind of line fails the test instead of being skipped.
        if (line.value(QLatin1String("event")).toString() == QLatin1String("call")) {
            QCOMPARE(line.value(QLatin1String("channel")).toString(), QStringLiteral("session"));
            QVERIFY(!line.value(QLatin1String("task")).toString().isEmpty());
            QVERIFY(QDateTime::fromString(line.value(QLatin1String("time")).toString(), Qt::ISODateWithMs).isValid());
            // A call that no rule answered has rule 0 and an empty rule name, which leaves a space
            // at the end: "get_chat_session by session rule 0 ". trimmed() removes it so that the
            // expected strings stay plain.
            calls << QStringLiteral("%1 by %2 rule %3 %4")
                         .arg(action, line.value(QLatin1String("answered_by")).toString())
                         .arg(line.value(QLatin1String("rule")).toInt())
                         .arg(line.value(QLatin1String("rule_name")).toString())
                         .trimmed();
            // The "data" argument is itself JSON text, so the quoted key is searched for in the
            // string rather than looked up in an object.
            if (action == QLatin1String("send_completion_msg"))
                QVERIFY(line.value(QLatin1String("args"))
                            .toObject()
                            .value(QLatin1String("data"))
                            .toString()
                            .contains(QLatin1String("\"content\"")));
        } else {
            QCOMPARE(line.value(QLatin1String("event")).toString(), QStringLiteral("answer"));
            // Session and closing answers are left out, so the list below has one entry per
            // question. The bool goes through arg() as an integer and prints as 1 or 0. The error
            // part is added when the key is present, whatever its value.
            if (action == QLatin1String("send_completion_msg"))
                answers << QStringLiteral("%1 pieces, final %2%3")
                               .arg(line.value(QLatin1String("pieces")).toInt())
                               .arg(line.value(QLatin1String("final")).toBool())
                               .arg(line.contains(QLatin1String("error_code"))
                                        ? QStringLiteral(", error ") + line.value(QLatin1String("error_code")).toString()
                                        : QString());
        }
    }
    const QString session = QStringLiteral("get_chat_session by session rule 0");
    const QString closing = QStringLiteral("close_session by session rule 0");
    const QString pivot = QStringLiteral("send_completion_msg by rule rule 2 pivot tables in five pieces");
    // Five runs of three calls each give 15 entries: open a session, ask, close. Rules are
    // numbered from 1 in file order. The failed third question is still followed by its closing
    // call.
    QCOMPARE(calls,
             (QStringList{session, pivot, closing, session, pivot, closing, session,
                          QStringLiteral("send_completion_msg by rule rule 1 the third question fails"), closing, session, pivot, closing,
                          session, QStringLiteral("send_completion_msg by session rule 0"), closing}));
    // For the pivot question the journal counts 6 results while the client printed five with an
    // index, so these numbers are not the count of text pieces. The failing rule sends a single
    // result, which is final and carries the error code.
    QCOMPARE(answers,
             (QStringList{"6 pieces, final 1", "6 pieces, final 1", "1 pieces, final 1, error 50016", "6 pieces, final 1",
                          "13 pieces, final 1"}));
}

// Two rules with the same match stand in for a session that expires once.
void RefServerScenarioTest::theSessionIsRenewedUnderRules()
{
    // The first question finds its session expired; the library renews it and asks again.
    const QString scenario = m_dir.filePath(QStringLiteral("renewal.json"));
    const QString journal = m_dir.filePath(QStringLiteral("renewal.jsonl"));
    // "times": 1 uses up the first rule after one call, so the repeated question falls through to
    // the second. Without it the renewed session would be refused with 50101 again.
    QVERIFY(
        writeFile(scenario, R"([{"match": {"action": "send_completion_msg"}, "times": 1, "answer": {"error_code": 50101, "msg": "expired"}},
                                   {"match": {"action": "send_completion_msg"}, "answer": {"text": "in the new session", "pieces": 2}}])"));
    RefServerProcess server;
    QVERIFY2(server.start(RefServerOptions{{}, {QStringLiteral("--scenario"), scenario, QStringLiteral("--journal"), journal}}),
             qPrintable(server.errorString()));
    const CliRun run =
        CliTest::run({QStringLiteral("chat"), QStringLiteral("hi")}, RefServerProcess::endpointEnvironment(server.runtimeDir()));
    // Exit code 0 and the plain answer show that the expiry stays inside the library; the user
    // does not see error 50101.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(run.out).trimmed(), QStringLiteral("in the new session"));
    QStringList calls;
    QStringList sessions;
    for (const QJsonObject &line : jsonFileLines(journal)) {
        if (line.value(QLatin1String("event")).toString() != QLatin1String("call"))
            continue;
        calls << QStringLiteral("%1 %2").arg(line.value(QLatin1String("action")).toString()).arg(line.value(QLatin1String("rule")).toInt());
        // The session id sits two levels down: "args" is an object, and its "data" is a string
        // that must be parsed again. It is collected for the questions alone, so that the list
        // holds the first try and the repeat.
        const QJsonObject data =
            QJsonDocument::fromJson(line.value(QLatin1String("args")).toObject().value(QLatin1String("data")).toString().toUtf8()).object();
        if (line.value(QLatin1String("action")).toString() == QLatin1String("send_completion_msg"))
            sessions << data.value(QLatin1String("chat_sess_id")).toString();
    }
    // A second get_chat_session stands between the two tries, and there is one close_session for
    // the two sessions opened: the expired one is not closed.
    QCOMPARE(
        calls,
        (QStringList{"get_chat_session 0", "send_completion_msg 1", "get_chat_session 0", "send_completion_msg 2", "close_session 0"}));
    // Checked before at(0) and at(1), which must not be called on a shorter list.
    QCOMPARE(sessions.size(), 2);
    QVERIFY(sessions.at(0) != sessions.at(1));
    QVERIFY(sessions.at(1).endsWith(QLatin1String("-2"))); // the server's second session
}

// Changes the scenario file under a running server twice, first to rules that hold and then to
// rules that do not, and asks the same call after each change.
void RefServerScenarioTest::theRulesFollowTheFile()
{
    const QString scenario = m_dir.filePath(QStringLiteral("follow.json"));
    QVERIFY(writeFile(scenario, R"([{"match": {"action": "ping"}, "answer": {"text": "first"}}])"));
    RefServerProcess server;
    QVERIFY2(server.start(RefServerOptions{{}, {QStringLiteral("--scenario"), scenario}}), qPrintable(server.errorString()));
    const QMap<QString, QString> env = RefServerProcess::endpointEnvironment(server.runtimeDir());
    QCOMPARE(QString::fromUtf8(CliTest::run({QStringLiteral("call"), QStringLiteral("ping")}, env).out).trimmed(), QStringLiteral("first"));

    QVERIFY(writeFile(scenario, R"([{"match": {"action": "ping"}, "answer": {"text": "second"}}])"));
    // The server notices the change in its own time. Asking before it reports the reading could
    // still get "first", so the test polls its output.
    QTRY_VERIFY(server.output().contains("read again: 1 rules"));
    QCOMPARE(QString::fromUtf8(CliTest::run({QStringLiteral("call"), QStringLiteral("ping")}, env).out).trimmed(),
             QStringLiteral("second"));

    QVERIFY(writeFile(scenario, "[{\"match\": {\"action\": \"ping\"},\n \"answer\": {\"text\": \"third\", \"delay\": 5}}]"));
    QTRY_VERIFY(server.output().contains("key \"delay\""));
    // The full text is compared once the short part has been seen. It names the file by its
    // absolute path, the line, the key and the keys allowed, and says that the earlier rules stay.
    QVERIFY2(server.output().contains(
                 QStringLiteral("tovi-reference-server: scenario %1: line 2, key \"delay\": is not a key of an answer (text, pieces, "
                                "delay_ms, error_code, msg, fault); the rules read before stay\n")
                     .arg(QFileInfo(scenario).absoluteFilePath())
                     .toUtf8()),
             server.output().constData());
    QCOMPARE(QString::fromUtf8(CliTest::run({QStringLiteral("call"), QStringLiteral("ping")}, env).out).trimmed(),
             QStringLiteral("second"));
    // An unknown key in the file at start ends the server with exit 2, as refusedAtStart shows; in
    // a later reading it must not.
    QVERIFY(server.isRunning());
}

// Both kinds of session must give the same pieces, the same request to the model and the same
// journal, so the flag is the one difference between the rows.
void RefServerScenarioTest::aModelAnswersPieceByPiece_data()
{
    QTest::addColumn<bool>("v5");
    QTest::addRow("classic sessions") << false;
    QTest::addRow("v5 sessions") << true;
}

// Follows one question from tovi-cli through the reference server to a scripted model server and
// back, checking what each side saw.
void RefServerScenarioTest::aModelAnswersPieceByPiece()
{
    QFETCH(bool, v5);
    FakeModelServer model;
    QVERIFY(model.listen());
    // The pieces come apart, so that each is a result of its own.
    model.script = {FakeModelServer::send(FakeModelServer::streamHead()),
                    FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("A pivot table"))),
                    FakeModelServer::wait(30),
                    FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral(" sums up"))),
                    FakeModelServer::wait(30),
                    FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral(" your data."))),
                    FakeModelServer::send(FakeModelServer::finishEvent(QStringLiteral("stop")) + "data: [DONE]\n\n"),
                    FakeModelServer::close()};
    const QString key = m_dir.filePath(QStringLiteral("key"));
    const QString journal = m_dir.filePath(QStringLiteral("model-journal.jsonl"));
    QVERIFY(writeFile(key, "sk-local-test\n"));
    // Must come before the start: the server refuses a key file that other users may read, and the
    // mode writeFile leaves depends on the umask.
    QVERIFY(::chmod(QFile::encodeName(key).constData(), 0600) == 0);
    RefServerProcess server;
    QVERIFY2(server.start(RefServerOptions{{},
                                           {QStringLiteral("--model-url"), model.baseUrl().toString(), QStringLiteral("--model"),
                                            QStringLiteral("tiny"), QStringLiteral("--api-key-file"), key, QStringLiteral("--system"),
                                            QStringLiteral("Be brief."), QStringLiteral("--journal"), journal}}),
             qPrintable(server.errorString()));
    QStringList args{QStringLiteral("chat"), QStringLiteral("--json")};
    if (v5)
        args << QStringLiteral("--v5");
    args << QStringLiteral("what is a pivot table");
    const CliRun run = CliTest::run(args, RefServerProcess::endpointEnvironment(server.runtimeDir()));
    QCOMPARE(run.exitCode, 0);
    const QString task = askingTask(run);
    // Three deltas give three pieces, and the end of the answer adds a fourth with empty text. It
    // has an index too, so piecesOf keeps it.
    QCOMPARE(piecesOf(run, task), (QStringList{"A pivot table", " sums up", " your data.", ""}));
    // One question makes one request, with no retry. The check also keeps first() below from being
    // called on an empty list.
    QCOMPARE(model.requests.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(model.requests.first().body).object();
    // The whole array is compared, so the order counts, with the system text before the question,
    // and an extra message would fail the test.
    QCOMPARE(body.value(QLatin1String("messages")).toArray(),
             (QJsonArray{
                 QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), QStringLiteral("Be brief.")}},
                 QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                             {QStringLiteral("content"), QStringLiteral("what is a pivot table")}}}));
    QCOMPARE(body.value(QLatin1String("model")).toString(), QStringLiteral("tiny"));
    QVERIFY(model.requests.first().head.contains("Authorization: Bearer sk-local-test"));
    // The key is never said.
    QVERIFY(!server.output().contains("sk-local-test"));
    // The journal names the model, and the answer once its last piece went out.
    QStringList chat;
    // The second row writes to the same path as the first. The server empties the journal when it
    // starts, which is why exactly two lines of this action are expected in either row.
    for (const QJsonObject &line : jsonFileLines(journal)) {
        if (line.value(QLatin1String("action")).toString() != QLatin1String("send_completion_msg"))
            continue;
        chat << (line.value(QLatin1String("event")).toString() == QLatin1String("call")
                     ? QStringLiteral("call by ") + line.value(QLatin1String("answered_by")).toString()
                     : QStringLiteral("answer of %1 pieces, final %2")
                           .arg(line.value(QLatin1String("pieces")).toInt())
                           .arg(line.value(QLatin1String("final")).toBool()));
    }
    QCOMPARE(chat, (QStringList{"call by model", "answer of 5 pieces, final 1"}));
    // Read as raw bytes, not as parsed lines, so that the key would be found in whatever field it
    // turned up. The question is looked for first, to show that the file really has this exchange.
    QFile journalFile(journal);
    QVERIFY(journalFile.open(QIODevice::ReadOnly));
    const QByteArray written = journalFile.readAll();
    QVERIFY(written.contains("what is a pivot table"));
    QVERIFY(!written.contains("sk-local-test"));
}

// An HTTP error from the model must reach the user as an ordinary error of the service. Here
// status 429 becomes code 42901, and the model's own message is kept in the brackets.
void RefServerScenarioTest::aModelErrorIsAnErrorResult()
{
    FakeModelServer model;
    QVERIFY(model.listen());
    model.script = {FakeModelServer::send(
        FakeModelServer::response(429, "application/json", R"({"error": {"message": "Rate limit reached", "type": "requests"}})"))};
    RefServerProcess server;
    QVERIFY2(server.start(RefServerOptions{{}, {QStringLiteral("--model-url"), model.baseUrl().toString()}}),
             qPrintable(server.errorString()));
    const CliRun run =
        CliTest::run({QStringLiteral("chat"), QStringLiteral("hi")}, RefServerProcess::endpointEnvironment(server.runtimeDir()));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(
        run.err.contains("There is a high volume of people in the queue. Please try again later(42901) [HTTP 429: Rate limit reached]"),
        run.err.constData());
}

// The client gives up in the middle of an answer; the server must then drop its request to the
// model, journal the cut answer and go on running.
void RefServerScenarioTest::aClientThatGoesEndsTheModelsRequest()
{
    FakeModelServer model;
    QVERIFY(model.listen());
    // One delta and then nothing: no finish event and no close. The answer cannot end by itself,
    // so the client's timeout of half a second is what ends the exchange.
    model.script = {FakeModelServer::send(FakeModelServer::streamHead()),
                    FakeModelServer::send(FakeModelServer::deltaEvent(QStringLiteral("so far")))};
    const QString journal = m_dir.filePath(QStringLiteral("gone.jsonl"));
    RefServerProcess server;
    QVERIFY2(server.start(
                 RefServerOptions{{}, {QStringLiteral("--model-url"), model.baseUrl().toString(), QStringLiteral("--journal"), journal}}),
             qPrintable(server.errorString()));
    const CliRun run =
        CliTest::run({QStringLiteral("chat"), QStringLiteral("--timeout"), QStringLiteral("0.5"), QStringLiteral("tell me a long story")},
                     RefServerProcess::endpointEnvironment(server.runtimeDir()));
    // A timeout has an exit code of its own, 3, apart from the 1 of an error answer.
    QCOMPARE(run.exitCode, 3);
    // The server lets the model go as soon as nobody waits for its answer.
    QTRY_COMPARE(model.clientsGone, 1);
    QJsonObject answer;
    // The macro evaluates its expression again at every poll, so the lambda reads the journal
    // afresh each time. The line is written after the client has gone and may not be there at the
    // first look. The match is left in "answer" for the checks below.
    QTRY_VERIFY([&] {
        for (const QJsonObject &line : jsonFileLines(journal)) {
            if (line.value(QLatin1String("event")).toString() == QLatin1String("answer") &&
                line.value(QLatin1String("action")).toString() == QLatin1String("send_completion_msg"))
                answer = line;
        }
        return !answer.isEmpty();
    }());
    // An answer that was cut off is journalled too: with the count reached so far, final false,
    // and connection_closed to tell why it stopped.
    QCOMPARE(answer.value(QLatin1String("pieces")).toInt(), 2);
    QCOMPARE(answer.value(QLatin1String("final")).toBool(), false);
    QCOMPARE(answer.value(QLatin1String("connection_closed")).toBool(), true);
    QVERIFY(server.isRunning());
}

// Each row gives the content of an input file, the server's arguments and the reason it must
// print. INPUT stands for the file's path in both arguments and message, and a suffix after it
// names a neighbour such as INPUT.missing.
void RefServerScenarioTest::refusedAtStart_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QString file = QStringLiteral("INPUT");
    QTest::addRow("a scenario that is not JSON") << QByteArray("[\n  {\"match\": {}\n]") << QStringList{"--scenario", file}
                                                 << "scenario INPUT: line 3: not JSON: unterminated object";
    QTest::addRow("a key nobody knows")
        << QByteArray("[{\"match\": {},\n  \"anwser\": {}}]") << QStringList{"--scenario", file}
        << "scenario INPUT: line 2, key \"anwser\": is not a key of a rule (name, match, after, times, answer)";
    // "match" is put on the second line to show that the line of the faulty key is reported, not
    // the line where the rule begins. The offset counts from 0 within the pattern, and the "*" is
    // its first character.
    QTest::addRow("a regex that does not compile")
        << QByteArray("[{\"answer\": {},\n  \"match\": {\"args\": {\"data.content\": {\"regex\": \"*pivot\"}}}}]")
        << QStringList{"--scenario", file}
        << "scenario INPUT: line 2, key \"regex\": the pattern does not compile: quantifier does not follow a repeatable item at offset 0";
    QTest::addRow("no scenario file") << QByteArray() << QStringList{"--scenario", "INPUT.missing"}
                                      << "scenario INPUT.missing: No such file or directory";
    QTest::addRow("a journal in no folder") << QByteArray() << QStringList{"--journal", "INPUT.d/journal"}
                                            << "--journal INPUT.d/journal: No such file or directory";
    // The content is there to be found again: refusedAtStart reads the file afterwards and fails
    // if opening the journal through the link had emptied it.
    QTest::addRow("a journal that is a symbolic link") << QByteArray("a user's file") << QStringList{"--journal", "INPUT.link"}
                                                       << "--journal INPUT.link: Too many levels of symbolic links";
    QTest::addRow("a model URL of another scheme") << QByteArray() << QStringList{"--model-url", "ftp://127.0.0.1/v1"}
                                                   << "--model-url ftp://127.0.0.1/v1: wants an http:// or https:// URL";
    // Mode 644 is what refusedAtStart sets on the input file. The content is a recognisable key,
    // so the test can check that the refusal does not print it.
    QTest::addRow("a key file others may read")
        << QByteArray("sk-secret-7") << QStringList{"--model-url", "http://127.0.0.1:9/v1", "--api-key-file", file}
        << "--api-key-file INPUT: other users may read or change it (mode 644); make it private: chmod 600";
    QTest::addRow("a key file that is not there")
        << QByteArray() << QStringList{"--model-url", "http://127.0.0.1:9/v1", "--api-key-file", "INPUT.missing"}
        << "--api-key-file INPUT.missing: No such file or directory";
    QTest::addRow("a model without its server")
        << QByteArray() << QStringList{"--model", "tiny"} << "--model, --api-key-file and --system belong to --model-url URL (see --help)";
    QTest::addRow("a scenario for a recording proxy")
        << QByteArray("[]") << QStringList{"--scenario", file, "--record", "r", "--upstream", "u"}
        << "--record takes no --scenario, --journal or --model-url (see --help)";
    // "(pivot" has six characters, so offset 6 is its end, where the closing parenthesis was
    // expected. On the command line there is no file to point into, so the message repeats the
    // argument and gives no line.
    QTest::addRow("a loose match that does not compile")
        << QByteArray() << QStringList{"--replay", "INPUT", "--replay-match", R"({"args": {"data.content": {"regex": "(pivot"}}})"}
        << R"(--replay-match {"args": {"data.content": {"regex": "(pivot"}}}: key "regex": the pattern does not compile: missing closing parenthesis at offset 6)";
    QTest::addRow("a loose match with a key nobody knows")
        << QByteArray() << QStringList{"--replay", "INPUT", "--replay-match", R"({"actions": "x"})"}
        << R"(--replay-match {"actions": "x"}: key "actions": is not a key of "match" (action, channel, args))";
    QTest::addRow("a loose match without a replay")
        << QByteArray() << QStringList{"--replay-match", "{}"} << "--replay-match belongs to --replay FILE (see --help)";
}

// Runs the server once per row and expects exit code 2, exactly one line of output and nothing
// left behind.
void RefServerScenarioTest::refusedAtStart()
{
    QFETCH(QByteArray, scenario);
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // A fresh directory for each row, so that the endpoint check below cannot see anything from an
    // earlier one.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("input"));
    QVERIFY(writeFile(file, scenario));
    // Fixes the mode whatever the umask is, since the row about the key file expects "mode 644"
    // word for word.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
    // The link is made for every row, though just the journal row uses it; INPUT.link turns into
    // this path in the loop below.
    QVERIFY(QFile::link(file, file + QStringLiteral(".link")));
    for (QString &arg : args)
        arg.replace(QLatin1String("INPUT"), file);
    QByteArray out;
    QCOMPARE(RefServerProcess::runOnce(args, dir.path(), &out), 2);
    // The whole output is compared, so a second message or a stray warning fails the row as well.
    QCOMPARE(QString::fromUtf8(out),
             QStringLiteral("tovi-reference-server: %1\n").arg(QString(message).replace(QLatin1String("INPUT"), file)));
    // The refusal must come before the server opens its endpoint; otherwise a client could find a
    // server that is about to exit.
    QVERIFY(!QFile::exists(dir.filePath(endpointName)));
    QVERIFY(!out.contains("sk-secret"));
    // What a refused journal's link points at is left as it was.
    QFile input(file);
    QVERIFY(input.open(QIODevice::ReadOnly));
    QCOMPARE(input.readAll(), scenario);
}

// A row names the question recorded, the extra replay arguments, the question asked and the text
// expected. The text is either the recorded answer or the refusal, and the test tells them apart
// by how it begins.
void RefServerScenarioTest::replayMatchesAnArgumentLoosely_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QStringList>("loose");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("answer");
    // (?i) makes the pattern ignore case, so "PIVOT tables, please" is taken although the recorded
    // question has "pivot" in small letters.
    const QStringList pivot{QStringLiteral("--replay-match"),
                            QStringLiteral(R"({"action": "send_completion_msg", "args": {"data.content": {"regex": "(?i)pivot"}}})")};
    const QString pivotAnswer = QStringLiteral("You asked: \"what is a pivot table\".");
    const QString unmatched = QStringLiteral("no recorded exchange matches the call \"send_completion_msg\"");
    const QString table = QStringLiteral("what is a pivot table");
    QTest::addRow("the recorded question") << table << QStringList() << table << pivotAnswer;
    QTest::addRow("another question, matched exactly") << table << QStringList() << "PIVOT tables, please" << unmatched;
    // The answer still quotes the recorded question, not the one asked: a replay gives back what
    // was recorded and does not compose anything new.
    QTest::addRow("another question, matched by the regex") << table << pivot << "PIVOT tables, please" << pivotAnswer;
    QTest::addRow("a question the regex does not take") << table << pivot << "what is a graph" << unmatched;
    // The recorded call must satisfy the loose match as well.
    QTest::addRow("a recorded question the regex does not take") << "what is a chart" << pivot << "PIVOT tables, please" << unmatched;
    // "." would take any question with text in it, but the match is for "ping". It does not loosen
    // send_completion_msg, which is still compared exactly and finds nothing.
    QTest::addRow("a loose match of another action")
        << table
        << QStringList{QStringLiteral("--replay-match"), QStringLiteral(R"({"action": "ping", "args": {"data.content": {"regex": "."}}})")}
        << "PIVOT tables, please" << unmatched;
}

// Works in two stages: a proxy records one chat with a real reference server, then a replay server
// answers from that file alone.
void RefServerScenarioTest::replayMatchesAnArgumentLoosely()
{
    QFETCH(QString, recorded);
    QFETCH(QStringList, loose);
    QFETCH(QString, question);
    QFETCH(QString, answer);
    // The recorded question names the file, so rows with the same question share one recording. A
    // row run by itself finds no file and makes its own.
    const QString recording = m_dir.filePath(recorded + QStringLiteral(".jsonl"));
    if (!QFile::exists(recording)) {
        RefServerProcess upstream;
        // The endpoint's name is worked out before the upstream starts, because the same name goes
        // to the upstream as --name and to the proxy as --upstream.
        const QString upstreamEndpoint = RefServerProcess::namedEndpoint(upstream.runtimeDir(), QStringLiteral("upstream"));
        QVERIFY2(upstream.start(RefServerOptions{{}, {QStringLiteral("--name"), upstreamEndpoint}}), qPrintable(upstream.errorString()));
        RefServerProcess proxy;
        QVERIFY2(proxy.start(RefServerOptions{{}, {QStringLiteral("--record"), recording, QStringLiteral("--upstream"), upstreamEndpoint}}),
                 qPrintable(proxy.errorString()));
        // The client is pointed at the proxy, not at the upstream; a chat sent straight to the
        // upstream would record nothing.
        const CliRun run = CliTest::run({QStringLiteral("chat"), recorded}, RefServerProcess::endpointEnvironment(proxy.runtimeDir()));
        QCOMPARE(run.exitCode, 0);
    }
    RefServerProcess replay;
    QVERIFY2(replay.start(RefServerOptions{{}, QStringList{QStringLiteral("--replay"), recording} + loose}),
             qPrintable(replay.errorString()));
    const CliRun run = CliTest::run({QStringLiteral("chat"), question}, RefServerProcess::endpointEnvironment(replay.runtimeDir()));
    // An answer is printed to the output and a refusal to the error stream, so either place may
    // hold the text. The exit code below settles which it was: 1 for a text starting with "no
    // recorded", 0 otherwise.
    QVERIFY2(run.out.startsWith(answer.toUtf8()) || run.err.contains(answer.toUtf8()), run.out + run.err);
    QCOMPARE(run.exitCode, answer.startsWith(QLatin1String("no recorded")) ? 1 : 0);
}

// The class with Q_OBJECT is defined in this .cpp file, so its .moc file has to be included after
// it; without that the test would not link.
TOVI_TEST_MAIN(RefServerScenarioTest)
#include "refserverscenariotest.moc"
