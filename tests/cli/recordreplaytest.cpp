// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A conversation recorded through the reference server's recording proxy and played back by
// its replay mode: what a host receives from the replay is what it received from the server.

#include "clirun.h"
#include "refserverprocess.h"
#include "tovitestmain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace CliTest;

namespace {

/// A result as a host compares it: identifiers the server makes up and points in time left out.
QJsonValue comparable(const QJsonValue &value, const QString &key = QString())
{
    if (key == QLatin1String("chat_sess_id") || key == QLatin1String("session_id"))
        return value.toString().isEmpty() ? QStringLiteral("none") : QStringLiteral("a session");
    if (key.endsWith(QLatin1String("_at")))
        return QStringLiteral("a time");
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = comparable(it.value(), it.key());
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i)
            array[i] = comparable(array.at(i));
        return array;
    }
    return value;
}

/// What one run of tovi-cli received: per result its state, error, whether it was final, and
/// its data.
QStringList received(const CliRun &run)
{
    QStringList out;
    for (const QJsonObject &line : jsonLines(run.out)) {
        const QJsonDocument data = QJsonDocument::fromJson(resultValue(line, "data").toUtf8());
        const QJsonValue shown = data.isObject() ? comparable(data.object()) : QJsonValue(resultValue(line, "data"));
        out << QStringLiteral("state %1, error \"%2\", final %3, data %4")
                   .arg(line.value(QLatin1String("state")).toInt())
                   .arg(resultValue(line, "error_code"), resultValue(line, "msg_finished"),
                        QString::fromUtf8(QJsonDocument(QJsonArray{shown}).toJson(QJsonDocument::Compact)));
    }
    out << QStringLiteral("exit %1").arg(run.exitCode);
    return out;
}

QStringList commandLine(const QString &text)
{
    return text.split(QLatin1Char(' ')) << QStringLiteral("--json");
}

/// Two chats, a history creation and read, an instruction created and then collected.
QList<QStringList> chatHistoryAndInstruction()
{
    return {
        QStringList{QStringLiteral("chat"), QStringLiteral("what is a pivot table"), QStringLiteral("--json")},
        // v5: the session identifier travels inside the API path too.
        QStringList{QStringLiteral("chat"), QStringLiteral("--v5"), QStringLiteral("and a chart"), QStringLiteral("--json")},
        commandLine(QStringLiteral("history create chat_sess_id=rr data={\"role\":\"user\",\"content\":\"hi\"}")),
        commandLine(QStringLiteral("history get chat_sess_id=rr")),
        commandLine(QStringLiteral("instruction create name=Summary desc=Short category_key=1")),
        commandLine(QStringLiteral("instruction instructionOperation instruction_id=1001 operation=collect")),
    };
}

/// The server's faults on purpose: an exception reply (which ends the call with one final error
/// result, the exception's text under "error_detail"), a reply the client cannot decode (kept as
/// bytes), a push without a task, a reply of a failure state, a connection the server closes in
/// the middle of an answer.
const char *const kFaultScenarios[] = {"exception", "missing_field", "push_without_task", "state", "drop"};

QStringList faultCommand(const QString &scenario)
{
    // Every scenario ends well within the time allowed: the limit is only there so that a fault
    // that leaves the call open cannot hang the test. Under a sanitizer, through the recording
    // proxy, on a loaded machine, one second was once too little for an answer that came.
    return commandLine(QStringLiteral("call ping --timeout 5 ref_scenario=") + scenario);
}

/// Runs each command as a tovi-cli process against the server whose endpoint is in runtimeDir;
/// what each received goes to got.
void runCommands(const QList<QStringList> &commands, const QString &runtimeDir, QList<QStringList> *got)
{
    for (const QStringList &command : commands) {
        const CliRun run = CliTest::run(command, RefServerProcess::endpointEnvironment(runtimeDir));
        // The exit code is part of what the host received (3: no final result in time).
        QVERIFY2(run.finished, run.err.constData());
        if (got)
            *got << received(run);
    }
}

