// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// tovi-cli as a process against the reference server: requests, streams, chats, the message
// history, the instruction centre, failures on the server's side, the progress indication on a
// terminal, and the host-application example.

#include "clirun.h"
#include "refserverprocess.h"
#include "tovitestmain.h"

#include <toviclient/toviclient.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace CliTest;

namespace {

// The answer the reference server gives to the greetings "hi" and "hello", compared in full by
// callForPeople, chatForPeople and chatAsJsonLines. A change to the server's wording has to be
// made here as well, while the example's test looks at the opening words alone.
const QString helloAnswer = QStringLiteral(
    "Hello! I am the reference assistant of toviclient. This answer travelled from a separate server process over the local socket, "
    "one piece at a time, and the library put it back together for you.");

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once per row.
// The tests start fresh tovi-cli processes but share one reference server, so what a test stores
// there outlives it. A test that writes to the server therefore uses names of its own, and one
// that needs other server settings starts its own server, as chatFailures does.
class ToviCliReferenceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the first test. If one of its checks fails, Qt Test skips the test functions,
    // since they need the server and the files prepared here.
    void initTestCase();

    void referenceServerAnswer();
    void argumentsTravelAsGiven_data();
    void argumentsTravelAsGiven();
    void byteOrderMarkTravels();
    void referenceServerStreamAsJsonLines();
    void callForPeople_data();
    void callForPeople();
    void referenceServerFailures_data();
    void referenceServerFailures();
    void exampleRunsAgainstTheServer();
    void chatForPeople_data();
    void chatForPeople();
    void chatAsJsonLines();
    void chatFailures_data();
    void chatFailures();
    void historyRoundTrip();
    void instructionRoundTrip();
    void verboseShowsEachRequestAndResult_data();
    void verboseShowsEachRequestAndResult();
    void progressIndicationOnATerminal_data();
    void progressIndicationOnATerminal();

private:
    /// Runs tovi-cli against the test's reference server.
    CliRun run(const QStringList &arguments) { return CliTest::run(arguments, serverEnvironment()); }
    // Points a child process at m_server. It is separate from run() so that tests which also pass
    // standard input or a time limit can call CliTest::run directly with the same endpoint.
    QMap<QString, QString> serverEnvironment() const { return RefServerProcess::endpointEnvironment(m_server.runtimeDir()); }

    // Started in initTestCase and kept for the lifetime of the test object. Its endpoint can be
    // asked for only after that start.
    RefServerProcess m_server;
    /// Files whose content tovi-cli reads for "@FILE" values.
    QTemporaryDir m_files;
};

void ToviCliReferenceTest::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY(m_files.isValid());
    // Gives false when the file can't be opened or is written short. The QFile is local, so it is
    // flushed and closed on return, and the content is on disk before a tovi-cli process reads it.
    const auto write = [this](const char *name, const QByteArray &content) {
        QFile file(m_files.filePath(QLatin1String(name)));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    // The accented letter takes two bytes in UTF-8, and the text has a line break inside and one
    // at its end. A reader that trimmed the value or read just one line would fail the "value from
    // a file" row.
    QVERIFY(write("question.txt", QStringLiteral("two\nlines \u00e9\n").toUtf8()));
    // The literal is split after the mark because a hex escape takes in as many hex digits as
    // follow it. Unsplit, the "af" of "after" would become part of the last escape.
    QVERIFY(write("bom.txt",
                  QByteArray("\xef\xbb\xbf"
                             "after the mark")));
    QVERIFY(write("ext.json", R"({"component":"writer"})"));
}

