// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// tovi-cli trace as a process: the report of a trace, as text and as JSON lines, and --follow.

#include "clirun.h"
#include "refserverprocess.h"
#include "tovitestmain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace CliTest;

namespace {

// Three tasks: a streamed answer in two pieces, held back first and sent later, that passed
// through a channel on its way to the host; a service error, with a result after it that found
// its receiver gone; a call the connection lost;
// then a dropped connection, a gap in the trace and a line that is no event.
const char kTrace[] =
    R"({"t_us":1000000,"task":"T1","event":"call","action":"ping","arg_bytes":12,"channel":"request"}
{"t_us":1000010,"task":"T1","event":"routed","route":"held_by_session"}
{"t_us":1000090,"task":"T1","event":"call","action":"ping","arg_bytes":12,"channel":"request"}
{"t_us":1000100,"task":"T1","event":"routed","route":"sent"}
{"t_us":1000200,"task":"T1","event":"sent","frame_bytes":120}
{"t_us":1001900,"task":"T1","event":"reply","state":0}
{"t_us":1001950,"task":"T1","event":"delivered","error_code":"","final":false,"receiver":"ToviSessionNotify","slot":"onCopilotResponse","state":0}
{"t_us":1002000,"task":"T1","event":"delivered","error_code":"","final":false,"receiver":"Host","slot":"onResult","state":0}
{"t_us":1004950,"task":"T1","event":"delivered","error_code":"","final":true,"receiver":"ToviSessionNotify","slot":"onCopilotResponse","state":0}
{"t_us":1005000,"task":"T1","event":"delivered","error_code":"","final":true,"receiver":"Host","slot":"onResult","state":0}
{"t_us":2000000,"task":"T2","event":"call","action":"ping","arg_bytes":12,"channel":"request"}
{"t_us":2010000,"task":"T2","event":"delivered","error_code":"50016","final":true,"receiver":"Host","slot":"onResult","state":0}
{"t_us":2020000,"task":"T2","event":"dropped","slot":"onResult","why":"the receiver is gone"}
{"t_us":3000000,"task":"T3","event":"call","action":"send_completion_msg","arg_bytes":40,"channel":"session"}
{"t_us":3004000,"task":"T3","event":"failed","state":2,"why":"FailedOnIpcDisconnected"}
{"t_us":3004000,"task":"","event":"connection_down"}
{"t_us":3005000,"task":"","event":"trace_dropped","lines":7}
not an event
)";

// Writes the text as trace.jsonl in the test's directory and returns its path, or a null string if
// the file can't be opened. The name is the same for each caller and Truncate empties the old
// content, so a test must be done with its trace before the next one is written. The QFile is
// closed when the function returns, which flushes the text before a tovi-cli process opens the
// path.
QString writeTrace(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("trace.jsonl"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(text);
    return path;
}

// Parses the file line by line, keeping the order of the events. A line that isn't a JSON object
// becomes an empty object rather than being skipped, and a file that can't be opened gives an
// empty list, so callers check that they found what they look for.
QList<QJsonObject> readTrace(const QString &path)
{
    QFile file(path);
    QList<QJsonObject> events;
    if (!file.open(QIODevice::ReadOnly))
        return events;
    while (!file.atEnd())
        events << QJsonDocument::fromJson(file.readLine()).object();
    return events;
}

// Keeps the order of the trace, which the tests rely on when they address a task's events by
// index.
QList<QJsonObject> eventsOf(const QList<QJsonObject> &events, const QString &task)
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : events) {
        if (e.value(QLatin1String("task")).toString() == task)
            out << e;
    }
    return out;
}

QString name(const QJsonObject &event)
{
    return event.value(QLatin1String("event")).toString();
}

// Splitting with SkipEmptyParts drops the empty piece after the last newline, so the size of the
// list is the number of printed lines that have text.
QStringList lines(const QByteArray &out)
{
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The start is compared with the raw line, but the line is returned simplified: runs of padding
// between the columns shrink to one space, so expectations don't depend on column widths. Callers
// end a start such as "T1 " with a space, so that it can't match a longer word like T10. No match
// gives a null string.
QString lineStartingWith(const QStringList &all, const QString &start)
{
    for (const QString &line : all) {
        if (line.startsWith(start))
            return line.simplified();
    }
    return QString();
}

} // namespace