/// Makes the recording look made `seconds` earlier: its start, and the session's times.
bool ageRecording(const QString &path, qint64 seconds)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    for (QByteArray &line : lines) {
        QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QLatin1String("started_ms"))) {
            object.insert(QStringLiteral("started_ms"), object.value(QLatin1String("started_ms")).toDouble() - double(seconds) * 1000);
        } else if (object.value(QLatin1String("kind")).toString() == QLatin1String("reply")) {
            QJsonObject result = object.value(QLatin1String("result")).toObject();
            QJsonObject data = QJsonDocument::fromJson(result.value(QLatin1String("data")).toString().toUtf8()).object();
            QJsonObject info = data.value(QLatin1String("sess_info")).toObject();
            if (info.isEmpty())
                continue;
            for (const char *key : {"create_at", "expire_at"})
                info.insert(QLatin1String(key), info.value(QLatin1String(key)).toDouble() - double(seconds));
            data.insert(QStringLiteral("sess_info"), info);
            result.insert(QStringLiteral("data"), QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
            object.insert(QStringLiteral("result"), result);
        } else {
            continue;
        }
        line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(lines.join('\n')) > 0;
}

} // namespace

class RecordReplayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void proxyChangesNothing_data();
    void proxyChangesNothing();
    void replayGivesTheHostWhatTheServerGave();
    void faultsReplayAsRecorded_data();
    void faultsReplayAsRecorded();
    void replayKeepsThePace_data();
    void replayKeepsThePace();
    void unmatchedCallIsNamed();
    void misuseIsRefused_data();
    void misuseIsRefused();
    void damagedRecordingIsRefused_data();
    void damagedRecordingIsRefused();
    void recordingCutShortReplaysUpToTheCut();
    void closeEndsEveryExchangeItCutShort();

private:
    /// Runs the commands, each a tovi-cli process, through a recording proxy in front of a
    /// plain reference server; what each received goes to live.
    void recordConversation(const QList<QStringList> &commands, const QString &recordingFile, QList<QStringList> *live);

    QTemporaryDir m_dir;
};

void RecordReplayTest::recordConversation(const QList<QStringList> &commands, const QString &recordingFile, QList<QStringList> *live)
{
    RefServerProcess upstream;
    const QString upstreamEndpoint = RefServerProcess::namedEndpoint(upstream.runtimeDir(), QStringLiteral("upstream"));
    QVERIFY2(upstream.start(RefServerOptions{{}, {QStringLiteral("--name"), upstreamEndpoint}}), qPrintable(upstream.errorString()));
    RefServerProcess proxy;
    QVERIFY2(proxy.start(RefServerOptions{{}, {QStringLiteral("--record"), recordingFile, QStringLiteral("--upstream"), upstreamEndpoint}}),
             qPrintable(proxy.errorString()));
    runCommands(commands, proxy.runtimeDir(), live);
}

void RecordReplayTest::proxyChangesNothing_data()
{
    QTest::addColumn<QList<QStringList>>("commands");
    QTest::addRow("chats, history and instructions") << chatHistoryAndInstruction();
    QList<QStringList> faults;
    for (const char *scenario : kFaultScenarios)
        faults << faultCommand(QString::fromLatin1(scenario));
    QTest::addRow("faults of the server") << faults;
    QTest::addRow("a stream") << QList<QStringList>{
        commandLine(QStringLiteral("call demo ref_scenario=stream ref_count=6 ref_interval_ms=20"))};
}

void RecordReplayTest::proxyChangesNothing()
{
    // The same commands once against a plain server, once through the recording proxy in front
    // of another plain server just as new: the host receives the same pieces in the same order,
    // ending the same way.
    QFETCH(QList<QStringList>, commands);
    QList<QStringList> direct;
    {
        RefServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        runCommands(commands, server.runtimeDir(), &direct);
        if (QTest::currentTestFailed())
            return;
    }
    const QString recordingFile = m_dir.filePath(QStringLiteral("proxied-%1.jsonl").arg(QString::fromLatin1(QTest::currentDataTag())));
    QList<QStringList> proxied;
    recordConversation(commands, recordingFile, &proxied);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(proxied.size(), direct.size());
    for (int i = 0; i < direct.size(); ++i)
        QCOMPARE(proxied.at(i), direct.at(i));

    // The proxy was in the way: every command's call crossed it.
    QFile file(recordingFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().count("\"kind\":\"call\"") >= commands.size());
}

