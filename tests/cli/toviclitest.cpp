// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// tovi-cli as a process: its command line, usage errors and help, error messages and the
// configuration, which need no server.

#include "clirun.h"
#include "fakeendpoint.h"
#include "tovisessionactions.h"
#include "tovitestmain.h"

#include <toviclient/toviclient.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace CliTest;

// Runs the tovi-cli program as a child process and checks its exit code, standard output and
// standard error, covering usage errors, help, the list of operations, error texts and the
// configuration. Tests start the program through run(), which hands the arguments and extra
// environment to the shared private endpoint; the files for "@FILE" values are made once, before
// the first test. Where a test must show that nothing was sent, or needs a server that stays
// silent, it listens on socketPath() with a hanging fake server before it starts the program. Most
// checks are driven by data rows, and init() clears the endpoint between them. Rows name files as
// %FILES%, which the usage error test replaces with the temporary folder.
class ToviCliTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once, before the first test. If a check in it fails, the tests are not
    // run, so they can rely on the files and the program being there.
    void initTestCase();
    // Called by Qt Test before each test function, and again before each data row of one.
    void init();

    // Qt Test finds the rows for a test by its name plus "_data" and does not count that slot as a
    // test. Renaming one of the two without the other leaves the test without its columns, and
    // QFETCH then fails.
    void usageErrorsExitTwoBeforeSending_data();
    void usageErrorsExitTwoBeforeSending();
    void helpOnEveryLevel_data();
    void helpOnEveryLevel();
    void helpNamesEveryExitCode_data();
    void helpNamesEveryExitCode();
    void listNamesEveryOperation();
    void describeSaysChannelAndArguments_data();
    void describeSaysChannelAndArguments();
    void listAndDescribeGiveJsonLines_data();
    void listAndDescribeGiveJsonLines();
    void helpShowsTheReadmesCommands();
    void ownWordsFollowTheLocale_data();
    void ownWordsFollowTheLocale();
    void errorMessagePrintsTheLibrarysText_data();
    void errorMessagePrintsTheLibrarysText();
    void errorMessageJson();
    void errorMessageTexts_data();
    void errorMessageTexts();
    void errorMessageFollowsTheLocale();
    void configPrintsAJsonObject_data();
    void configPrintsAJsonObject();
    void configFromTheHostsDescriptionFile_data();
    void configFromTheHostsDescriptionFile();

private:
    // Tests start the program through this one place, so that it runs in the surroundings of
    // m_endpoint. The environment map holds what a test wants set besides, such as the locale or
    // the paths of configuration files.
    CliRun run(const QStringList &arguments, const QMap<QString, QString> &environment = {})
    {
        return m_endpoint.run(arguments, environment);
    }
    // A fake server has to listen here, and before run() is called, to be the one the started
    // program would reach.
    QString socketPath() const { return m_endpoint.socketPath(); }

    // Shared by all tests of the class, hence the clear() in init(). It has to outlive both the
    // program's run and a fake server listening on its socket path.
    PrivateEndpoint m_endpoint;
    /// Files for "@FILE" values.
    QTemporaryDir m_files;
};

void ToviCliTest::initTestCase()
{
    QVERIFY(m_endpoint.isValid());
    // Without the built program each later test would fail with a less telling message, so its
    // absence is reported here, along with the path that was tried.
    QVERIFY2(QFileInfo(QStringLiteral(TOVI_CLI_PATH)).isExecutable(), TOVI_CLI_PATH);
    QVERIFY(m_files.isValid());
    // True only if the whole content was written: a short write gives a count other than
    // content.size(). The QFile is closed when the lambda returns, so the content is on its way to
    // the file before any child process reads it.
    const auto write = [this](const char *name, const QByteArray &content) {
        QFile file(m_files.filePath(QLatin1String(name)));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    // Valid JSON, but an array. It lets the row for "--ext=@FILE" reach the check for an object
    // instead of failing in the parser.
    QVERIFY(write("list.json", "[1]"));
    // The byte 0xE9 opens a three-byte sequence in UTF-8, and here nothing follows it. The file is
    // therefore good Latin-1 and broken UTF-8.
    QVERIFY(write("latin1.txt", "caf\xe9"));
    // Exactly as much as one value may be: the request it is part of is larger than a message.
    QFile big(m_files.filePath(QStringLiteral("100MiB.txt")));
    // resize() sets the length to 104857600 bytes without the test having to hold or write that
    // much content itself.
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(100 * 1024 * 1024));
#ifndef Q_OS_WIN
    // A FIFO with no writer never reports an end of file, which is what the row about the time
    // limit needs. mkfifo() returns 0 on success, and mode 0600 lets the same user's child process
    // open it.
    QCOMPARE(::mkfifo(QFile::encodeName(m_files.filePath(QStringLiteral("silent.fifo"))).constData(), 0600), 0);
#endif
}

void ToviCliTest::init()
{
    // Rows must not depend on their order or on what an earlier run left behind, so that a single
    // row can also be run alone.
    m_endpoint.clear();
}