void ToviCliReferenceTest::referenceServerAnswer()
{
    // The simplest complete request: one question, one answer, and with --json one line of output
    // for the one result.
    const CliRun result = run({QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("question=hi"), QStringLiteral("--json")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QList<QJsonObject> lines = jsonLines(result.out);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().value(QStringLiteral("state")).toInt(), 0);
    // QString() compares equal to an empty string too, so this holds whether the result carries an
    // empty error_code or none.
    QCOMPARE(resultValue(lines.first(), "error_code"), QString());
    QCOMPARE(resultValue(lines.first(), "msg_finished"), QStringLiteral("true"));
    // The value under "data" is itself JSON text held in a string, so it is parsed a second time
    // after jsonLines has parsed the line around it.
    const QJsonObject data = QJsonDocument::fromJson(resultValue(lines.first(), "data").toUtf8()).object();
    QCOMPARE(data.value(QStringLiteral("action")).toString(), QStringLiteral("ping"));
    QVERIFY(data.value(QStringLiteral("text")).toString().startsWith(QLatin1String("Hello!")));
}

void ToviCliReferenceTest::argumentsTravelAsGiven_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The arguments as the server should report them, without taskId and ref_scenario, which the
    // test removes before it compares.
    QTest::addColumn<QJsonObject>("expected");

    // A pair is split at its first equals sign, so "eq=a=b" gives the key "eq" and the value
    // "a=b". Values stay text: "count=5" arrives as the string "5", not as a number, and "empty="
    // arrives as an empty string instead of being dropped. With neither --ext nor --app given,
    // "component" is "tovi-cli".
    QTest::addRow("pairs as text") << QStringList{QStringLiteral("count=5"), QStringLiteral("text=two words"), QStringLiteral("empty="),
                                                  QStringLiteral("eq=a=b")}
                                   << QJsonObject{{QStringLiteral("count"), QStringLiteral("5")},
                                                  {QStringLiteral("text"), QStringLiteral("two words")},
                                                  {QStringLiteral("empty"), QString()},
                                                  {QStringLiteral("eq"), QStringLiteral("a=b")},
                                                  {QStringLiteral("component"), QStringLiteral("tovi-cli")}};
    // The object given to --ext travels as a string with exactly the text that was typed. Its
    // "component" also takes the place of the default one at the top level, while "use_http" stays
    // inside the string.
    QTest::addRow("ext object") << QStringList{QStringLiteral("--ext"), QStringLiteral(R"({"component":"writer","use_http":true})")}
                                << QJsonObject{{QStringLiteral("ext"), QStringLiteral(R"({"component":"writer","use_http":true})")},
                                               {QStringLiteral("component"), QStringLiteral("writer")}};
    // Without --ext, the name given to --app becomes the component, and no "ext" key appears.
    QTest::addRow("application name") << QStringList{QStringLiteral("--app"), QStringLiteral("quor")}
                                      << QJsonObject{{QStringLiteral("component"), QStringLiteral("quor")}};
    // Values from files (%DIR% is the test's folder of files) and standard input, taken exactly.
    QTest::addRow("value from a file") << QStringList{QStringLiteral("question=@%DIR%/question.txt")}
                                       << QJsonObject{{QStringLiteral("question"), QStringLiteral("two\nlines \u00e9\n")},
                                                      {QStringLiteral("component"), QStringLiteral("tovi-cli")}};
    // "@-" stands for standard input, whose final line break is kept. In "@@-" the first @ is an
    // escape, so the value is the two characters "@-" and nothing is read for it.
    QTest::addRow("value from standard input") << QStringList{QStringLiteral("question=@-"), QStringLiteral("other=@@-")}
                                               << QJsonObject{{QStringLiteral("question"), QStringLiteral("from stdin\n")},
                                                              {QStringLiteral("other"), QStringLiteral("@-")},
                                                              {QStringLiteral("component"), QStringLiteral("tovi-cli")}};
    // Just a leading @ is special, and doubling it gives one literal @: "@@home" becomes "@home"
    // and "@@" becomes "@". Inside a value, as in "a@b", it needs no escape.
    QTest::addRow("literal @") << QStringList{QStringLiteral("mail=@@home"), QStringLiteral("at=@@"), QStringLiteral("inner=a@b")}
                               << QJsonObject{{QStringLiteral("mail"), QStringLiteral("@home")},
                                              {QStringLiteral("at"), QStringLiteral("@")},
                                              {QStringLiteral("inner"), QStringLiteral("a@b")},
                                              {QStringLiteral("component"), QStringLiteral("tovi-cli")}};
    // The @ forms work for --ext as for a pair's value: the file's text is what travels, and the
    // component is read out of it.
    QTest::addRow("ext from a file") << QStringList{QStringLiteral("--ext"), QStringLiteral("@%DIR%/ext.json")}
                                     << QJsonObject{{QStringLiteral("ext"), QStringLiteral(R"({"component":"writer"})")},
                                                    {QStringLiteral("component"), QStringLiteral("writer")}};
    // The option and its value are one word here. The test body looks for exactly this word to
    // choose the standard input, so the two have to change together.
    QTest::addRow("ext from standard input") << QStringList{QStringLiteral("--ext=@-")}
                                             << QJsonObject{{QStringLiteral("ext"), QStringLiteral(R"({"component":"from-stdin"})")},
                                                            {QStringLiteral("component"), QStringLiteral("from-stdin")}};
}

void ToviCliReferenceTest::argumentsTravelAsGiven()
{
    QFETCH(QStringList, arguments);
    QFETCH(QJsonObject, expected);

    // Changes the fetched copy of the row. Arguments without the placeholder stay as they are.
    arguments.replaceInStrings(QStringLiteral("%DIR%"), m_files.path());
    // The list is searched for a whole element equal to "--ext=@-", not for a part of one. The
    // other rows are given the plain text, including those that read nothing from standard input.
    const QByteArray input = arguments.contains(QLatin1String("--ext=@-")) ? QByteArray(R"({"component":"from-stdin"})") : "from stdin\n";
    // The echo scenario answers with the request as the server received it.
    const CliRun result = CliTest::run(
        QStringList{QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("ref_scenario=echo"), QStringLiteral("--json")} +
            arguments,
        serverEnvironment(), 15000, input);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QJsonObject echoed = lastData(result);
    QCOMPARE(echoed.value(QStringLiteral("action")).toString(), QStringLiteral("ping"));
    QJsonObject args = echoed.value(QStringLiteral("args")).toObject();
    // The task ID isn't known beforehand, so it can't stand in the expected object. Taking it out
    // of the echoed arguments and comparing it with the ID on the output line shows that the
    // server received the request under the ID its result is printed with.
    QCOMPARE(args.take(QStringLiteral("taskId")).toString(), jsonLines(result.out).last().value(QStringLiteral("taskId")).toString());
    // Added by this test to choose the echo, not by the row.
    args.remove(QStringLiteral("ref_scenario"));
    // The whole objects are compared, so an argument too many fails the row just as a missing or
    // changed one does.
    QCOMPARE(args, expected);
}