void RecordReplayTest::replayGivesTheHostWhatTheServerGave()
{
    const QList<QStringList> conversation = chatHistoryAndInstruction();
    const QString recordingFile = m_dir.filePath(QStringLiteral("conversation.jsonl"));

    QList<QStringList> live;
    recordConversation(conversation, recordingFile, &live);
    if (QTest::currentTestFailed())
        return;
    // Every kind of line is there, content included.
    QFile file(recordingFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray recorded = file.readAll();
    for (const char *kind : {"\"kind\":\"call\"", "\"kind\":\"reply\"", "\"kind\":\"push\""})
        QVERIFY2(recorded.contains(kind), kind);
    QVERIFY(recorded.contains("what is a pivot table"));

    file.close();
    QVERIFY(ageRecording(recordingFile, 86400));

    RefServerProcess replay;
    QVERIFY2(
        replay.start(RefServerOptions{{}, {QStringLiteral("--replay"), recordingFile, QStringLiteral("--speed"), QStringLiteral("4")}}),
        qPrintable(replay.errorString()));
    for (int i = 0; i < conversation.size(); ++i) {
        // A fresh library process for every command, as a host restarted.
        const CliRun run = CliTest::run(conversation.at(i), RefServerProcess::endpointEnvironment(replay.runtimeDir()));
        QVERIFY2(run.finished, run.err.constData());
        QCOMPARE(received(run), live.at(i));
        if (i == 0) {
            // The session was made now, as far as the host can tell, not when it was recorded.
            const QJsonObject created = QJsonDocument::fromJson(resultValue(jsonLines(run.out).first(), "data").toUtf8()).object();
            const qint64 createdAt =
                qint64(created.value(QLatin1String("sess_info")).toObject().value(QLatin1String("create_at")).toDouble());
            QVERIFY2(qAbs(createdAt - QDateTime::currentSecsSinceEpoch()) < 60, qPrintable(QString::number(createdAt)));
        }
    }
    // The chat streamed in pieces, and the replay played all of them.
    QVERIFY2(live.first().size() > 4, qPrintable(live.first().join(QLatin1Char('\n'))));
}

void RecordReplayTest::faultsReplayAsRecorded_data()
{
    QTest::addColumn<QString>("scenario");
    for (const char *scenario : kFaultScenarios)
        QTest::addRow("%s", scenario) << QString::fromLatin1(scenario);
}

void RecordReplayTest::faultsReplayAsRecorded()
{
    QFETCH(QString, scenario);
    const QStringList command = faultCommand(scenario);
    const QString recordingFile = m_dir.filePath(scenario + QStringLiteral(".jsonl"));
    QList<QStringList> live;
    recordConversation({command}, recordingFile, &live);
    if (QTest::currentTestFailed())
        return;
    RefServerProcess replay;
    QVERIFY2(replay.start(RefServerOptions{{}, {QStringLiteral("--replay"), recordingFile}}), qPrintable(replay.errorString()));
    const CliRun run = CliTest::run(command, RefServerProcess::endpointEnvironment(replay.runtimeDir()));
    QVERIFY2(run.finished, run.err.constData());
    QCOMPARE(received(run), live.first());
}

void RecordReplayTest::replayKeepsThePace_data()
{
    QTest::addColumn<QString>("speed");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("belowMs");
    // Recorded: the reply, then two pushes 300 ms apart, so about 600 ms to the final piece.
    QTest::addRow("as recorded") << QStringLiteral("1") << 540 << 100000;
    QTest::addRow("six times as fast") << QStringLiteral("6") << 0 << 400;
}

void RecordReplayTest::replayKeepsThePace()
{
    QFETCH(QString, speed);
    QFETCH(int, atLeastMs);
    QFETCH(int, belowMs);
    const QStringList stream = commandLine(QStringLiteral("call demo ref_scenario=stream ref_count=3 ref_interval_ms=300"));
    const QString recordingFile = m_dir.filePath(QStringLiteral("stream.jsonl"));
    if (!QFile::exists(recordingFile)) {
        recordConversation({stream}, recordingFile, nullptr);
        if (QTest::currentTestFailed())
            return;
    }
    RefServerProcess replay;
    QVERIFY2(replay.start(RefServerOptions{{}, {QStringLiteral("--replay"), recordingFile, QStringLiteral("--speed"), speed}}),
             qPrintable(replay.errorString()));
    const CliRun run = CliTest::run(stream, RefServerProcess::endpointEnvironment(replay.runtimeDir()));
    QCOMPARE(run.exitCode, 0);
    const QList<QJsonObject> results = jsonLines(run.out);
    QCOMPARE(results.size(), 3);
    // "duration": the library's time from the call to this result.
    const int tookMs = resultValue(results.last(), "duration").toInt();
    QVERIFY2(tookMs >= atLeastMs && tookMs < belowMs, qPrintable(QString::number(tookMs)));
}

void RecordReplayTest::unmatchedCallIsNamed()
{
    const QString recordingFile = m_dir.filePath(QStringLiteral("ping.jsonl"));
    recordConversation({commandLine(QStringLiteral("call ping question=hi"))}, recordingFile, nullptr);
    if (QTest::currentTestFailed())
        return;
    RefServerProcess replay;
    QVERIFY2(replay.start(RefServerOptions{{}, {QStringLiteral("--replay"), recordingFile}}), qPrintable(replay.errorString()));
    const QMap<QString, QString> env = RefServerProcess::endpointEnvironment(replay.runtimeDir());

    // The same call twice: the one recorded exchange answers both.
    for (int i = 0; i < 2; ++i) {
        const CliRun same = CliTest::run(commandLine(QStringLiteral("call ping question=hi")), env);
        QCOMPARE(same.exitCode, 0);
    }
    const CliRun other = CliTest::run(commandLine(QStringLiteral("call ping question=bye")), env);
    QCOMPARE(other.exitCode, 1);
    const QList<QJsonObject> lines = jsonLines(other.out);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(resultValue(lines.first(), "error_code"), QStringLiteral("404"));
    QCOMPARE(resultValue(lines.first(), "error_message"), QStringLiteral("no recorded exchange matches the call \"ping\""));
}

void RecordReplayTest::misuseIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addRow("record without upstream") << QStringList{QStringLiteral("--record"), QStringLiteral("r.jsonl")} << 2;
    QTest::addRow("upstream alone") << QStringList{QStringLiteral("--upstream"), QStringLiteral("u")} << 2;
    QTest::addRow("record and replay") << QStringList{QStringLiteral("--record"), QStringLiteral("r.jsonl"),  QStringLiteral("--upstream"),
                                                      QStringLiteral("u"),        QStringLiteral("--replay"), QStringLiteral("r.jsonl")}
                                       << 2;
    QTest::addRow("speed zero") << QStringList{QStringLiteral("--replay"), QStringLiteral("r.jsonl"), QStringLiteral("--speed"),
                                               QStringLiteral("0")}
                                << 2;
    QTest::addRow("speed not a number") << QStringList{QStringLiteral("--replay"), QStringLiteral("r.jsonl"), QStringLiteral("--speed"),
                                                       QStringLiteral("fast")}
                                        << 2;
    QTest::addRow("no such recording") << QStringList{QStringLiteral("--replay"), QStringLiteral("/nonexistent/r.jsonl")} << 1;
}