void ToviCliTest::usageErrorsExitTwoBeforeSending_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A part of the expected text on standard error, not all of it. The wording around it may
    // change without touching the rows.
    QTest::addColumn<QString>("message");

    // The name goes through "%s" because addRow() takes a printf format: a percent sign in a row's
    // name would otherwise be read as a conversion.
    const auto row = [](const char *name, const QStringList &arguments, const char *message) {
        QTest::addRow("%s", name) << arguments << QString::fromUtf8(message);
    };
    // An empty argument list starts the program with nothing after its name.
    row("nothing", {}, "no command given");
    row("unknown command", {QStringLiteral("frobnicate")}, "unknown command 'frobnicate'");
    // The 5 is taken as the value of --timeout and not as a command, so no command is left. The
    // message names the first option, '--json'.
    row("options only", {QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("5")}, "no command given before '--json'");
    row("call without action", {QStringLiteral("call")}, "missing ACTION");
    // A pair needs an equals sign with a key in front of it. 'notapair' has no sign at all, and
    // '=x' in the next row has one with an empty key.
    row("call pair without =", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("notapair")}, "'notapair' is not KEY=VALUE");
    row("call pair without key", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("=x")}, "'=x' is not KEY=VALUE");
    // A pair in the place of the action is refused instead of being sent as an action called
    // "a=b".
    row("call action that is a pair", {QStringLiteral("call"), QStringLiteral("a=b")}, "the first argument is the ACTION");
    // Two kinds of bad --ext are told apart: JSON that parses but is no object, such as [1,2] or
    // "x", and text that does not parse, such as {"a": with its end missing.
    row("ext array", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--ext"), QStringLiteral("[1,2]")},
        "--ext must be a JSON object");
    row("ext string", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--ext=\"x\"")}, "--ext must be a JSON object");
    row("ext broken", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--ext"), QStringLiteral("{\"a\":")},
        "--ext is not valid JSON");
    row("ext without value", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--ext")}, "option '--ext' needs a value");
    // Without the two dashes this would pass as an ordinary pair with the key "ext". The message
    // points to the option instead.
    row("ext as a pair", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("ext={}")}, "with --ext JSON");
    row("timeout zero", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout"), QStringLiteral("0")},
        "--timeout needs");
    row("timeout text", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout=soon")}, "--timeout needs");
    // The -1 stands as an argument of its own and still counts as the value of --timeout; it must
    // not be reported as an unknown option.
    row("timeout negative", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout"), QStringLiteral("-1")},
        "--timeout needs");
    row("unknown option", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--bogus")}, "unknown option '--bogus'");
    row("short option", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("-x")}, "unknown option '-x'");
    row("flag with value", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--json=yes")}, "takes no value");
    row("chat without text", {QStringLiteral("chat"), QStringLiteral("--v5")}, "missing TEXT");
    // Text made of spaces alone counts as no text, the same as leaving it out.
    row("chat blank text", {QStringLiteral("chat"), QStringLiteral("  ")}, "missing TEXT");
    // Options belong to commands: chat does not know --ext, though call does, and in the row after
    // this one call does not know --v5, though chat does.
    row("chat has no ext", {QStringLiteral("chat"), QStringLiteral("--ext"), QStringLiteral("{}"), QStringLiteral("hi")},
        "unknown option '--ext'");
    row("v5 outside chat", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--v5")}, "unknown option '--v5'");
    row("history without operation", {QStringLiteral("history")}, "missing operation");
    row("history unknown operation", {QStringLiteral("history"), QStringLiteral("rename")}, "unknown operation 'rename'");
    // The history command wants its own short words, such as "get". The slot name is refused here
    // although describe accepts it.
    row("history slot name", {QStringLiteral("history"), QStringLiteral("getSessMsgHistory")}, "unknown operation 'getSessMsgHistory'");
    row("history bad pair", {QStringLiteral("history"), QStringLiteral("get"), QStringLiteral("sess")}, "'sess' is not KEY=VALUE");
    row("instruction without operation", {QStringLiteral("instruction")}, "missing OPERATION");
    // Operation names are compared with their case, so one that differs from instructionList only
    // in its capital letter is unknown.
    row("instruction wrong case", {QStringLiteral("instruction"), QStringLiteral("instructionlist")},
        "unknown operation 'instructionlist'");
    row("instruction bad ext", {QStringLiteral("instruction"), QStringLiteral("list"), QStringLiteral("--ext"), QStringLiteral("1")},
        "--ext must be a JSON object");
    row("config without operation", {QStringLiteral("config")}, "missing operation");
    row("config unknown operation", {QStringLiteral("config"), QStringLiteral("all")}, "unknown operation 'all'");
    row("config common with pairs", {QStringLiteral("config"), QStringLiteral("common"), QStringLiteral("a=b")}, "takes no KEY=VALUE");
    row("config scene bad pair", {QStringLiteral("config"), QStringLiteral("scene"), QStringLiteral("writer")},
        "'writer' is not KEY=VALUE");
    row("error-message without code", {QStringLiteral("error-message")}, "missing CODE");
    // A second code is an error and is not dropped silently, so nobody takes the one answer for
    // both.
    row("error-message two codes", {QStringLiteral("error-message"), QStringLiteral("1"), QStringLiteral("2")}, "one CODE only");
    // "--app=" does give a value, but an empty one. This is a different error from an option at
    // the end of the line with nothing after it, which "needs a value".
    row("app without name", {QStringLiteral("config"), QStringLiteral("common"), QStringLiteral("--app=")},
        "--app needs an application name");
    row("error-message bad kind", {QStringLiteral("error-message"), QStringLiteral("50016"), QStringLiteral("--kind"), QStringLiteral("x")},
        "--kind needs a whole number");
    row("help of an unknown command", {QStringLiteral("help"), QStringLiteral("frobnicate")}, "unknown command 'frobnicate'");
    row("help of two commands", {QStringLiteral("help"), QStringLiteral("call"), QStringLiteral("chat")}, "'help' takes one COMMAND");
    row("list with an argument", {QStringLiteral("list"), QStringLiteral("session")}, "'list' takes no arguments");
    row("describe without operation", {QStringLiteral("describe")}, "missing OPERATION");
    row("describe two operations", {QStringLiteral("describe"), QStringLiteral("a"), QStringLiteral("b")}, "one OPERATION only");
    row("describe an unknown operation", {QStringLiteral("describe"), QStringLiteral("nosuchop")},
        "unknown operation 'nosuchop': no channel takes it as an operation of its own");
    // describe knows only the operations it can tell something about, while call sends any action.
    // The message therefore says how "ping" can still be sent. With --json the error remains plain
    // text on standard error, as the test wants standard output empty.
    row("describe an unknown operation, JSON", {QStringLiteral("describe"), QStringLiteral("ping"), QStringLiteral("--json")},
        "'tovi-cli call ping' still sends it as an action");
    // Members of "ext" the library reads as text or as true/false, given as another JSON type.
    row("ext component as a number",
        {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--ext"), QStringLiteral(R"({"component": 5})")},
        "--ext: \"component\" must be a string (in double quotes), not 5");
    // The wrong value is repeated in the message as JSON, so null appears as the word null and not
    // as an empty text.
    row("ext api_path null", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral(R"(--ext={"api_path":null})")},
        "--ext: \"api_path\" must be a string (in double quotes), not null");
    // An object is repeated in compact form, {"a":1}. The row also covers --ext on the history
    // command, so the check is not tied to call.
    row("ext api_method as an object",
        {QStringLiteral("history"), QStringLiteral("get"), QStringLiteral("--ext"), QStringLiteral(R"({"api_method":{"a":1}})")},
        "--ext: \"api_method\" must be a string (in double quotes), not {\"a\":1}");
    // The text "true" is not the JSON value true. The quotes in the message make the difference
    // visible.
    row("ext use_http as text",
        {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--ext"), QStringLiteral(R"({"use_http":"true"})")},
        "--ext: \"use_http\" must be true or false, not \"true\"");
    // 1 is not accepted in place of true either.
    row("ext enable_v5 as a number",
        {QStringLiteral("instruction"), QStringLiteral("list"), QStringLiteral("--ext"), QStringLiteral(R"({"enable_v5":1})")},
        "--ext: \"enable_v5\" must be true or false, not 1");
    row("endpoint-dir missing",
        {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--endpoint-dir"), QStringLiteral("/nonexistent/x")},
        "--endpoint-dir needs an existing folder, not '/nonexistent/x'");
    // The two literals join into one argument. The program's own path is sure to exist, as
    // initTestCase() has checked, and is no folder, so this row tests the kind of the entry and
    // not whether it exists.
    row("endpoint-dir a file", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--endpoint-dir=" TOVI_CLI_PATH)},
        "--endpoint-dir needs an existing folder");
    row("endpoint-dir without value", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--endpoint-dir")},
        "option '--endpoint-dir' needs a value");
    row("verbose with value", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--verbose=1")}, "takes no value");
    row("value from a missing file", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("question=@/nonexistent/q.txt")},
        "question: cannot read '/nonexistent/q.txt'");
    // The root folder exists, so this fails on reading and not because the name is missing. The
    // message is given only up to the point where a path and a system text may follow.
    row("value from a folder", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("question=@/")}, "question: cannot read");
    // /dev/zero never reaches an end, so the program has to count while it reads. A size asked for
    // beforehand, or waiting for the end of the file, would not stop it.
    row("value from a device without end", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("question=@/dev/zero")},
        "question: '/dev/zero' holds more than 100 MB");
    row("value @ without a name", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("question=@")},
        "question: '@' needs a file name");
    // The first "@-" uses up standard input, so the error names the second key, b. Without it, b
    // would be sent empty.
    row("standard input twice", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("a=@-"), QStringLiteral("b=@-")},
        "b: standard input can be read only once");
    row("ext from a missing file",
        {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--ext"), QStringLiteral("@/nonexistent/e")},
        "--ext: cannot read '/nonexistent/e'");
    // The content is repeated in the message from its start. The expected part stops after '[1]
    // without a closing quote, so it does not fix what follows.
    row("ext from a file that is no object", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--ext=@%FILES%/list.json")},
        "--ext must be a JSON object, not '[1]");
    // The file is just within the limit for one value, so reading it succeeds. The action, the key
    // and the rest of the request then push the whole over the limit for a message, which is a
    // separate check with its own text.
    row("request larger than a message", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("question=@%FILES%/100MiB.txt")},
        "the request would take");
#ifndef Q_OS_WIN // FIFOs are POSIX only
    // Nobody writes to the FIFO: reading it gives up at the time limit instead of waiting for good.
    row("value from a FIFO nobody writes to",
        {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout"), QStringLiteral("1"),
         QStringLiteral("question=@%FILES%/silent.fifo")},
        "question: '%FILES%/silent.fifo' gave no end of its content within 1 s (--timeout)");
#endif
    // The file can be read, so the error comes from decoding. Refusing it keeps replacement
    // characters from being sent in place of the text.
    row("value that is no UTF-8", {QStringLiteral("history"), QStringLiteral("get"), QStringLiteral("data=@%FILES%/latin1.txt")},
        "data: '%FILES%/latin1.txt' is not UTF-8 text");
}