void ToviCliReferenceTest::byteOrderMarkTravels()
{
    // An editor's byte-order mark is part of what the file holds: it reaches the server, and
    // comes back in the echo, as the bytes it was. (Read from the output as bytes: Qt's JSON
    // parser is not the subject here.)
    const CliRun result =
        CliTest::run({QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("ref_scenario=echo"),
                      QStringLiteral("question=@") + m_files.filePath(QStringLiteral("bom.txt")), QStringLiteral("--json")},
                     serverEnvironment());
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // The echoed request is JSON text inside a JSON string, so its quotes appear in the output
    // with a backslash before them. The literal is broken after the mark so that the "af" of
    // "after" isn't read as further hex digits.
    QVERIFY2(result.out.contains(QByteArray("\\\"question\\\":\\\"\xef\xbb\xbf"
                                            "after the mark")),
             result.out.constData());
}

void ToviCliReferenceTest::referenceServerStreamAsJsonLines()
{
    // Asks for four pieces, so the output should be four lines with the indexes 0 to 3.
    const CliRun result = run({QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("ref_scenario=stream"),
                               QStringLiteral("ref_count=4"), QStringLiteral("--json")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QList<QJsonObject> lines = jsonLines(result.out);
    QCOMPARE(lines.size(), 4);
    // The pieces belong to one request, so the ID of the first line has to be non-empty and the
    // same on the lines that follow.
    const QString taskId = lines.first().value(QStringLiteral("taskId")).toString();
    QVERIFY(!taskId.isEmpty());
    for (int i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines.at(i).value(QStringLiteral("taskId")).toString(), taskId);
        const QJsonObject data = QJsonDocument::fromJson(resultValue(lines.at(i), "data").toUtf8()).object();
        // The server numbers its pieces from 0. Comparing the number with the line's position
        // catches a piece that is lost, repeated or out of order.
        QCOMPARE(data.value(QStringLiteral("index")).toInt(), i);
        // Only the last piece ends the task.
        QCOMPARE(resultValue(lines.at(i), "msg_finished") == QLatin1String("true"), i == lines.size() - 1);
    }
}

void ToviCliReferenceTest::callForPeople_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Also selects how the test checks the output. Text ending in a line break has to match
    // completely, other text is the beginning of a longer line, and an empty string means that
    // nothing is printed and the exit code is 1.
    QTest::addColumn<QString>("out");

    // Without --json the answer's text is printed alone, followed by one line break.
    QTest::addRow("plain answer") << QStringList{QStringLiteral("ping"), QStringLiteral("question=hi")} << helloAnswer + QLatin1Char('\n');
    // The pieces' "text" joined into the answer as it grows, one line in the end.
    QTest::addRow("stream") << QStringList{QStringLiteral("ping"), QStringLiteral("ref_scenario=stream"), QStringLiteral("ref_count=3")}
                            << QStringLiteral("Hello! I am the reference assistant of toviclient. Ask \n");
    // Data without "text" as it came, a line each.
    QTest::addRow("payload") << QStringList{QStringLiteral("instruction_category")}
                             << QStringLiteral("{\"list\":[{\"category_key\":\"1\",\"created_at\":1,\"name\":\"Popular\"");
    // The failure is left out of standard output, so a script that captures the answer gets
    // nothing, and the exit code tells it why.
    QTest::addRow("nothing but an error") << QStringList{QStringLiteral("ping"), QStringLiteral("ref_scenario=service_code")} << QString();
}

void ToviCliReferenceTest::callForPeople()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);

    const CliRun result = run(QStringList{QStringLiteral("call")} + arguments);
    QVERIFY(result.finished);
    const QString text = QString::fromUtf8(result.out);
    // The "payload" row is the one that ends in neither a line break nor nothing, so it goes to
    // the other branch.
    if (out.endsWith(QLatin1Char('\n')) || out.isEmpty()) {
        QCOMPARE(text, out);
    } else {
        // The list of categories is longer than the row spells out, so its beginning is compared
        // here. The two checks after it make sure that the object is closed and fills exactly one
        // line.
        QVERIFY2(text.startsWith(out), qPrintable(text));
        QCOMPARE(text.count(QLatin1Char('\n')), 1);
        QVERIFY(text.endsWith(QLatin1String("}\n")));
    }
    // The expected exit code is derived from the row: no output expected means 1, anything else 0.
    QCOMPARE(result.exitCode, out.isEmpty() ? 1 : 0);
    // Standard output is no terminal here: no progress indication.
    if (result.exitCode == 0)
        QVERIFY2(result.err.isEmpty(), result.err.constData());
}