// Two kinds of tests share this class. The first three run real commands against the reference
// server through runTraced() and then read the trace file that the run left behind. The others
// hand a prepared file to the trace command and check its report, its output while following or
// its exit code, and need no server. Each live run has a file name of its own, so the events of
// one run can't be counted in another.
class ToviCliTraceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void conversationTracedInOrder_data();
    void conversationTracedInOrder();
    void lostConnectionTraced();
    void historyResendTraced();
    void reportForPeople();
    void reportAsJsonLines();
    void traceCutShortIsAFault();
    void followPrintsEventsAsWritten();
    void misuse_data();
    void misuse();

private:
    CliRun runTraced(const QStringList &arguments, const QString &tracePath, bool content = false);

    // Holds the trace files of all tests; QTemporaryDir removes them together with the test
    // object.
    QTemporaryDir m_dir;
    RefServerProcess m_server;
};

// If the server does not start, Qt Test runs none of the test functions, so they may take a
// started server for granted.
void ToviCliTraceTest::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
}

// Runs tovi-cli with the endpoint variables of the reference server and with tracePath as its
// trace file. With content false, TOVI_TRACE_CONTENT is left out of the map instead of being set
// to "0", so such a run shows the default.
CliRun ToviCliTraceTest::runTraced(const QStringList &arguments, const QString &tracePath, bool content)
{
    QMap<QString, QString> env = RefServerProcess::endpointEnvironment(m_server.runtimeDir());
    env.insert(QStringLiteral("TOVI_TRACE_FILE"), tracePath);
    if (content)
        env.insert(QStringLiteral("TOVI_TRACE_CONTENT"), QStringLiteral("1"));
    return CliTest::run(arguments, env);
}

void ToviCliTraceTest::conversationTracedInOrder_data()
{
    QTest::addColumn<bool>("content");
    QTest::addRow("content left out by default") << false;
    QTest::addRow("TOVI_TRACE_CONTENT=1") << true;
}