void ToviCliTest::usageErrorsExitTwoBeforeSending()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // The temporary folder has a new name in each run, so rows carry a placeholder.
    // "question=@%FILES%/silent.fifo" becomes the path of the file made in initTestCase(), and the
    // message gets the same change because it repeats that path.
    arguments.replaceInStrings(QStringLiteral("%FILES%"), m_files.path());
    message.replace(QStringLiteral("%FILES%"), m_files.path());

    // A server that would see any attempt to send.
    FakeEndpoint endpoint(FakeEndpoint::Hang);
    // With a server ready to accept, exit code 2 cannot be the result of a failed connection, and
    // the count of 0 at the end means that no attempt was made.
    QVERIFY2(endpoint.listen(socketPath()), qPrintable(endpoint.errorString()));

    const CliRun result = run(arguments);
    // The order matters: an exit code says something only once the process has ended, and ended
    // normally. A crash or a run that hangs is reported as such and not as a wrong number.
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 2);
    const QString err = QString::fromUtf8(result.err);
    QVERIFY2(err.contains(message), qPrintable(err));
    // Besides its own text, each usage error has to point to the help.
    QVERIFY2(err.contains(QLatin1String("--help")), qPrintable(err));
    // Errors go to standard error alone, so a script that reads the output never takes one for a
    // result.
    QVERIFY(result.out.isEmpty());
    QCOMPARE(endpoint.connectionCount(), 0);
}