void ToviCliReferenceTest::referenceServerFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The "state" of the last output line. It is separate from the error code: a failure reported
    // inside a delivered answer has state 0 and is recognised by its code.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("errorCode");

    // The service answers, but with an error code: the state stays 0, the server's own code 50016
    // is passed on, and the exit code is 1.
    QTest::addRow("service code") << QStringList{QStringLiteral("ref_scenario=service_code"), QStringLiteral("ref_code=50016")} << 1 << 0
                                  << QStringLiteral("50016");
    QTest::addRow("message failed") << QStringList{QStringLiteral("ref_scenario=msg_failed")} << 1 << 0 << QStringLiteral("500");
    // A non-zero state chosen by the server is passed on as it is, here 4, along with the general
    // code 400. The exit code is still 1, as for the service's other failures.
    QTest::addRow("server state") << QStringList{QStringLiteral("ref_scenario=state"), QStringLiteral("ref_state=4")} << 1 << 4
                                  << QStringLiteral("400");
    // This row and the two after it end in the same way, with exit code 5, state 2 and code 400.
    // Bytes that aren't a valid frame, or a frame that is too large, therefore look to the caller
    // like a lost connection.
    QTest::addRow("connection dropped") << QStringList{QStringLiteral("ref_scenario=drop")} << 5 << 2 << QStringLiteral("400");
    QTest::addRow("garbage frame") << QStringList{QStringLiteral("ref_scenario=garbage")} << 5 << 2 << QStringLiteral("400");
    QTest::addRow("oversized frame") << QStringList{QStringLiteral("ref_scenario=oversized")} << 5 << 2 << QStringLiteral("400");
    // The server's exception ends the call as the service's failure; its text travels under
    // "error_detail".
    QTest::addRow("exception reply") << QStringList{QStringLiteral("ref_scenario=exception")} << 1 << 4 << QStringLiteral("400");
}

void ToviCliReferenceTest::referenceServerFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(int, state);
    QFETCH(QString, errorCode);

    const QStringList command = QStringList{QStringLiteral("call"), QStringLiteral("ping")} + arguments +
        QStringList{QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("1")};
    const CliRun result = run(command);
    QVERIFY(result.finished);
    // An exit code means something only if the process ended by itself, so a crash has to be ruled
    // out before the code is compared.
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, exitCode);
    const QString err = QString::fromUtf8(result.err);
    if (exitCode == 3) {
        QVERIFY2(err.contains(QLatin1String("no final result within 1 s")), qPrintable(err));
        return;
    }
    const QList<QJsonObject> lines = jsonLines(result.out);
    QVERIFY2(!lines.isEmpty(), result.out.constData());
    // The last line is the one that matters, because results may have been printed before the
    // failure came.
    QCOMPARE(lines.last().value(QStringLiteral("state")).toInt(), state);
    QCOMPARE(resultValue(lines.last(), "error_code"), errorCode);
    // A failure is a final result too. A reader of the JSON lines can wait for this one flag
    // whether the call succeeds or not.
    QCOMPARE(resultValue(lines.last(), "msg_finished"), QStringLiteral("true"));
    // The library supplies the expected message for the code, so the test doesn't repeat its
    // wording and compares tovi-cli with the same source of texts.
    QString message;
    GetErrorMessage(errorCode, message, 0);
    QVERIFY2(err.contains(QLatin1String("tovi-cli: ") + message), qPrintable(err));
    // With exit code 5 the message alone wouldn't tell these rows from other failures with code
    // 400, so standard error has to name the error as well.
    if (exitCode == 5)
        QVERIFY2(err.contains(QLatin1String("FailedOnIpcDisconnected")), qPrintable(err));
}

void ToviCliReferenceTest::exampleRunsAgainstTheServer()
{
    // An environment set on a QProcess replaces the inherited one, so it starts as a copy of this
    // process's own and the endpoint is added to it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(RefServerProcess::endpointVariable()), QString::fromLocal8Bit(m_server.endpointValue()));
    // The checks below compare English text, so the language is fixed here whatever the machine
    // running the test is set to.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    QProcess example;
    example.setProcessEnvironment(env);
    example.start(QStringLiteral(TOVI_EXAMPLE_PATH), QStringList());
    QVERIFY(example.waitForStarted(5000));
    // Waits for the end while events are still processed, for up to 15 seconds. The output is read
    // afterwards, when it is complete.
    QTRY_COMPARE_WITH_TIMEOUT(example.state(), QProcess::NotRunning, 15000);
    // Line ends are brought to a single form so that the comparisons with "\n" hold on platforms
    // that write "\r\n".
    const QString out = QString::fromUtf8(withUnixLineEnds(example.readAllStandardOutput()));
    QCOMPARE(example.exitStatus(), QProcess::NormalExit);
    QVERIFY2(out.contains(QLatin1String("error 50016: Please upload documents within 500 pages(50016)\n")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("request: You asked: \"Are you there?\"")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("chat: Hello! I am the reference assistant")), qPrintable(out));
    // The closing message has to be the very last output, which shows that the example went
    // through all its steps and didn't stop after the chat.
    QVERIFY2(out.endsWith(QLatin1String("session closed\n")), qPrintable(out));
    QCOMPARE(example.exitCode(), 0);
}