void RecordReplayTest::misuseIsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QByteArray output;
    QCOMPARE(RefServerProcess::runOnce(arguments, m_dir.path(), &output), exitCode);
    QVERIFY2(output.startsWith("tovi-reference-server: "), output.constData());
}

void RecordReplayTest::damagedRecordingIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("endless");
    QTest::addColumn<QString>("reason");
    QTest::addRow("empty") << QByteArray() << false << QStringLiteral("the file is empty");
    QTest::addRow("blank lines only") << QByteArray("\n\n") << false << QStringLiteral("the file is empty");
    QTest::addRow("no header") << QByteArray(R"({"kind":"call","conn":1,"id":1,"action":"ping","args":{}})"
                                             "\n")
                               << false << QStringLiteral("not a recording of this server");
    // A gigabyte without a newline (a sparse file: no disk is used) is refused after at most the
    // longest line a recording can hold, not read whole.
    QTest::addRow("endless line") << QByteArray(R"({"recording":1})"
                                                "\n")
                                  << true << QStringLiteral("line 2 is longer than");
}

void RecordReplayTest::damagedRecordingIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, endless);
    QFETCH(QString, reason);
    const QString path = m_dir.filePath(QStringLiteral("damaged.jsonl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    if (endless)
        QVERIFY(file.resize(content.size() + (qint64(1) << 30)));
    file.close();
    QByteArray output;
    QCOMPARE(RefServerProcess::runOnce({QStringLiteral("--replay"), path}, m_dir.path(), &output, 60000), 1);
    QVERIFY2(output.startsWith("tovi-reference-server: "), output.constData());
    QVERIFY2(output.contains(reason.toUtf8()), output.constData());
}

void RecordReplayTest::recordingCutShortReplaysUpToTheCut()
{
    const QList<QStringList> commands{commandLine(QStringLiteral("call ping question=hi")),
                                      commandLine(QStringLiteral("call ping question=bye"))};
    const QString recordingFile = m_dir.filePath(QStringLiteral("cut.jsonl"));
    QList<QStringList> live;
    recordConversation(commands, recordingFile, &live);
    if (QTest::currentTestFailed())
        return;
    // The proxy killed while it wrote the second reply: the file ends in the middle of that line.
    QFile file(recordingFile);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray all = file.readAll();
    const int lastReply = all.lastIndexOf(R"("kind":"reply")");
    QVERIFY(lastReply > 0);
    QVERIFY(file.resize(lastReply));
    file.close();

    RefServerProcess replay;
    QVERIFY2(replay.start(RefServerOptions{{}, {QStringLiteral("--replay"), recordingFile}}), qPrintable(replay.errorString()));
    QVERIFY2(replay.output().contains("warning: the recording ends inside line"), replay.output().constData());
    QList<QStringList> replayed;
    runCommands(commands, replay.runtimeDir(), &replayed);
    QCOMPARE(replayed.first(), live.first());
    // The call whose reply the cut took is named as a gap of the recording.
    QVERIFY2(replayed.last().first().contains(QStringLiteral("error \"404\"")), qPrintable(replayed.last().join(QLatin1Char('\n'))));
}

void RecordReplayTest::closeEndsEveryExchangeItCutShort()
{
    // Two answers under way on one connection when the server closed it: the recording's last
    // reply is the second one, but the first was cut short too.
    const QByteArray recorded = R"({"recording":1,"started_ms":0,"upstream":"u"}
{"conn":1,"kind":"connected","t_us":10}
{"action":"ping","args":{"component":"tovi-cli","ref_x":"first","taskId":"T1"},"conn":1,"id":1,"kind":"call","t_us":20,"task":"T1","vary":{"taskId":"task"}}
{"action":"ping","args":{"component":"tovi-cli","ref_x":"second","taskId":"T2"},"conn":1,"id":2,"kind":"call","t_us":30,"task":"T2","vary":{"taskId":"task"}}
{"call":1,"conn":1,"kind":"reply","result":{"data":"{\"text\":\"one\"}"},"state":0,"t_us":40,"task":"T1","vary":{}}
{"call":2,"conn":1,"kind":"reply","result":{"data":"{\"text\":\"two\"}"},"state":0,"t_us":50,"task":"T2","vary":{}}
{"args":{"data":"{\"text\":\"one more\"}","taskId":"T1"},"conn":1,"kind":"push","t_us":60,"task":"T1","vary":{"taskId":"task"}}
{"by":"server","conn":1,"kind":"closed","t_us":70}
)";
    const QString recordingFile = m_dir.filePath(QStringLiteral("two-open.jsonl"));
    QFile file(recordingFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(recorded);
    file.close();
    RefServerProcess replay;
    QVERIFY2(replay.start(RefServerOptions{{}, {QStringLiteral("--replay"), recordingFile}}), qPrintable(replay.errorString()));
    for (const char *which : {"first", "second"}) {
        const CliRun run = CliTest::run(commandLine(QStringLiteral("call ping --timeout 5 ref_x=") + QLatin1String(which)),
                                        RefServerProcess::endpointEnvironment(replay.runtimeDir()));
        QVERIFY2(run.finished, run.err.constData());
        const QList<QJsonObject> results = jsonLines(run.out);
        QVERIFY2(!results.isEmpty(), run.err.constData());
        // Ended by the close, as recorded (state 2), not left open until the time limit.
        QCOMPARE(results.last().value(QLatin1String("state")).toInt(), 2);
        QCOMPARE(resultValue(results.last(), "msg_finished"), QStringLiteral("true"));
    }
}

TOVI_TEST_MAIN(RecordReplayTest)
#include "recordreplaytest.moc"