void ToviCliTest::helpOnEveryLevel_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");

    QTest::addRow("top") << QStringList{QStringLiteral("--help")} << QStringLiteral("Usage: tovi-cli COMMAND");
    QTest::addRow("top short") << QStringList{QStringLiteral("-h")} << QStringLiteral("Usage: tovi-cli COMMAND");
    // An option before --help does not turn the call into the usage error "no command given".
    QTest::addRow("top after an option") << QStringList{QStringLiteral("--json"), QStringLiteral("--help")}
                                         << QStringLiteral("Usage: tovi-cli COMMAND");
    // The 3 belongs to --timeout, so chat is the command, and its own help is wanted here, not the
    // general one.
    QTest::addRow("command after an option") << QStringList{QStringLiteral("--timeout"), QStringLiteral("3"), QStringLiteral("chat"),
                                                            QStringLiteral("-h")}
                                             << QStringLiteral("Usage: tovi-cli chat");
    QTest::addRow("call") << QStringList{QStringLiteral("call"), QStringLiteral("--help")} << QStringLiteral("Usage: tovi-cli call ACTION");
    // 'oops' is no KEY=VALUE and would normally end with exit code 2. A request for help wins even
    // when it comes after the mistake.
    QTest::addRow("call after bad input") << QStringList{QStringLiteral("call"), QStringLiteral("x"), QStringLiteral("oops"),
                                                         QStringLiteral("-h")}
                                          << QStringLiteral("Usage: tovi-cli call ACTION");
    QTest::addRow("chat") << QStringList{QStringLiteral("chat"), QStringLiteral("--help")} << QStringLiteral("Usage: tovi-cli chat");
    QTest::addRow("history") << QStringList{QStringLiteral("history"), QStringLiteral("--help")}
                             << QStringLiteral("Usage: tovi-cli history");
    // Help is kept per command, not per operation: with "get" in between, the text is still the
    // one for history.
    QTest::addRow("history get") << QStringList{QStringLiteral("history"), QStringLiteral("get"), QStringLiteral("--help")}
                                 << QStringLiteral("Usage: tovi-cli history");
    // Here the expected text is a slot name and not the usage line, so the row fails if the help
    // for instruction stops naming its operations.
    QTest::addRow("instruction") << QStringList{QStringLiteral("instruction"), QStringLiteral("--help")}
                                 << QStringLiteral("instructionCategory");
    QTest::addRow("config") << QStringList{QStringLiteral("config"), QStringLiteral("--help")} << QStringLiteral("Usage: tovi-cli config");
    QTest::addRow("error-message") << QStringList{QStringLiteral("error-message"), QStringLiteral("--help")}
                                   << QStringLiteral("Usage: tovi-cli error-message");
    QTest::addRow("help") << QStringList{QStringLiteral("help")} << QStringLiteral("Usage: tovi-cli COMMAND");
    QTest::addRow("help call") << QStringList{QStringLiteral("help"), QStringLiteral("call")}
                               << QStringLiteral("Usage: tovi-cli call ACTION");
    QTest::addRow("help instruction") << QStringList{QStringLiteral("help"), QStringLiteral("instruction")}
                                      << QStringLiteral("instructionCategory");
    QTest::addRow("help describe") << QStringList{QStringLiteral("help"), QStringLiteral("describe")}
                                   << QStringLiteral("Usage: tovi-cli describe OPERATION");
    // -v stands before the command and must not add anything to standard error, which the test
    // wants empty.
    QTest::addRow("help list, verbose") << QStringList{QStringLiteral("-v"), QStringLiteral("help"), QStringLiteral("list")}
                                        << QStringLiteral("Usage: tovi-cli list");
    // "help" has no page of its own; asking for it leads to the general text.
    QTest::addRow("help help") << QStringList{QStringLiteral("help"), QStringLiteral("help")} << QStringLiteral("Usage: tovi-cli COMMAND");
    QTest::addRow("list --help") << QStringList{QStringLiteral("list"), QStringLiteral("--help")} << QStringLiteral("Usage: tovi-cli list");
}

void ToviCliTest::helpOnEveryLevel()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);

    const CliRun result = run(arguments);
    QVERIFY(result.finished);
    // Help that was asked for is a success, printed on standard output with nothing on standard
    // error. This is the opposite of a usage error, which has code 2 and an empty output.
    QCOMPARE(result.exitCode, 0);
    const QString out = QString::fromUtf8(result.out);
    QVERIFY2(out.contains(usage), qPrintable(out));
    QVERIFY2(result.err.isEmpty(), result.err.constData());
}

void ToviCliTest::helpNamesEveryExitCode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addRow("top") << QStringList{QStringLiteral("--help")};
    QTest::addRow("call") << QStringList{QStringLiteral("help"), QStringLiteral("call")};
    QTest::addRow("chat") << QStringList{QStringLiteral("chat"), QStringLiteral("-h")};
}

void ToviCliTest::helpNamesEveryExitCode()
{
    QFETCH(QStringList, arguments);
    const CliRun result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    const QString out = QString::fromUtf8(result.out);
    // The spaces around each number are part of the comparison. They tie it to its column in the
    // table, so that a 0 elsewhere in the text is not enough. On failure the missing entry itself
    // is printed.
    for (const char *code : {"  0  ", "  1  the service answered with an error", "  2  usage error", "  3  --timeout",
                             "  4  the server could not be reached (FailedOnIpcUnconnected)",
                             "  5  the connection broke before the final result (FailedOnIpcDisconnected)"})
        QVERIFY2(out.contains(QLatin1String(code)), code);
}