void ToviCliReferenceTest::chatForPeople_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("answer");
    QTest::addRow("classic") << QStringList{QStringLiteral("hello")} << helloAnswer;
    // The --v5 option changes how the question is asked, not what is printed: the expected answer
    // is the same as in the row above.
    QTest::addRow("v5") << QStringList{QStringLiteral("--v5"), QStringLiteral("hi")} << helloAnswer;
    // Separate words become one question with single spaces between them. The server quotes it
    // back as "what is this" and counts 3 words, so both the joining and the spacing show in the
    // answer.
    QTest::addRow("words joined") << QStringList{QStringLiteral("what"), QStringLiteral("is"), QStringLiteral("this")}
                                  << QStringLiteral(
                                         "You asked: \"what is this\". I am the reference assistant of toviclient, a stand-in for the "
                                         "real service: I answer every question the same way, 3 words long, so that you can see a "
                                         "streamed answer arrive.");
    // After "--" the word "--json" is the question and no longer an option. The server quotes it,
    // and the output is plain text, not JSON lines.
    QTest::addRow("text after --") << QStringList{QStringLiteral("--"), QStringLiteral("--json")}
                                   << QStringLiteral(
                                          "You asked: \"--json\". I am the reference assistant of toviclient, a stand-in for the real "
                                          "service: I answer every question the same way, 1 words long, so that you can see a streamed "
                                          "answer arrive.");
}

void ToviCliReferenceTest::chatForPeople()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, answer);

    const CliRun result = run(QStringList{QStringLiteral("chat")} + arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // The pieces joined back into the answer, on a line of its own.
    QCOMPARE(QString::fromUtf8(result.out), answer + QLatin1Char('\n'));
    QVERIFY2(result.err.isEmpty(), result.err.constData());
}

void ToviCliReferenceTest::chatAsJsonLines()
{
    // The same question as the "classic" row, but with the results printed singly, so that the
    // steps hidden behind the joined answer can be checked.
    const CliRun result = run({QStringLiteral("chat"), QStringLiteral("--json"), QStringLiteral("hello")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QList<QJsonObject> lines = jsonLines(result.out);
    // One line for the creation, one for the closing and at least two pieces in between, as an
    // answer in a single piece wouldn't show streaming.
    QVERIFY2(lines.size() >= 4, result.out.constData());

    // The creation, the answer's results, the closing: three tasks, each ended by its last line.
    QStringList tasks;
    for (const QJsonObject &line : lines) {
        const QString taskId = line.value(QStringLiteral("taskId")).toString();
        // A new ID starts a new task, and it mustn't have been seen before. Lines with the IDs A,
        // B, B, C give the list A, B, C, while A, B, A fails because a finished task would have
        // come back.
        if (tasks.isEmpty() || tasks.last() != taskId) {
            QVERIFY2(!tasks.contains(taskId), qPrintable(taskId));
            tasks.append(taskId);
        }
        QCOMPARE(line.value(QStringLiteral("state")).toInt(), 0);
        QCOMPARE(resultValue(line, "error_code"), QString());
    }
    QCOMPARE(tasks.size(), 3);
    // The creation's result names the session. The answer's pieces and the closing are checked
    // against this ID.
    const QString session =
        QJsonDocument::fromJson(resultValue(lines.first(), "data").toUtf8()).object().value(QStringLiteral("chat_sess_id")).toString();
    QVERIFY(!session.isEmpty());
    QString answer;
    // Leaves out the first line (creation) and the last one (closing). With 6 lines, i runs from 1
    // to 4, and the piece at 4, which is size - 2, has to be the one marked finished.
    for (int i = 1; i < lines.size() - 1; ++i) {
        const QJsonObject data = QJsonDocument::fromJson(resultValue(lines.at(i), "data").toUtf8()).object();
        QCOMPARE(data.value(QStringLiteral("chat_sess_id")).toString(), session);
        answer += data.value(QStringLiteral("text")).toString();
        QCOMPARE(resultValue(lines.at(i), "msg_finished") == QLatin1String("true"), i == lines.size() - 2);
    }
    QCOMPARE(answer, helloAnswer);
    const QJsonObject closed = QJsonDocument::fromJson(resultValue(lines.last(), "data").toUtf8()).object();
    QCOMPARE(closed.value(QStringLiteral("chat_sess_id")).toString(), session);
    QCOMPARE(closed.value(QStringLiteral("closed")).toBool(), true);
}

void ToviCliReferenceTest::chatFailures_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("errorCode");
    // The number of different task IDs in the output, not the number of lines.
    QTest::addColumn<int>("tasks");

    // Without a session there is nothing to ask and nothing to close, so the refused creation is
    // the one task.
    QTest::addRow("creation refused") << QStringLiteral("session_create_error=50016") << QStringLiteral("50016") << 1;
    // Every session counts as expired: the channel creates a new one and asks again once; the
    // second refusal reaches the caller, and the session is still closed.
    QTest::addRow("session expired") << QStringLiteral("session_expired=*") << QStringLiteral("50101") << 3;
}

void ToviCliReferenceTest::chatFailures()
{
    QFETCH(QString, setting);
    QFETCH(QString, errorCode);
    QFETCH(int, tasks);

    // The setting affects any chat on the server that has it, so it goes to a separate server and
    // the shared one keeps answering normally. This one ends with the test function.
    RefServerProcess server;
    RefServerProcess::Options options;
    options.settings = QStringList{setting};
    QVERIFY2(server.start(options), qPrintable(server.errorString()));

    const CliRun result = CliTest::run({QStringLiteral("chat"), QStringLiteral("--json"), QStringLiteral("hello")},
                                       RefServerProcess::endpointEnvironment(server.runtimeDir()));
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 1);
    const QList<QJsonObject> lines = jsonLines(result.out);
    // A set counts a task once, however many lines it printed.
    QSet<QString> taskIds;
    QStringList codes;
    for (const QJsonObject &line : lines) {
        taskIds.insert(line.value(QStringLiteral("taskId")).toString());
        codes.append(resultValue(line, "error_code"));
    }
    // The code is searched for in all lines because the failure needn't be on the last one: with
    // an expired session the closing still follows it.
    QVERIFY2(codes.contains(errorCode), result.out.constData());
    // An expired session gives 3, the same number as a chat that succeeds, so asking again doesn't
    // show up as a further task.
    QCOMPARE(taskIds.size(), tasks);
    QString message;
    GetErrorMessage(errorCode, message, 0);
    // The failure's message has to come first on standard error, with nothing printed before it.
    QVERIFY2(result.err.startsWith("tovi-cli: " + message.toUtf8()), result.err.constData());
}