void ToviCliTraceTest::conversationTracedInOrder()
{
    QFETCH(bool, content);
    // The flag becomes a digit, so the two rows write chat-0.jsonl and chat-1.jsonl and the second
    // row can't find text left by the first.
    const QString path = m_dir.filePath(QStringLiteral("chat-%1.jsonl").arg(content));
    const QString question = QStringLiteral("what is a pivot table");
    const CliRun run = runTraced({QStringLiteral("chat"), question, QStringLiteral("--json")}, path, content);
    QCOMPARE(run.exitCode, 0);
    const QList<QJsonObject> printed = jsonLines(run.out);
    QVERIFY(printed.size() > 2);

    const QList<QJsonObject> events = readTrace(path);
    // The command makes more than one call, the session's before the chat's, so the chat task is
    // picked by its action. Its identifier then selects the events and the printed lines that
    // belong to the question.
    QString chatTask;
    for (const QJsonObject &e : events) {
        if (name(e) == QLatin1String("call") && e.value(QLatin1String("action")).toString() == QLatin1String("send_completion_msg"))
            chatTask = e.value(QLatin1String("task")).toString();
    }
    QVERIFY(!chatTask.isEmpty());
    // Each entry is the event name, a space and the action. An event without an action keeps the
    // trailing space, which is why the expected list below has "connection_up " and
    // "session_created ". The comparison takes the first three entries, so whatever follows them
    // is not part of the check.
    QStringList order;
    for (const QJsonObject &e : events) {
        const QString n = name(e);
        if (n == QLatin1String("session_created") || n == QLatin1String("connection_up") ||
            (n == QLatin1String("call") && order.indexOf(QLatin1String("call ")) < 0))
            order << n + QLatin1Char(' ') + e.value(QLatin1String("action")).toString();
    }
    // The session is made before the question goes out.
    QCOMPARE(order.mid(0, 3),
             (QStringList{QStringLiteral("call get_chat_session"), QStringLiteral("connection_up "), QStringLiteral("session_created ")}));

    const QList<QJsonObject> chat = eventsOf(events, chatTask);
    // The fixed part of the sequence takes indexes 0 to 3, and at least two more events must
    // follow. The check also protects the at() calls below, which must not go past the end of the
    // list.
    QVERIFY2(chat.size() > 5, qPrintable(QString::number(chat.size())));
    QCOMPARE(name(chat.at(0)), QStringLiteral("call"));
    QCOMPARE(chat.at(0).value(QLatin1String("channel")).toString(), QStringLiteral("session"));
    QCOMPARE(chat.at(0).value(QLatin1String("action")).toString(), QStringLiteral("send_completion_msg"));
    // The arguments hold more than the question: its 21 characters alone would give 21 bytes, so
    // the count must be at least 22. The frame in turn wraps the arguments, so frame_bytes must be
    // larger again.
    QVERIFY(chat.at(0).value(QLatin1String("arg_bytes")).toInt() > question.size());
    QCOMPARE(name(chat.at(1)), QStringLiteral("routed"));
    QCOMPARE(chat.at(1).value(QLatin1String("route")).toString(), QStringLiteral("sent"));
    QCOMPARE(name(chat.at(2)), QStringLiteral("sent"));
    QVERIFY(chat.at(2).value(QLatin1String("frame_bytes")).toInt() > chat.at(0).value(QLatin1String("arg_bytes")).toInt());
    QCOMPARE(name(chat.at(3)), QStringLiteral("reply"));

    // Then only pushes and deliveries; every piece the host printed was delivered to it once,
    // the last one final.
    int pushes = 0;
    int toHost = 0;
    // Deliveries can go to several receivers inside the process, so only those to ChatCommand
    // count as pieces for the host. Pushes are counted apart, because they tell how the pieces
    // came in and not who got them.
    for (int i = 4; i < chat.size(); ++i) {
        const QString n = name(chat.at(i));
        QVERIFY2(n == QLatin1String("push") || n == QLatin1String("delivered"), qPrintable(n));
        pushes += n == QLatin1String("push") ? 1 : 0;
        if (n == QLatin1String("delivered") && chat.at(i).value(QLatin1String("receiver")).toString() == QLatin1String("ChatCommand"))
            ++toHost;
    }
    int printedForChat = 0;
    // The output may hold lines of other tasks too, so the printed lines are filtered by the
    // chat's identifier before they are compared with the trace.
    for (const QJsonObject &p : printed)
        printedForChat += p.value(QLatin1String("taskId")).toString() == chatTask ? 1 : 0;
    QCOMPARE(toHost, printedForChat);
    // One less than the printed pieces, since the reply at index 3 accounts for one of them. With
    // three printed lines the trace has one reply, two pushes and three deliveries to ChatCommand.
    QCOMPARE(pushes, printedForChat - 1);
    QCOMPARE(name(chat.last()), QStringLiteral("delivered"));
    QCOMPARE(chat.last().value(QLatin1String("receiver")).toString(), QStringLiteral("ChatCommand"));
    QCOMPARE(chat.last().value(QLatin1String("slot")).toString(), QStringLiteral("onResult"));
    QVERIFY(chat.last().value(QLatin1String("final")).toBool());

    // The user's question and the answers stay out of the file unless asked for.
    QFile file(path);
    // The raw bytes are searched instead of the parsed events, so the text would be found in
    // whatever field it stood.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    // Comparing with the flag covers both rows in one line: the text must be absent in the default
    // run and present when content was asked for.
    QCOMPARE(all.contains(question.toUtf8()), content);
    QCOMPARE(all.contains("reference assistant"), content);
    QCOMPARE(chat.at(0).contains(QLatin1String("args")), content);

    // And the trace reads back as one line per task.
    const CliRun report = CliTest::run({QStringLiteral("trace"), path}, {});
    // Reading a trace back takes just the file, so this run gets no server endpoint in its
    // environment.
    QCOMPARE(report.exitCode, 0);
    QVERIFY2(lineStartingWith(lines(report.out), chatTask).contains(QLatin1String("session send_completion_msg")), report.out.constData());
}