void ToviCliTest::listNamesEveryOperation()
{
    // A server that would see any attempt to send.
    FakeEndpoint endpoint(FakeEndpoint::Hang);
    // The list comes from what the program knows, so it has to work without any contact with a
    // server; the connection count below confirms it.
    QVERIFY2(endpoint.listen(socketPath()), qPrintable(endpoint.errorString()));
    const CliRun result = run({QStringLiteral("list")});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    QCOMPARE(endpoint.connectionCount(), 0);
    const QString out = QString::fromUtf8(result.out);

    // The headings serve as cut marks: each part of the output runs from one heading to the next,
    // so a name is looked for under its own channel only. A missing heading gives -1, which breaks
    // the rising order checked next.
    const int session = out.indexOf(QLatin1String("session channel"));
    const int history = out.indexOf(QLatin1String("message-history channel"));
    const int instruction = out.indexOf(QLatin1String("instruction-centre channel"));
    QVERIFY2(out.startsWith(QLatin1String("The library's channels")) && out.indexOf(QLatin1String("request channel")) < session &&
                 session < history && history < instruction,
             qPrintable(out));
    // The session channel's actions, as the library has them, in its order.
    const QString sessionPart = out.mid(session, history - session);
    // Each search starts at the previous hit and must land beyond it, so the actions have to
    // appear in the library's order. A missing action gives -1 and fails the same check. The \b on
    // both sides keeps a name from matching inside a longer one, since an underscore counts as
    // part of a word.
    int at = 0;
    for (const char *action : tovi::sessionActions) {
        const int found = sessionPart.indexOf(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(action))), at);
        QVERIFY2(found > at, action);
        at = found;
    }
    // The request actions the reference server has a handler for.
    const QString requestPart = out.left(session);
    for (const char *action : {"get_chat_session", "send_completion_msg", "close_session", "get_sess_msg_history", "instruction_apply"})
        QVERIFY2(requestPart.contains(QLatin1String(action)), action);
    // This action belongs to the session channel and has no request handler on the server, so it
    // may stand in the session part but not here.
    QVERIFY2(!requestPart.contains(QLatin1String("chat_msg_comment")), qPrintable(requestPart));
    // Slot, action and command of every message-history and instruction-centre slot.
    const QString historyPart = out.mid(history, instruction - history);
    // " +" allows any number of spaces, so the columns may grow wider without breaking the test,
    // while slot, action and command must still stand next to each other in this order.
    for (const char *slot :
         {"createMsgHistory +create_msg_history +tovi-cli history create", "getSessMsgHistory +get_sess_msg_history +tovi-cli history get",
          "deleteMsgHistory +delete_msg_history +tovi-cli history delete"})
        QVERIFY2(historyPart.contains(QRegularExpression(QLatin1String(slot))), slot);
    // The last part has no heading after it and runs to the end. The entry for manager-update
    // shows the three spellings of one operation: capitals in the slot, underscores in the action
    // and a hyphen in the command.
    const QString instructionPart = out.mid(instruction);
    for (const char *slot : {"instructionCreate +instruction_create", "instructionEdit +instruction_edit",
                             "instructionDelete +instruction_delete", "instructionDetails +instruction_details",
                             "instructionManagerUpdate +instruction_manager_update +tovi-cli instruction manager-update",
                             "instructionManagerList +instruction_manager_list", "instructionComposition +instruction_composition",
                             "instructionList +instruction_list +tovi-cli instruction list", "instructionOperation +instruction_operation",
                             "instructionCategory +instruction_category", "instructionApply +instruction_apply"})
        QVERIFY2(instructionPart.contains(QRegularExpression(QLatin1String(slot))), slot);
}

void ToviCliTest::describeSaysChannelAndArguments_data()
{
    QTest::addColumn<QString>("operation");
    // Every text in "says" must appear and none in "doesNotSay" may. The second list catches a
    // paragraph for a channel that does not take the operation.
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QStringList>("doesNotSay");

    // Ends with a space so that rows can add the action's name. Used alone in the list of unwanted
    // texts, it rules out the paragraph for the request channel whatever name follows.
    const QString request = QStringLiteral("request channel: tovi-cli call ");
    const QString session = QStringLiteral("session channel: a session action");
    // The general description of where a question is read from. Operations with arguments of their
    // own must not show it; chat_msg_comment, which has no handler, must.
    const QString plain = QStringLiteral("reads: the question in \"question\", \"text\", \"prompt\", \"content\" or \"query\"");
    QTest::addRow("chat request") << QStringLiteral("send_completion_msg")
                                  << QStringList{request + QStringLiteral("send_completion_msg"), session,
                                                 QStringLiteral("tovi-cli chat sends it"),
                                                 QStringLiteral("\"data\".\"content\" (the question)")}
                                  << QStringList{plain};
    QTest::addRow("session action without a server handler")
        << QStringLiteral("chat_msg_comment") << QStringList{request + QStringLiteral("chat_msg_comment"), session, plain}
        << QStringList{QStringLiteral("tovi-cli chat")};
    // An action name is looked up in every channel, so this one gives three paragraphs: request,
    // session and message history.
    QTest::addRow("history action") << QStringLiteral("create_msg_history")
                                    << QStringList{request, session,
                                                   QStringLiteral(
                                                       "message-history channel: slot createMsgHistory, action create_msg_history; "
                                                       "tovi-cli history create"),
                                                   QStringLiteral("\"ref_history_create_failures\"")}
                                    << QStringList{plain};
    // A slot name belongs to one channel. The same operation under its slot name must therefore
    // not bring up the request and session paragraphs.
    QTest::addRow("history slot") << QStringLiteral("getSessMsgHistory")
                                  << QStringList{QStringLiteral(
                                                     "slot getSessMsgHistory, action get_sess_msg_history; tovi-cli history get"),
                                                 QStringLiteral("\"chat_sess_id\" or \"session_id\"")}
                                  << QStringList{request, session};
    QTest::addRow("instruction slot") << QStringLiteral("instructionList")
                                      << QStringList{QStringLiteral(
                                                         "instruction-centre channel: slot instructionList, action instruction_list"),
                                                     QStringLiteral("\"page_size\"")}
                                      << QStringList{request};
    // An instruction action can be sent as a request but is no session action, so the session
    // paragraph must be missing.
    QTest::addRow("instruction action") << QStringLiteral("instruction_apply")
                                        << QStringList{request + QStringLiteral("instruction_apply"), QStringLiteral("\"inputs\"")}
                                        << QStringList{session};
}

void ToviCliTest::describeSaysChannelAndArguments()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, says);
    QFETCH(QStringList, doesNotSay);

    const CliRun result = run({QStringLiteral("describe"), operation});
    QCOMPARE(result.exitCode, 0);
    // One paragraph per channel, wrapped for a terminal: compare the text as one line.
    const QString out = QString::fromUtf8(result.out).simplified();
    // The space after the name makes sure that the whole name was printed, not a longer one that
    // begins with it.
    QVERIFY2(out.startsWith(operation + QLatin1Char(' ')), qPrintable(out));
    for (const QString &text : qAsConst(says))
        QVERIFY2(out.contains(text), qPrintable(text + QStringLiteral("\n in \n") + out));
    for (const QString &text : qAsConst(doesNotSay))
        QVERIFY2(!out.contains(text), qPrintable(text));
    // The width is checked on the output as it was printed, because the copy above has lost its
    // line breaks. 80 characters are still allowed.
    for (const QString &line : QString::fromUtf8(result.out).split(QLatin1Char('\n')))
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