void ToviCliReferenceTest::historyRoundTrip()
{
    // A session ID that no other test uses. The history is kept on the shared server, and the
    // counts of 1 and 0 below hold only if nobody else writes to this session.
    const QString session = QStringLiteral("chat_sess_id=cli-history");
    const QString json = QStringLiteral("--json");
    const CliRun created = run({QStringLiteral("history"), QStringLiteral("create"), session,
                                QStringLiteral("data={\"role\":\"user\",\"content\":\"hi\"}"), json});
    QCOMPARE(created.exitCode, 0);
    // The ID the server gave to the stored message. Without one, the later steps would say nothing
    // about storing.
    QVERIFY2(!lastData(created).value(QStringLiteral("msg_id")).toString().isEmpty(), created.out.constData());

    const CliRun read = run({QStringLiteral("history"), QStringLiteral("get"), session, json});
    QCOMPARE(read.exitCode, 0);
    // Each command is a process of its own, so the message found here was kept by the server and
    // not by tovi-cli.
    QCOMPARE(lastData(read).value(QStringLiteral("list")).toArray().size(), 1);

    const CliRun deleted = run({QStringLiteral("history"), QStringLiteral("delete"), session, json});
    QCOMPARE(deleted.exitCode, 0);
    const CliRun empty = run({QStringLiteral("history"), QStringLiteral("get"), session, json});
    // Reading a session whose history has been deleted is no failure: the exit code is 0 and the
    // list is empty.
    QCOMPARE(empty.exitCode, 0);
    QCOMPARE(lastData(empty).value(QStringLiteral("list")).toArray().size(), 0);

    // No session named: the server refuses the parameters.
    const CliRun refused = run({QStringLiteral("history"), QStringLiteral("get"), json});
    QCOMPARE(refused.exitCode, 1);
    // Unlike a service code, which leaves the state at 0, refused parameters are reported through
    // the state itself. The exit code is 1 in both cases.
    QCOMPARE(jsonLines(refused.out).last().value(QStringLiteral("state")).toInt(), int(tovi::StateInvalidParameters));
    QVERIFY2(refused.err.contains("FailedOnInvalidParameters"), refused.err.constData());
}

void ToviCliReferenceTest::instructionRoundTrip()
{
    const QString json = QStringLiteral("--json");
    const CliRun categories = run({QStringLiteral("instruction"), QStringLiteral("instructionCategory"), json});
    QCOMPARE(categories.exitCode, 0);
    QCOMPARE(lastData(categories).value(QStringLiteral("list")).toArray().size(), 5);

    // The category key 1 is one that the server lists, as the "payload" row of callForPeople
    // shows.
    const CliRun created = run({QStringLiteral("instruction"), QStringLiteral("create"), QStringLiteral("name=Summary"),
                                QStringLiteral("desc=Sum it up"), QStringLiteral("category_key=1"), json});
    QCOMPARE(created.exitCode, 0);
    // Going through QVariant accepts an ID sent as a number as well as one sent as a string.
    // QJsonValue::toString() would give an empty string for a number.
    const QString id = lastData(created).value(QStringLiteral("instruction_id")).toVariant().toString();
    QVERIFY2(!id.isEmpty(), created.out.constData());

    // Looks the new instruction up by the ID just received. Exactly one entry shows that it was
    // stored and that the ID selects it alone.
    const CliRun details = run({QStringLiteral("instruction"), QStringLiteral("details"), QStringLiteral("instruction_id=") + id, json});
    QCOMPARE(details.exitCode, 0);
    QCOMPARE(lastData(details).value(QStringLiteral("list")).toArray().size(), 1);

    // A service code: exit 1 and its localised message.
    const CliRun unknown = run({QStringLiteral("instruction"), QStringLiteral("delete"), QStringLiteral("instruction_id=no-such")});
    QCOMPARE(unknown.exitCode, 1);
    QString message;
    // The code expected for an instruction ID the server doesn't know. The command ran without
    // --json, so the message on standard error is what can be checked.
    GetErrorMessage(QStringLiteral("40004"), message, 0);
    QVERIFY2(unknown.err.startsWith("tovi-cli: " + message.toUtf8()), unknown.err.constData());
}