// The ref_scenario argument asks the reference server to drop the connection during the call. The
// trace must then tell the whole story for that task: a failed event with the reason, and after it
// a last delivery that hands the host the error.
void ToviCliTraceTest::lostConnectionTraced()
{
    const QString path = m_dir.filePath(QStringLiteral("drop.jsonl"));
    const CliRun run =
        runTraced({QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("ref_scenario=drop"), QStringLiteral("--json")}, path);
    // 5: the connection broke before the final result.
    QCOMPARE(run.exitCode, 5);
    // The identifier comes from the command's own output, which ties what the user saw to the
    // events in the file.
    const QString task = jsonLines(run.out).last().value(QLatin1String("taskId")).toString();
    const QList<QJsonObject> events = readTrace(path);
    const QList<QJsonObject> mine = eventsOf(events, task);
    QVERIFY(!mine.isEmpty());
    const auto failed = std::find_if(mine.begin(), mine.end(), [](const QJsonObject &e) { return name(e) == QLatin1String("failed"); });
    QVERIFY(failed != mine.end());
    QCOMPARE(failed->value(QLatin1String("state")).toInt(), 2);
    QCOMPARE(failed->value(QLatin1String("why")).toString(), QStringLiteral("FailedOnIpcDisconnected"));
    // A lost connection still ends in a delivery: the receiver gets a result with error_code 400
    // instead of waiting without an answer.
    QCOMPARE(name(mine.last()), QStringLiteral("delivered"));
    QCOMPARE(mine.last().value(QLatin1String("error_code")).toString(), QStringLiteral("400"));
    // Searched in all events and not in the task's own, since the connection belongs to no single
    // task. In the sample trace above, this event has an empty task.
    QVERIFY(std::any_of(events.begin(), events.end(), [](const QJsonObject &e) { return name(e) == QLatin1String("connection_down"); }));
}

void ToviCliTraceTest::historyResendTraced()
{
    // The first creation fails ("500"); its re-send is due 4 to 8 seconds later, after the
    // command has given up: the trace shows it scheduled.
    const QString path = m_dir.filePath(QStringLiteral("history.jsonl"));
    // The argument ref_history_create_failures=1 makes one creation fail, and the short timeout
    // ends the command long before the earliest re-send at 4000 ms. The trace therefore holds the
    // plan for the re-send and not its outcome.
    const CliRun run = runTraced({QStringLiteral("history"), QStringLiteral("create"), QStringLiteral("chat_sess_id=traced"),
                                  QStringLiteral("ref_history_create_failures=1"), QStringLiteral("data={\"role\":\"user\"}"),
                                  QStringLiteral("--timeout"), QStringLiteral("1")},
                                 path);
    QCOMPARE(run.exitCode, 3);
    const QList<QJsonObject> events = readTrace(path);
    const auto resend =
        std::find_if(events.begin(), events.end(), [](const QJsonObject &e) { return name(e) == QLatin1String("history_resend"); });
    QVERIFY(resend != events.end());
    QCOMPARE(resend->value(QLatin1String("attempt")).toInt(), 1);
    const int delayMs = resend->value(QLatin1String("delay_ms")).toInt();
    QVERIFY2(delayMs >= 4000 && delayMs <= 8000, qPrintable(QString::number(delayMs)));
    // The re-send event names the task it belongs to, so that identifier must lead back to the
    // original call. The list can't be empty, because it holds at least the re-send event itself.
    const QList<QJsonObject> mine = eventsOf(events, resend->value(QLatin1String("task")).toString());
    QCOMPARE(name(mine.first()), QStringLiteral("call"));
    QCOMPARE(mine.first().value(QLatin1String("channel")).toString(), QStringLiteral("history"));
    QCOMPARE(mine.first().value(QLatin1String("action")).toString(), QStringLiteral("create_msg_history"));
}