void ToviCliTest::listAndDescribeGiveJsonLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("lineCount");
    // Lines that must be among them, member by member ("server_reads" apart).
    QTest::addColumn<QList<QJsonObject>>("expected");

    // A null command leaves the member out altogether. Since whole objects are compared later,
    // such a row also demands that the program prints no "command" for an operation that has none.
    const auto op = [](const char *channel, const char *name, const char *action, const char *command) {
        QJsonObject o{{QStringLiteral("channel"), QLatin1String(channel)},
                      {QStringLiteral("name"), QLatin1String(name)},
                      {QStringLiteral("action"), QLatin1String(action)}};
        if (command)
            o.insert(QStringLiteral("command"), QLatin1String(command));
        return o;
    };
    // 17 request actions with a server handler, the 19 session actions, 3 history and 11
    // instruction-centre slots.
    QTest::addRow("list") << QStringList{QStringLiteral("list"), QStringLiteral("--json")} << 50
                          << QList<QJsonObject>{op("request", "close_session", "close_session", "tovi-cli call close_session"),
                                                op("session", "stop_completion_msg", "stop_completion_msg", nullptr),
                                                op("session", "get_chat_session", "get_chat_session", "tovi-cli chat"),
                                                op("message-history", "getSessMsgHistory", "get_sess_msg_history", "tovi-cli history get"),
                                                op("instruction-centre", "instructionManagerUpdate", "instruction_manager_update",
                                                   "tovi-cli instruction manager-update")};
    // One line per channel: the action is both a request and a session action, so two are
    // expected. They differ in the command, "call" with the action's name for the one and "chat"
    // for the other. --json stands before the command here and after it in the next rows.
    QTest::addRow("describe a chat action")
        << QStringList{QStringLiteral("--json"), QStringLiteral("describe"), QStringLiteral("send_completion_msg")} << 2
        << QList<QJsonObject>{op("request", "send_completion_msg", "send_completion_msg", "tovi-cli call send_completion_msg"),
                              op("session", "send_completion_msg", "send_completion_msg", "tovi-cli chat")};
    QTest::addRow("describe a session action without a server handler")
        << QStringList{QStringLiteral("describe"), QStringLiteral("chat_msg_comment"), QStringLiteral("--json")} << 2
        << QList<QJsonObject>{op("request", "chat_msg_comment", "chat_msg_comment", "tovi-cli call chat_msg_comment"),
                              op("session", "chat_msg_comment", "chat_msg_comment", nullptr)};
    // A slot name gives a single line, as it exists in one channel only.
    QTest::addRow("describe a slot")
        << QStringList{QStringLiteral("describe"), QStringLiteral("getSessMsgHistory"), QStringLiteral("--json")} << 1
        << QList<QJsonObject>{op("message-history", "getSessMsgHistory", "get_sess_msg_history", "tovi-cli history get")};
}

void ToviCliTest::listAndDescribeGiveJsonLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, lineCount);
    QFETCH(QList<QJsonObject>, expected);

    const CliRun result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    const QList<QJsonObject> lines = jsonLines(result.out);
    QCOMPARE(lines.size(), lineCount);
    // As many line breaks as objects: each object sits on a line of its own, the last line is
    // ended too, and there are no blank lines. Indented JSON would give a higher count.
    QCOMPARE(result.out.count('\n'), lineCount);
    // The text of "server_reads" is prose that may be reworded, so the test only asks that it is
    // there and not empty, and leaves it out of the comparison below.
    for (const QJsonObject &line : lines)
        QVERIFY2(!line.value(QStringLiteral("server_reads")).toString().isEmpty(), QJsonDocument(line).toJson().constData());
    for (const QJsonObject &wanted : expected) {
        bool found = false;
        // The loop variable is a copy on purpose, because the member is removed from it while the
        // list stays as it is for the next wanted object.
        for (QJsonObject line : lines) {
            line.remove(QStringLiteral("server_reads"));
            // Equal means the same members with the same values, so an unexpected extra member in
            // the output fails as well. The order of the lines does not matter.
            found = found || line == wanted;
        }
        QVERIFY2(found, QJsonDocument(wanted).toJson(QJsonDocument::Compact).constData());
    }
}

// The README's list of commands and the help's say the same: every command with the same
// arguments, none missing on either side.
void ToviCliTest::helpShowsTheReadmesCommands()
{
    // The path is relative to this source file, so the test reads the README of the source tree
    // wherever the build folder is.
    QFile readme(QFINDTESTDATA("../../README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // The line breaks around the heading make it match as a full line and not as a mention within
    // a sentence.
    const int section = text.indexOf(QLatin1String("\n## tovi-cli\n"));
    QVERIFY(section > 0);
    // "    tovi-cli call ACTION [KEY=VALUE ...] [--ext JSON]   one request ..." up to the first blank line.
    QStringList fromReadme;
    // The command ends at the first run of two or more spaces that is followed by text; single
    // spaces stay part of it. "    tovi-cli call ACTION [KEY=VALUE ...]   one request" gives "call
    // ACTION [KEY=VALUE ...]". A line without a description matches too and is taken whole.
    const QRegularExpression readmeLine(QStringLiteral("^    tovi-cli (\\S.*?)(?:  +\\S.*)?$"));
    bool inBlock = false;
    for (const QString &line : text.mid(section).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = readmeLine.match(line);
        if (match.hasMatch()) {
            fromReadme.append(match.captured(1).trimmed());
            inBlock = true;
        } else if (inBlock) {
            // Lines before the first command are skipped, but the first other line after it ends
            // the block. Examples further down in the section look the same and would otherwise be
            // counted as commands.
            break;
        }
    }
    // Guards the comparison at the end: if the pattern found nothing on either side, two empty
    // lists would be equal. A new command needs this number raised.
    QCOMPARE(fromReadme.size(), 10);

    const CliRun result = run({QStringLiteral("--help")});
    QCOMPARE(result.exitCode, 0);
    const QString help = QString::fromUtf8(result.out);
    const int from = help.indexOf(QLatin1String("\nCommands:\n"));
    // The search starts behind the line break that opens the match, so the end is the first blank
    // line after the heading.
    const int to = help.indexOf(QLatin1String("\n\n"), from + 1);
    QVERIFY(from > 0 && to > from);
    QStringList fromHelp;
    // The same split as for the README, but with an indent of exactly two spaces and no program
    // name. The heading is not indented and continuation lines are indented further, so neither
    // matches; they are passed over and do not end the block.
    const QRegularExpression helpLine(QStringLiteral("^  (\\S.*?)(?:  +\\S.*)?$"));
    for (const QString &line : help.mid(from, to - from).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = helpLine.match(line);
        if (match.hasMatch())
            fromHelp.append(match.captured(1).trimmed());
    }
    // Compares the order too, so a command added to one side has to go to the same place on the
    // other.
    QCOMPARE(fromHelp, fromReadme);
}

void ToviCliTest::ownWordsFollowTheLocale_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("chinese");

    QTest::addRow("usage error") << QStringList{QStringLiteral("frobnicate")} << 2 << QStringLiteral("\u672a\u77e5\u7684\u547d\u4ee4");
    QTest::addRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("\u7528\u6cd5");
    // The server listens but never answers, so the run ends at the time limit with code 3. 0.2
    // seconds keep the two runs of this row short and show that fractions are accepted.
    QTest::addRow("no server") << QStringList{QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout"),
                                              QStringLiteral("0.2")}
                               << 3 << QStringLiteral("\u79d2\u5185");
    QTest::addRow("list") << QStringList{QStringLiteral("list")} << 0 << QStringLiteral("\u4f1a\u8bdd\u901a\u9053");
    QTest::addRow("trace") << QStringList{QStringLiteral("trace")} << 2 << QStringLiteral("\u8ddf\u8e2a\u6587\u4ef6");
}

void ToviCliTest::ownWordsFollowTheLocale()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, chinese);
#ifdef Q_OS_WIN
    QSKIP("POSIX only: the locale is chosen through LC_ALL and LANGUAGE; on Windows it is the user's display language");