void ToviCliReferenceTest::verboseShowsEachRequestAndResult_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The requests in the order they leave, as "ACTION ARGUMENTS".
    QTest::addColumn<QStringList>("requests");
    // The number of result lines, or -1 where it depends on how many pieces the server cuts the
    // answer into.
    QTest::addColumn<int>("results");

    // The keys appear in alphabetical order, as QJsonObject keeps them, so "ext" comes before
    // "question" although it was typed after it. In these lines "ext" is shown as an object, while
    // argumentsTravelAsGiven sees it reach the server as a string.
    QTest::addRow("call") << QStringList{QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("question=hi"),
                                         QStringLiteral("--ext"), QStringLiteral(R"({"component":"writer"})")}
                          << QStringList{QStringLiteral(R"(ping {"ext":{"component":"writer"},"question":"hi"})")} << 1;
    // Three pieces for one request: one line for what was sent and three for what arrived.
    QTest::addRow("stream") << QStringList{QStringLiteral("call"), QStringLiteral("demo"), QStringLiteral("ref_scenario=stream"),
                                           QStringLiteral("ref_count=3")}
                            << QStringList{QStringLiteral(R"(demo {"ref_count":"3","ref_scenario":"stream"})")} << 3;
    // The command word and the action sent differ: "history get" leaves as "getSessMsgHistory".
    // The action is what the line shows.
    QTest::addRow("history slot") << QStringList{QStringLiteral("history"), QStringLiteral("get"), QStringLiteral("chat_sess_id=s1")}
                                  << QStringList{QStringLiteral(R"(getSessMsgHistory {"chat_sess_id":"s1"})")} << 1;
    // Session creation, the question, its reply and as many pushes as the answer has pieces, the end.
    QTest::addRow("chat") << QStringList{QStringLiteral("chat"), QStringLiteral("hi")}
                          << QStringList{QStringLiteral(R"(get_chat_session {"data":{}})"),
                                         QStringLiteral(R"(send_completion_msg {"data":{"content":"hi"}})"),
                                         QStringLiteral(R"(close_session {"data":{}})")}
                          << -1;
}

void ToviCliReferenceTest::verboseShowsEachRequestAndResult()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, requests);
    QFETCH(int, results);

    // The same command runs twice, without and with -v, and the two outputs are compared. This
    // works because plain output has no task IDs, which --json would print and which belong to a
    // single request.
    const CliRun quiet = run(arguments);
    QCOMPARE(quiet.exitCode, 0);
    const CliRun verbose = run(QStringList{QStringLiteral("-v")} + arguments);
    QCOMPARE(verbose.exitCode, 0);
    // Standard output is the same, piece for piece: the lines go to standard error only.
    QCOMPARE(verbose.out, quiet.out);

    // The groups are the time, the action with its arguments, and the task ID. The middle group is
    // greedy and the ID has no spaces, so arguments that happen to contain " as task " are still
    // read whole, up to the last such place.
    const QRegularExpression sent(QStringLiteral("^tovi-cli: \\[(\\d+\\.\\d{3}) s\\] sent (.*) as task (\\S+)$"));
    // The second group is the complete JSON of the result, which has to reach to the end of the
    // line.
    const QRegularExpression arrived(QStringLiteral("^tovi-cli: \\[(\\d+\\.\\d{3}) s\\] result (\\{.*\\})$"));
    QStringList sentRequests;
    QSet<QString> sentTasks;
    int resultCount = 0;
    double lastTime = 0;
    // The output ends in a line break, which would otherwise leave an empty last part that matches
    // neither pattern.
    for (const QString &line : QString::fromUtf8(verbose.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch s = sent.match(line);
        const QRegularExpressionMatch r = arrived.match(line);
        // Any other line on standard error fails the test, so -v adds these two kinds of line and
        // nothing else.
        QVERIFY2(s.hasMatch() || r.hasMatch(), qPrintable(line));
        const double time = (s.hasMatch() ? s : r).captured(1).toDouble();
        // Times may be equal, since they are shown in thousandths of a second, but they mustn't go
        // back.
        QVERIFY2(time >= lastTime, qPrintable(line));
        lastTime = time;
        // The ID is remembered before the next line is read. A result printed ahead of its own
        // request is therefore not found below and fails the test.
        if (s.hasMatch()) {
            sentRequests.append(s.captured(2));
            sentTasks.insert(s.captured(3));
            continue;
        }
        // A result of one of the tasks sent, as the JSON line of --json has it.
        const QJsonObject result = QJsonDocument::fromJson(r.captured(2).toUtf8()).object();
        QVERIFY2(sentTasks.contains(result.value(QStringLiteral("taskId")).toString()), qPrintable(line));
        QVERIFY(result.contains(QStringLiteral("resultMap")));
        ++resultCount;
    }
    // Lists are compared in order, so the requests have to leave in the order of the row.
    QCOMPARE(sentRequests, requests);
    // A repeated ID would make the set smaller than the list, so equal sizes mean that the
    // requests had different IDs.
    QCOMPARE(sentTasks.size(), requests.size());
    // For the chat the creation, the question's reply and the end make 3 results. More than 4
    // therefore needs at least two pushed pieces.
    if (results >= 0)
        QCOMPARE(resultCount, results);
    else
        QVERIFY2(resultCount > 4, qPrintable(QString::number(resultCount)));
}