// The expected figures follow from the t_us values in kTrace. T1 is called at 1000000, reaches
// Host at 1002000 and ends there at 1005000: 2.0 ms, two pieces, 5.0 ms. Its repeated call event
// at 1000090 does not restart the clock, and the deliveries to ToviSessionNotify don't count as
// pieces. T2 ends at 10.0 ms although a dropped event follows 10 ms later. T3 has no result, so a
// dash stands for the first one, and it fails after 4.0 ms.
void ToviCliTraceTest::reportForPeople()
{
    const CliRun run = CliTest::run({QStringLiteral("trace"), writeTrace(m_dir, kTrace)}, {});
    QCOMPARE(run.exitCode, 0);
    const QStringList out = lines(run.out);
    QCOMPARE(lineStartingWith(out, QStringLiteral("T1 ")), QStringLiteral("T1 request ping 2.0 ms 2 5.0 ms ok"));
    QCOMPARE(lineStartingWith(out, QStringLiteral("T2 ")), QStringLiteral("T2 request ping 10.0 ms 1 10.0 ms error 50016"));
    QCOMPARE(lineStartingWith(out, QStringLiteral("T3 ")),
             QStringLiteral("T3 session send_completion_msg - 0 4.0 ms failed: FailedOnIpcDisconnected"));
    // Nearest rank over {2, 10} and {5, 10}: p50 is the lower one, p90 and p99 the higher.
    QCOMPARE(lineStartingWith(out, QStringLiteral("ping ")), QStringLiteral("ping 2 2.0 / 10.0 / 10.0 / 10.0 5.0 / 10.0 / 10.0 / 10.0"));
    // The faults are grouped by kind, each with its count and the first case as an example. The
    // gap in the trace counts as one fault, since it is one event, while the number of lost lines,
    // 7, appears in the example.
    const QString report = QString::fromUtf8(run.out);
    QVERIFY2(report.contains(QLatin1String("1 x error_code 50016 (first: task T2)")), run.out.constData());
    QVERIFY2(report.contains(QLatin1String("1 x failed: FailedOnIpcDisconnected (first: task T3)")), run.out.constData());
    QVERIFY2(report.contains(QLatin1String("1 x connection down")), run.out.constData());
    QVERIFY2(report.contains(QLatin1String("1 x dropped (first: task T2, why the receiver is gone, slot onResult)")), run.out.constData());
    QVERIFY2(report.contains(
                 QLatin1String("1 x trace lines dropped (the writer's queue was full, or the file could not be written) (first: 7 lines)")),
             run.out.constData());
    QVERIFY2(report.contains(QLatin1String("1 lines were not trace events")), run.out.constData());
}