#endif

    // A server that never answers, for the deadline's message.
    FakeEndpoint endpoint(FakeEndpoint::Hang);
    QVERIFY2(endpoint.listen(socketPath()), qPrintable(endpoint.errorString()));
    // The same arguments run twice, first without any locale set by the test and then with the
    // Chinese one. The exit codes must agree, as scripts rely on them whatever the language.
    const CliRun english = run(arguments);
    const CliRun result =
        run(arguments, {{QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.UTF-8")}, {QStringLiteral("LANGUAGE"), QStringLiteral("zh_CN")}});
    QVERIFY(result.finished && english.finished);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(english.exitCode, exitCode);
    // Help and lists go to standard output, errors to standard error. Joining the two lets one
    // check serve all rows.
    const QString text = QString::fromUtf8(result.out + result.err);
    QVERIFY2(text.contains(chinese), qPrintable(text));
    // The English run must lack the Chinese text; otherwise the test would pass for a program that
    // ignores the locale.
    QVERIFY2(!QString::fromUtf8(english.out + english.err).contains(chinese), english.err.constData());
}

void ToviCliTest::errorMessagePrintsTheLibrarysText_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("kind");

    // A code may be one the library maps to another, one it knows directly, or no number at all.
    // 51006 appears with the kinds 0, 1 and 2 because its text depends on the kind.
    QTest::addRow("mapped code") << QStringLiteral("400426004") << 0;
    QTest::addRow("plain code") << QStringLiteral("50016") << 0;
    QTest::addRow("kind document") << QStringLiteral("51006") << 1;
    QTest::addRow("kind data set") << QStringLiteral("51006") << 2;
    QTest::addRow("kind question") << QStringLiteral("51006") << 0;
    QTest::addRow("letters") << QStringLiteral("abc") << 0;
    // The code has to come through the command line and back out in the output unharmed, which
    // plain digits would not show.
    QTest::addRow("non-ASCII") << QStringLiteral("\u9519\u8bef") << 0;
}

void ToviCliTest::errorMessagePrintsTheLibrarysText()
{
    QFETCH(QString, code);
    QFETCH(int, kind);

    const CliRun result = run({QStringLiteral("error-message"), code, QStringLiteral("--kind"), QString::number(kind)});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // This process has no catalogue installed either, so both speak the English source texts.
    QString expected;
    // The library writes its text into the second argument. Calling it in this process gives the
    // expected text without copying it here, so this test checks what the program passes on, not
    // the wording.
    GetErrorMessage(code, expected, kind);
    QCOMPARE(QString::fromUtf8(result.out), expected + QLatin1Char('\n'));
    // Makes sure that the expected text is worth comparing: the library repeats the code it was
    // given, even when that is no number.
    QVERIFY(expected.contains(code));
}

void ToviCliTest::errorMessageJson()
{
    // Options before the command belong to it.
    const CliRun result = run({QStringLiteral("--json"), QStringLiteral("error-message"), QStringLiteral("50016")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QJsonObject object = QJsonDocument::fromJson(result.out).object();
    QString expected;
    // --kind was not given on the command line, so the text must be the one the library has for
    // kind 0.
    GetErrorMessage(QStringLiteral("50016"), expected, 0);
    // The code is a text in the JSON object, as it may be something other than a number; the kind
    // is a number.
    QCOMPARE(object.value(QStringLiteral("code")).toString(), QStringLiteral("50016"));
    QCOMPARE(object.value(QStringLiteral("kind")).toInt(), 0);
    QCOMPARE(object.value(QStringLiteral("message")).toString(), expected);
}

void ToviCliTest::errorMessageTexts_data()
{
    // The texts are written out here, unlike in errorMessagePrintsTheLibrarysText(), where both
    // sides come from the library and a change in its wording would go unnoticed.
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");

    QTest::addRow("50016") << QStringLiteral("50016") << 0 << QStringLiteral("Please upload documents within 500 pages(50016)");
    // The sentence is that of 50016, but the brackets hold the code as it was given, 400426004, so
    // that a user reports the one that was really received.
    QTest::addRow("mapped to 50016") << QStringLiteral("400426004") << 0
                                     << QStringLiteral("Please upload documents within 500 pages(400426004)");
    QTest::addRow("document") << QStringLiteral("51006") << 1
                              << QStringLiteral(
                                     "I am still studying and cannot analyze this document for the time being, please try to adjust "
                                     "the content or using a different document(51006)");
    QTest::addRow("data set") << QStringLiteral("51006") << 2
                              << QStringLiteral(
                                     "I am still studying and cannot analyze this data for the time being, please try to using a "
                                     "different dataset(51006)");
    // Something that is no number gets the general sentence and is not a usage error.
    QTest::addRow("letters") << QStringLiteral("abc") << 0
                             << QStringLiteral(
                                    "The service is experiencing issues, please try again later or contact customer service(abc)");
}

void ToviCliTest::errorMessageTexts()
{
    QFETCH(QString, code);
    QFETCH(int, kind);
    QFETCH(QString, text);

    // Uses the form --kind=N, while the test against the library passes the number as a separate
    // argument; both forms are covered this way.
    const CliRun result = run({QStringLiteral("error-message"), code, QStringLiteral("--kind=%1").arg(kind)});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(QString::fromUtf8(result.out), text + QLatin1Char('\n'));
    // The library's own warning about an unreadable code stays out of a person's way.
    QVERIFY2(result.err.isEmpty(), result.err.constData());
}

void ToviCliTest::errorMessageFollowsTheLocale()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX only: the locale is chosen through LC_ALL and LANGUAGE; on Windows it is the user's display language");
#endif
    // The English run is the reference. The Chinese text itself is not fixed here; it only has to
    // differ from this one.
    const CliRun english = run({QStringLiteral("error-message"), QStringLiteral("50016")});
    const CliRun chinese =
        run({QStringLiteral("error-message"), QStringLiteral("50016")},
            {{QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.UTF-8")}, {QStringLiteral("LANGUAGE"), QStringLiteral("zh_CN")}});
    QVERIFY(english.finished && chinese.finished);
    QCOMPARE(chinese.exitCode, 0);
    const QString text = QString::fromUtf8(chinese.out);
    // Translated or not, the message must close with the code in brackets and a line break.
    QVERIFY2(text.endsWith(QLatin1String("(50016)\n")), qPrintable(text));
    QVERIFY2(text != QString::fromUtf8(english.out), qPrintable(text));
    QVERIFY2(chinese.err.isEmpty(), chinese.err.constData());
}

void ToviCliTest::configPrintsAJsonObject_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addRow("common") << QStringList{QStringLiteral("config"), QStringLiteral("common")};
    // No server or description file is set up for these rows; the program must still print an
    // object and succeed.
    QTest::addRow("entry") << QStringList{QStringLiteral("config"), QStringLiteral("entry"), QStringLiteral("component=writer")};
    QTest::addRow("scene json") << QStringList{QStringLiteral("config"), QStringLiteral("scene"), QStringLiteral("--json")};
}

void ToviCliTest::configPrintsAJsonObject()
{
    QFETCH(QStringList, arguments);

    const CliRun result = run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.out, &error);
    // Both conditions are needed: empty output is a parse error, while an array would parse and
    // still be wrong. The raw output is shown on failure.
    QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), result.out.constData());
    // The number of lines is promised only with --json, where the object takes one line. Without
    // it the layout is free.
    if (arguments.contains(QLatin1String("--json")))
        QCOMPARE(result.out.count('\n'), 1);
}

void ToviCliTest::configFromTheHostsDescriptionFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("config");

    // Shared by two rows: naming the application with --app and naming it as component=quor must
    // lead to the same entry.
    const QByteArray entry = R"({"entry_enabled": true, "entry_title": "Ask the assistant", "entry_order": 2})";
    QTest::addRow("common of the application") << QStringList{QStringLiteral("common"), QStringLiteral("--app"), QStringLiteral("quor")}
                                               << QByteArray(R"({"max_input_chars": 4000, "features": ["chat", "scene"], "beta": false})");
    QTest::addRow("entry of the application") << QStringList{QStringLiteral("entry"), QStringLiteral("--app=quor")} << entry;
    QTest::addRow("entry of a component") << QStringList{QStringLiteral("entry"), QStringLiteral("component=quor")} << entry;
    // The pairs given on the command line pick the scene, and the expected answer has them again
    // under "base_info".
    QTest::addRow("scene") << QStringList{QStringLiteral("scene"), QStringLiteral("--app"), QStringLiteral("quor"),
                                          QStringLiteral("business_key=table_summary"), QStringLiteral("selection=range")}
                           << QByteArray(R"({"base_info": {"business_key": "table_summary", "selection": "range"},
                                             "prompt": "Summarise the selected cells"})");
    // A scene that the file does not describe gives an empty object with exit code 0, not an
    // error.
    QTest::addRow("unknown scene") << QStringList{QStringLiteral("scene"), QStringLiteral("--app"), QStringLiteral("quor"),
                                                  QStringLiteral("business_key=nothing")}
                                   << QByteArray("{}");
}

void ToviCliTest::configFromTheHostsDescriptionFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, config);

    const QString data = QStringLiteral(TOVI_TEST_SOURCE_DIR "/tests/config/data/");
    // The two variables point the program to the test's own files, so the result does not depend
    // on what is installed on the machine. The rows hold only what stands between "config" and
    // "--json".
    const CliRun result = run(QStringList{QStringLiteral("config")} + arguments + QStringList{QStringLiteral("--json")},
                              {{QStringLiteral("TOVI_RCSCOMB_FILE"), data + QStringLiteral("hostconfig.json")},
                               {QStringLiteral("LUMOCMC_FILE"), data + QStringLiteral("lumocmc.ini")}});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // Compared as parsed objects, so spaces, line breaks and the order of members do not matter.
    // That is why the expected text of a row may be laid out over two lines.
    QCOMPARE(QJsonDocument::fromJson(result.out).object(), QJsonDocument::fromJson(config).object());
    QVERIFY2(result.err.isEmpty(), result.err.constData());
}

// The class with Q_OBJECT is defined in a .cpp file, so the code that moc generates for it is
// included at the end, where the class is fully known. Without that include the program would not
// link.
TOVI_TEST_MAIN(ToviCliTest)
#include "toviclitest.moc"