void ToviCliReferenceTest::progressIndicationOnATerminal_data()
{
    QTest::addColumn<bool>("stdoutToTerminal");
    // The last bytes on the terminal. ESC 8 moves the cursor back to its saved place and ESC [K
    // clears the rest of the line. The "\r\n" is the answer's line break as a terminal passes it
    // on. The literal is split because 8 is a hex digit and would be taken into the escape before
    // it.
    QTest::addColumn<QByteArray>("erase");
    // Beside the text, the answer's line ends after the indication has gone.
    QTest::addRow("beside the text") << true
                                     << QByteArray("\x1b"
                                                   "8\x1b[K\r\n");
    // Standard output goes elsewhere, so the indication has the line to itself: it returns to the
    // first column and clears it. The answer's line break doesn't reach the terminal, and nothing
    // follows the clearing.
    QTest::addRow("on a line of its own") << false << QByteArray("\r\x1b[K");
}

void ToviCliReferenceTest::progressIndicationOnATerminal()
{
    QFETCH(bool, stdoutToTerminal);
    QFETCH(QByteArray, erase);

    // script(1) gives tovi-cli a pseudo-terminal and copies what appears on it.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    // The program is not present on every system, and without it there is no terminal to test on,
    // so the row is skipped and doesn't fail.
    if (script.isEmpty())
        QSKIP("script(1) is not installed");
    // Three pieces with pauses of 250 ms leave time for the indication to be drawn between them.
    // The single quotes keep a path with spaces in one word, since the command is run by a shell.
    QString command =
        QStringLiteral("'%1' call ping ref_scenario=stream ref_count=3 ref_interval_ms=250").arg(QStringLiteral(TOVI_CLI_PATH));
    // Redirects standard output alone. Standard error stays on the terminal, and that is where the
    // indication has to appear in this row.
    if (!stdoutToTerminal)
        command += QStringLiteral(" >/dev/null");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(RefServerProcess::endpointVariable()), QString::fromLocal8Bit(m_server.endpointValue()));
    // A fixed terminal type, so that the expected escape sequences don't depend on where the test
    // is run.
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    QProcess terminal;
    terminal.setProcessEnvironment(env);
    // The options suppress script's own messages (q), flush the output as it comes (f), return the
    // command's exit code (e) and take the command from the next argument (c), which is why c
    // stands last. The recording itself goes to /dev/null.
    terminal.start(script, {QStringLiteral("-qfec"), command, QStringLiteral("/dev/null")});
    QVERIFY(terminal.waitForStarted(5000));
    QTRY_COMPARE_WITH_TIMEOUT(terminal.state(), QProcess::NotRunning, 15000);
    // This is tovi-cli's exit code, handed on because of the e option.
    QCOMPARE(terminal.exitCode(), 0);
    // Both output channels of tovi-cli that are on the terminal arrive here mixed, in the order in
    // which they were written.
    const QByteArray screen = terminal.readAllStandardOutput();

    // Elapsed time and pieces while the answer comes, gone once it is complete.
    QVERIFY2(screen.contains("0 pieces]") && screen.contains("1 piece]") && screen.contains("3 pieces]"), screen.constData());
    // On failure the last 40 bytes are shown in hex, because escape sequences would be invisible
    // or take effect in the log.
    QVERIFY2(screen.endsWith(erase), screen.right(40).toHex().constData());
    // Works in both directions: the answer's text has to be on the terminal in the first row and
    // must not be there in the second, where it went to /dev/null.
    QCOMPARE(screen.contains("of toviclient. Ask"), stdoutToTerminal);
}

// The Q_OBJECT class is defined in a .cpp file, so the code moc generates for it is included
// below, where the class definition is already known. Without that include the test's meta-object
// would be missing at link time.
TOVI_TEST_MAIN(ToviCliReferenceTest)
#include "toviclireferencetest.moc"