void ToviCliTraceTest::traceCutShortIsAFault()
{
    // A trace the library could not write whole (a full disk): its last event stops part way.
    const QByteArray cut = R"({"t_us":1000000,"task":"T1","event":"call","action":"ping","arg_bytes":12,"channel":"request"}
{"t_us":1000100,"task":"T1","event":"sent","frame_b)";
    const CliRun run = CliTest::run({QStringLiteral("trace"), writeTrace(m_dir, cut)}, {});
    // Finding faults in a trace is a successful run of the command, so the exit code stays 0 and
    // the damage shows in the report alone.
    QCOMPARE(run.exitCode, 0);
    const QString report = QString::fromUtf8(run.out);
    QVERIFY2(!report.contains(QLatin1String("no faults")), run.out.constData());
    QVERIFY2(report.contains(QLatin1String("1 x unreadable trace lines (cut short, or not trace events)")), run.out.constData());
}

void ToviCliTraceTest::reportAsJsonLines()
{
    const CliRun run = CliTest::run({QStringLiteral("trace"), QStringLiteral("--json"), writeTrace(m_dir, kTrace)}, {});
    QCOMPARE(run.exitCode, 0);
    const QList<QJsonObject> objects = jsonLines(run.out);
    QVERIFY2(!objects.isEmpty(), run.out.constData());
    // Maps keyed by name make the check independent of the order of the output lines. The faults
    // go into a list instead, so that two lines with the same text would both be counted.
    QMap<QString, QJsonObject> tasks;
    QMap<QString, QJsonObject> actions;
    QStringList faults;
    for (const QJsonObject &o : objects) {
        const QString kind = o.value(QLatin1String("kind")).toString();
        if (kind == QLatin1String("task"))
            tasks.insert(o.value(QLatin1String("task")).toString(), o);
        else if (kind == QLatin1String("action"))
            actions.insert(o.value(QLatin1String("action")).toString(), o);
        else if (kind == QLatin1String("fault"))
            faults << o.value(QLatin1String("fault")).toString();
    }
    // Three, although kTrace also has events with an empty task: those must not turn into a task
    // of their own.
    QCOMPARE(tasks.size(), 3);
    const QJsonObject t1 = tasks.value(QStringLiteral("T1"));
    QCOMPARE(t1.value(QLatin1String("channel")).toString(), QStringLiteral("request"));
    QCOMPARE(t1.value(QLatin1String("first_result_ms")).toDouble(), 2.0);
    QCOMPARE(t1.value(QLatin1String("pieces")).toInt(), 2);
    QCOMPARE(t1.value(QLatin1String("total_ms")).toDouble(), 5.0);
    QCOMPARE(t1.value(QLatin1String("end")).toString(), QStringLiteral("ok"));
    // The key has to be there with a JSON null. A missing key would read as undefined, for which
    // isNull() is false.
    QVERIFY(tasks.value(QStringLiteral("T3")).value(QLatin1String("first_result_ms")).isNull());

    const QJsonObject ping = actions.value(QStringLiteral("ping"));
    // The two ping calls have first results of 2 and 10 ms. By nearest rank, p50 takes value
    // number 1 of 2 and p90 rounds 1.8 up to number 2, so the answers are 2.0 and 10.0, with no
    // averaging between them.
    QCOMPARE(ping.value(QLatin1String("first_result_ms")).toObject().value(QLatin1String("p50")).toDouble(), 2.0);
    QCOMPARE(ping.value(QLatin1String("first_result_ms")).toObject().value(QLatin1String("p90")).toDouble(), 10.0);
    QCOMPARE(ping.value(QLatin1String("total_ms")).toObject().value(QLatin1String("p50")).toDouble(), 5.0);
    // The five kinds of fault events, and the line that is not an event: a gap in the trace.
    QCOMPARE(faults.size(), 6);
}

// Following does not end by itself, so the process is started here directly and watched while the
// file grows, instead of being run to its end as in the other tests.
void ToviCliTraceTest::followPrintsEventsAsWritten()
{
    const QString path =
        writeTrace(m_dir, QByteArrayLiteral("{\"t_us\":1000000,\"task\":\"T1\",\"event\":\"call\",\"action\":\"ping\"}\n"));
    QProcess follower;
    follower.start(QStringLiteral(TOVI_CLI_PATH), {QStringLiteral("trace"), QStringLiteral("--follow"), QStringLiteral("--json"), path});
    QVERIFY(follower.waitForStarted());
    QByteArray seen;
    // QTRY evaluates its expression again and again, and each read returns just the new bytes.
    // Collecting them in seen keeps the earlier output, also when one line arrives in two reads.
    auto read = [&] {
        seen += follower.readAllStandardOutput();
        return seen;
    };
    // Waiting for the event that was already in the file makes sure that the follower is running
    // and reading before anything is appended.
    QTRY_VERIFY_WITH_TIMEOUT(read().contains("\"task\":\"T1\""), 10000);

    // Appended by someone else, and a line written in two parts: printed once whole.
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("{\"t_us\":1002000,\"task\":\"T1\",\"event\":\"deli");
    // Pushes the half line out of QFile's buffer, so the follower may meet an event without its
    // end. Without the flush both parts would probably reach the file together.
    file.flush();
    file.write("vered\",\"final\":true}\n");
    file.close();
    QTRY_VERIFY_WITH_TIMEOUT(read().contains("\"event\":\"delivered\""), 10000);
    // Exactly two lines: the old event was not printed again, and the half line did not come out
    // on its own.
    QCOMPARE(lines(seen).size(), 2);
    // The follower is stopped by force and then waited for, so that no running process is left
    // when the QProcess object goes away.
    follower.kill();
    follower.waitForFinished();
}

// The exit codes separate two cases: 2 when the arguments themselves are wrong, and 1 when they
// are well formed but the file can't be read.
void ToviCliTraceTest::misuse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addRow("no file") << QStringList{QStringLiteral("trace")} << 2;
    QTest::addRow("two files") << QStringList{QStringLiteral("trace"), QStringLiteral("a"), QStringLiteral("b")} << 2;
    QTest::addRow("unknown option") << QStringList{QStringLiteral("trace"), QStringLiteral("--tail"), QStringLiteral("a")} << 2;
    QTest::addRow("no such file") << QStringList{QStringLiteral("trace"), QStringLiteral("/nonexistent/trace.jsonl")} << 1;
}

void ToviCliTraceTest::misuse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    const CliRun run = CliTest::run(arguments, {});
    QCOMPARE(run.exitCode, exitCode);
    // The message goes to the error stream with the command's name in front, and standard output
    // stays empty, so a program reading the report gets nothing it could take for one.
    QVERIFY2(run.err.startsWith("tovi-cli trace: "), run.err.constData());
    QVERIFY(run.out.isEmpty());
}

TOVI_TEST_MAIN(ToviCliTraceTest)
#include "toviclitracetest.moc"
