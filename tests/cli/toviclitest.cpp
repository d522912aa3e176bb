// tovi-cli as a process: its command line, its exit codes, its output, and how it copes with
// servers that do not behave.

#include "fakeendpoint.h"
#include "refserverprocess.h"
#include "tovitestmain.h"

#include <toviclient/toviclient.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString endpointName = QStringLiteral("_TOVI_SERVER_IPC_");

struct CliRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class ToviCliTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void usageErrorsExitTwoBeforeSending_data();
    void usageErrorsExitTwoBeforeSending();
    void helpOnEveryLevel_data();
    void helpOnEveryLevel();

    void noServerGivesTheLibrarysErrorAsJsonLine();
    void noServerWritesTheLocalisedMessage();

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

    void misbehavingServerEndsWithoutCrashOrHang_data();
    void misbehavingServerEndsWithoutCrashOrHang();
    void hangingServerEndsAtTimeout();

    void referenceServerAnswer();
    void referenceServerStreamAsJsonLines();
    void referenceServerStreamForPeople();
    void referenceServerFailures_data();
    void referenceServerFailures();
    void startsTheServerWhenNoneListens();
    void exampleRunsAgainstTheServer();
    void chatForPeople_data();
    void chatForPeople();
    void chatAsJsonLines();
    void chatFailures_data();
    void chatFailures();
    void historyRoundTrip();
    void progressIndicationOnATerminal_data();
    void progressIndicationOnATerminal();
    void instructionRoundTrip();

private:
    /// The environment that points tovi-cli at the reference server.
    QMap<QString, QString> serverEnvironment() const
    {
        return {{QStringLiteral("XDG_RUNTIME_DIR"), m_server.runtimeDir()}};
    }

    /// Runs tovi-cli with the test's endpoint folder, spinning the event loop meanwhile so that
    /// a fake server in this process can answer.
    CliRun run(const QStringList &arguments, const QMap<QString, QString> &environment = {}, int waitMs = 15000);
    QString socketPath() const { return m_runtimeDir.filePath(endpointName); }

    QTemporaryDir m_runtimeDir;
    RefServerProcess m_server;
};

void ToviCliTest::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY(m_runtimeDir.isValid());
    QVERIFY2(QFileInfo(QStringLiteral(TOVI_CLI_PATH)).isExecutable(), TOVI_CLI_PATH);
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
}

void ToviCliTest::init()
{
    QFile::remove(socketPath());
}

CliRun ToviCliTest::run(const QStringList &arguments, const QMap<QString, QString> &environment, int waitMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    // Nothing is started when no server listens: these runs are about tovi-cli itself.
    env.insert(QStringLiteral("TOVI_ASSISTANT_SERVER"), m_runtimeDir.filePath(QStringLiteral("no-such-server")));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());

    QProcess process;
    process.setProcessEnvironment(env);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral(TOVI_CLI_PATH), arguments);
    CliRun result;
    if (!process.waitForStarted(5000))
        return result;
    result.finished = finished.wait(waitMs) || !finished.isEmpty();
    if (!result.finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    result.status = process.exitStatus();
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

void ToviCliTest::usageErrorsExitTwoBeforeSending_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const auto row = [](const char *name, const QStringList &arguments, const char *message) {
        QTest::addRow("%s", name) << arguments << QString::fromUtf8(message);
    };
    row("nothing", {}, "no command given");
    row("unknown command", {QStringLiteral("frobnicate")}, "unknown command 'frobnicate'");
    row("call without action", {QStringLiteral("call")}, "missing ACTION");
    row("call pair without =", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("notapair")}, "'notapair' is not KEY=VALUE");
    row("call pair without key", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("=x")}, "'=x' is not KEY=VALUE");
    row("call action that is a pair", {QStringLiteral("call"), QStringLiteral("a=b")}, "the first argument is the ACTION");
    row("ext array", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--ext"), QStringLiteral("[1,2]")},
        "--ext must be a JSON object");
    row("ext string", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--ext=\"x\"")}, "--ext must be a JSON object");
    row("ext broken", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--ext"), QStringLiteral("{\"a\":")},
        "--ext is not valid JSON");
    row("ext without value", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--ext")}, "option '--ext' needs a value");
    row("ext as a pair", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("ext={}")}, "with --ext JSON");
    row("timeout zero", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout"), QStringLiteral("0")}, "--timeout needs");
    row("timeout text", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout=soon")}, "--timeout needs");
    row("timeout negative", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout"), QStringLiteral("-1")},
        "--timeout needs");
    row("unknown option", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--bogus")}, "unknown option '--bogus'");
    row("short option", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("-x")}, "unknown option '-x'");
    row("flag with value", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--json=yes")}, "takes no value");
    row("chat without text", {QStringLiteral("chat"), QStringLiteral("--v5")}, "missing TEXT");
    row("chat blank text", {QStringLiteral("chat"), QStringLiteral("  ")}, "missing TEXT");
    row("chat has no ext", {QStringLiteral("chat"), QStringLiteral("--ext"), QStringLiteral("{}"), QStringLiteral("hi")},
        "unknown option '--ext'");
    row("v5 outside chat", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--v5")}, "unknown option '--v5'");
    row("history without operation", {QStringLiteral("history")}, "missing operation");
    row("history unknown operation", {QStringLiteral("history"), QStringLiteral("rename")}, "unknown operation 'rename'");
    row("history slot name", {QStringLiteral("history"), QStringLiteral("getSessMsgHistory")}, "unknown operation 'getSessMsgHistory'");
    row("history bad pair", {QStringLiteral("history"), QStringLiteral("get"), QStringLiteral("sess")}, "'sess' is not KEY=VALUE");
    row("instruction without operation", {QStringLiteral("instruction")}, "missing OPERATION");
    row("instruction wrong case", {QStringLiteral("instruction"), QStringLiteral("instructionlist")}, "unknown operation 'instructionlist'");
    row("instruction bad ext", {QStringLiteral("instruction"), QStringLiteral("list"), QStringLiteral("--ext"), QStringLiteral("1")},
        "--ext must be a JSON object");
    row("config without operation", {QStringLiteral("config")}, "missing operation");
    row("config unknown operation", {QStringLiteral("config"), QStringLiteral("all")}, "unknown operation 'all'");
    row("config common with pairs", {QStringLiteral("config"), QStringLiteral("common"), QStringLiteral("a=b")}, "takes no KEY=VALUE");
    row("config scene bad pair", {QStringLiteral("config"), QStringLiteral("scene"), QStringLiteral("writer")}, "'writer' is not KEY=VALUE");
    row("error-message without code", {QStringLiteral("error-message")}, "missing CODE");
    row("error-message two codes", {QStringLiteral("error-message"), QStringLiteral("1"), QStringLiteral("2")}, "one CODE only");
    row("app without name", {QStringLiteral("config"), QStringLiteral("common"), QStringLiteral("--app=")}, "--app needs an application name");
    row("error-message bad kind", {QStringLiteral("error-message"), QStringLiteral("50016"), QStringLiteral("--kind"), QStringLiteral("x")},
        "--kind needs a whole number");
}

void ToviCliTest::usageErrorsExitTwoBeforeSending()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    // A server that would see any attempt to send.
    FakeEndpoint endpoint(FakeEndpoint::Hang);
    QVERIFY2(endpoint.listen(socketPath()), qPrintable(endpoint.errorString()));

    const CliRun result = run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 2);
    const QString err = QString::fromUtf8(result.err);
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY2(err.contains(QLatin1String("--help")), qPrintable(err));
    QVERIFY(result.out.isEmpty());
    QCOMPARE(endpoint.connectionCount(), 0);
}

void ToviCliTest::helpOnEveryLevel_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");

    QTest::addRow("top") << QStringList{QStringLiteral("--help")} << QStringLiteral("Usage: tovi-cli COMMAND");
    QTest::addRow("top short") << QStringList{QStringLiteral("-h")} << QStringLiteral("Usage: tovi-cli COMMAND");
    QTest::addRow("call") << QStringList{QStringLiteral("call"), QStringLiteral("--help")} << QStringLiteral("Usage: tovi-cli call ACTION");
    QTest::addRow("call after bad input") << QStringList{QStringLiteral("call"), QStringLiteral("x"), QStringLiteral("oops"), QStringLiteral("-h")}
                                          << QStringLiteral("Usage: tovi-cli call ACTION");
    QTest::addRow("chat") << QStringList{QStringLiteral("chat"), QStringLiteral("--help")} << QStringLiteral("Usage: tovi-cli chat");
    QTest::addRow("history") << QStringList{QStringLiteral("history"), QStringLiteral("--help")} << QStringLiteral("Usage: tovi-cli history");
    QTest::addRow("history get") << QStringList{QStringLiteral("history"), QStringLiteral("get"), QStringLiteral("--help")}
                                 << QStringLiteral("Usage: tovi-cli history");
    QTest::addRow("instruction") << QStringList{QStringLiteral("instruction"), QStringLiteral("--help")}
                                 << QStringLiteral("instructionCategory");
    QTest::addRow("config") << QStringList{QStringLiteral("config"), QStringLiteral("--help")} << QStringLiteral("Usage: tovi-cli config");
    QTest::addRow("error-message") << QStringList{QStringLiteral("error-message"), QStringLiteral("--help")}
                                   << QStringLiteral("Usage: tovi-cli error-message");
}

void ToviCliTest::helpOnEveryLevel()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);

    const CliRun result = run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QString out = QString::fromUtf8(result.out);
    QVERIFY2(out.contains(usage), qPrintable(out));
    QVERIFY2(result.err.isEmpty(), result.err.constData());
}

void ToviCliTest::noServerGivesTheLibrarysErrorAsJsonLine()
{
    const CliRun result = run({QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("k=v"), QStringLiteral("--json")});
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 1);

    const QList<QByteArray> lines = result.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(lines.first(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, lines.first().constData());
    const QJsonObject line = document.object();
    QCOMPARE(line.keys(), (QStringList{QStringLiteral("resultMap"), QStringLiteral("state"), QStringLiteral("taskId")}));
    QVERIFY(!line.value(QStringLiteral("taskId")).toString().isEmpty());
    QCOMPARE(line.value(QStringLiteral("state")).toInt(), int(tovi::StateIpcUnconnected));
    const QJsonObject map = line.value(QStringLiteral("resultMap")).toObject();
    QCOMPARE(map.value(QStringLiteral("error_code")).toString(), QStringLiteral("400"));
    QCOMPARE(map.value(QStringLiteral("error_message")).toString(), QStringLiteral("FailedOnIpcUnconnected"));
    QCOMPARE(map.value(QStringLiteral("msg_finished")).toString(), QStringLiteral("true"));
    QCOMPARE(map.value(QStringLiteral("taskId")).toString(), line.value(QStringLiteral("taskId")).toString());
}

void ToviCliTest::noServerWritesTheLocalisedMessage()
{
    const CliRun result = run({QStringLiteral("call"), QStringLiteral("ping")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.out.isEmpty(), result.out.constData());

    QString expected;
    GetErrorMessage(QStringLiteral("400"), expected, 0);
    const QString err = QString::fromUtf8(result.err);
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY2(err.startsWith(QLatin1String("tovi-cli: ") + expected), qPrintable(err));
    QVERIFY2(err.contains(QLatin1String("FailedOnIpcUnconnected")), qPrintable(err));
}

void ToviCliTest::errorMessagePrintsTheLibrarysText_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("kind");

    QTest::addRow("mapped code") << QStringLiteral("400426004") << 0;
    QTest::addRow("plain code") << QStringLiteral("50016") << 0;
    QTest::addRow("kind document") << QStringLiteral("51006") << 1;
    QTest::addRow("kind data set") << QStringLiteral("51006") << 2;
    QTest::addRow("kind question") << QStringLiteral("51006") << 0;
    QTest::addRow("letters") << QStringLiteral("abc") << 0;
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
    GetErrorMessage(code, expected, kind);
    QCOMPARE(QString::fromUtf8(result.out), expected + QLatin1Char('\n'));
    QVERIFY(expected.contains(code));
}

void ToviCliTest::errorMessageJson()
{
    const CliRun result = run({QStringLiteral("error-message"), QStringLiteral("50016"), QStringLiteral("--json")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QJsonObject object = QJsonDocument::fromJson(result.out).object();
    QString expected;
    GetErrorMessage(QStringLiteral("50016"), expected, 0);
    QCOMPARE(object.value(QStringLiteral("code")).toString(), QStringLiteral("50016"));
    QCOMPARE(object.value(QStringLiteral("kind")).toInt(), 0);
    QCOMPARE(object.value(QStringLiteral("message")).toString(), expected);
}

void ToviCliTest::errorMessageTexts_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");

    QTest::addRow("50016") << QStringLiteral("50016") << 0 << QStringLiteral("Please upload documents within 500 pages(50016)");
    QTest::addRow("mapped to 50016") << QStringLiteral("400426004") << 0 << QStringLiteral("Please upload documents within 500 pages(400426004)");
    QTest::addRow("document") << QStringLiteral("51006") << 1
                              << QStringLiteral("I am still studying and cannot analyze this document for the time being, please try to adjust "
                                                "the content or using a different document(51006)");
    QTest::addRow("data set") << QStringLiteral("51006") << 2
                              << QStringLiteral("I am still studying and cannot analyze this data for the time being, please try to using a "
                                                "different dataset(51006)");
    QTest::addRow("letters") << QStringLiteral("abc") << 0
                             << QStringLiteral("The service is experiencing issues, please try again later or contact customer service(abc)");
}

void ToviCliTest::errorMessageTexts()
{
    QFETCH(QString, code);
    QFETCH(int, kind);
    QFETCH(QString, text);

    const CliRun result = run({QStringLiteral("error-message"), code, QStringLiteral("--kind=%1").arg(kind)});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(QString::fromUtf8(result.out), text + QLatin1Char('\n'));
    // The library's own warning about an unreadable code stays out of a person's way.
    QVERIFY2(result.err.isEmpty(), result.err.constData());
}

void ToviCliTest::errorMessageFollowsTheLocale()
{
    const CliRun english = run({QStringLiteral("error-message"), QStringLiteral("50016")});
    const CliRun chinese = run({QStringLiteral("error-message"), QStringLiteral("50016")},
                               {{QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.UTF-8")}, {QStringLiteral("LANGUAGE"), QStringLiteral("zh_CN")}});
    QVERIFY(english.finished && chinese.finished);
    QCOMPARE(chinese.exitCode, 0);
    const QString text = QString::fromUtf8(chinese.out);
    QVERIFY2(text.endsWith(QLatin1String("(50016)\n")), qPrintable(text));
    QVERIFY2(text != QString::fromUtf8(english.out), qPrintable(text));
    QVERIFY2(chinese.err.isEmpty(), chinese.err.constData());
}

void ToviCliTest::configPrintsAJsonObject_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addRow("common") << QStringList{QStringLiteral("config"), QStringLiteral("common")};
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
    QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), result.out.constData());
    if (arguments.contains(QLatin1String("--json")))
        QCOMPARE(result.out.count('\n'), 1);
}

void ToviCliTest::configFromTheHostsDescriptionFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("config");

    const QByteArray entry = R"({"entry_enabled": true, "entry_title": "Ask the assistant", "entry_order": 2})";
    QTest::addRow("common of the application") << QStringList{QStringLiteral("common"), QStringLiteral("--app"), QStringLiteral("quor")}
                                               << QByteArray(R"({"max_input_chars": 4000, "features": ["chat", "scene"], "beta": false})");
    QTest::addRow("entry of the application") << QStringList{QStringLiteral("entry"), QStringLiteral("--app=quor")} << entry;
    QTest::addRow("entry of a component") << QStringList{QStringLiteral("entry"), QStringLiteral("component=quor")} << entry;
    QTest::addRow("scene") << QStringList{QStringLiteral("scene"), QStringLiteral("--app"), QStringLiteral("quor"),
                                          QStringLiteral("business_key=table_summary"), QStringLiteral("selection=range")}
                           << QByteArray(R"({"base_info": {"business_key": "table_summary", "selection": "range"},
                                             "prompt": "Summarise the selected cells"})");
    QTest::addRow("unknown scene") << QStringList{QStringLiteral("scene"), QStringLiteral("--app"), QStringLiteral("quor"),
                                                  QStringLiteral("business_key=nothing")}
                                   << QByteArray("{}");
}

void ToviCliTest::configFromTheHostsDescriptionFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, config);

    const QString data = QStringLiteral(TOVI_TEST_SOURCE_DIR "/tests/config/data/");
    const CliRun result = run(QStringList{QStringLiteral("config")} + arguments + QStringList{QStringLiteral("--json")},
                              {{QStringLiteral("TOVI_RCSCOMB_FILE"), data + QStringLiteral("hostconfig.json")},
                               {QStringLiteral("LUMOCMC_FILE"), data + QStringLiteral("lumocmc.ini")}});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(result.out).object(), QJsonDocument::fromJson(config).object());
    QVERIFY2(result.err.isEmpty(), result.err.constData());
}

void ToviCliTest::misbehavingServerEndsWithoutCrashOrHang_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QString>("output");
    QTest::addRow("drops, people") << int(FakeEndpoint::Drop) << QString();
    QTest::addRow("drops, json") << int(FakeEndpoint::Drop) << QStringLiteral("--json");
    QTest::addRow("nonsense, people") << int(FakeEndpoint::Nonsense) << QString();
    QTest::addRow("nonsense, json") << int(FakeEndpoint::Nonsense) << QStringLiteral("--json");
}

void ToviCliTest::misbehavingServerEndsWithoutCrashOrHang()
{
    QFETCH(int, behaviour);
    QFETCH(QString, output);

    FakeEndpoint endpoint{FakeEndpoint::Behaviour(behaviour)};
    QVERIFY2(endpoint.listen(socketPath()), qPrintable(endpoint.errorString()));

    QStringList arguments{QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout"), QStringLiteral("3")};
    if (!output.isEmpty())
        arguments.append(output);
    QElapsedTimer elapsed;
    elapsed.start();
    const CliRun result = run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);
    // The library's own error result (1), or the deadline (3); never more than the deadline.
    QVERIFY2(result.exitCode == 1 || result.exitCode == 3, qPrintable(QString::number(result.exitCode)));
    QVERIFY(elapsed.elapsed() < 10000);
    QVERIFY2(!result.err.isEmpty(), "the failure is explained on standard error");
    if (result.exitCode == 1 && !output.isEmpty()) {
        const QJsonObject line = QJsonDocument::fromJson(result.out.trimmed().split('\n').last()).object();
        QVERIFY(line.value(QStringLiteral("state")).toInt() != 0);
        QCOMPARE(line.value(QStringLiteral("resultMap")).toObject().value(QStringLiteral("msg_finished")).toString(), QStringLiteral("true"));
    }
}

void ToviCliTest::hangingServerEndsAtTimeout()
{
    FakeEndpoint endpoint(FakeEndpoint::Hang);
    QVERIFY2(endpoint.listen(socketPath()), qPrintable(endpoint.errorString()));

    QElapsedTimer elapsed;
    elapsed.start();
    const CliRun result = run({QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout"), QStringLiteral("0.5")});
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 3);
    QVERIFY(elapsed.elapsed() >= 500);
    QVERIFY2(result.err.contains("no final result within 0.5 s"), result.err.constData());
}

namespace {

QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return {};
        lines.append(document.object());
    }
    return lines;
}

QString resultValue(const QJsonObject &line, const char *key)
{
    return line.value(QStringLiteral("resultMap")).toObject().value(QLatin1String(key)).toString();
}

} // namespace

void ToviCliTest::referenceServerAnswer()
{
    const CliRun result = run({QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("question=hi"), QStringLiteral("--json")},
                              serverEnvironment());
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QList<QJsonObject> lines = jsonLines(result.out);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().value(QStringLiteral("state")).toInt(), 0);
    QCOMPARE(resultValue(lines.first(), "error_code"), QString());
    QCOMPARE(resultValue(lines.first(), "msg_finished"), QStringLiteral("true"));
    const QJsonObject data = QJsonDocument::fromJson(resultValue(lines.first(), "data").toUtf8()).object();
    QCOMPARE(data.value(QStringLiteral("action")).toString(), QStringLiteral("ping"));
    QVERIFY(data.value(QStringLiteral("text")).toString().startsWith(QLatin1String("Hello!")));
}

void ToviCliTest::referenceServerStreamAsJsonLines()
{
    const CliRun result = run({QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("ref_scenario=stream"), QStringLiteral("ref_count=4"),
                               QStringLiteral("--json")},
                              serverEnvironment());
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QList<QJsonObject> lines = jsonLines(result.out);
    QCOMPARE(lines.size(), 4);
    const QString taskId = lines.first().value(QStringLiteral("taskId")).toString();
    QVERIFY(!taskId.isEmpty());
    for (int i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines.at(i).value(QStringLiteral("taskId")).toString(), taskId);
        const QJsonObject data = QJsonDocument::fromJson(resultValue(lines.at(i), "data").toUtf8()).object();
        QCOMPARE(data.value(QStringLiteral("index")).toInt(), i);
        // Only the last piece ends the task.
        QCOMPARE(resultValue(lines.at(i), "msg_finished") == QLatin1String("true"), i == lines.size() - 1);
    }
}

void ToviCliTest::referenceServerStreamForPeople()
{
    const CliRun result = run({QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("ref_scenario=stream"), QStringLiteral("ref_count=3")},
                              serverEnvironment());
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // Standard output is no terminal here: the data of each piece, one per line, and no progress.
    const QList<QByteArray> lines = result.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.first().startsWith("{\"index\":0"), lines.first().constData());
    QVERIFY2(result.err.isEmpty(), result.err.constData());
}

void ToviCliTest::referenceServerFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("errorCode");

    QTest::addRow("service code") << QStringList{QStringLiteral("ref_scenario=service_code"), QStringLiteral("ref_code=50016")} << 1 << 0
                                  << QStringLiteral("50016");
    QTest::addRow("message failed") << QStringList{QStringLiteral("ref_scenario=msg_failed")} << 1 << 0 << QStringLiteral("500");
    QTest::addRow("server state") << QStringList{QStringLiteral("ref_scenario=state"), QStringLiteral("ref_state=4")} << 1 << 4
                                  << QStringLiteral("400");
    QTest::addRow("connection dropped") << QStringList{QStringLiteral("ref_scenario=drop")} << 1 << 2 << QStringLiteral("400");
    QTest::addRow("garbage frame") << QStringList{QStringLiteral("ref_scenario=garbage")} << 1 << 2 << QStringLiteral("400");
    QTest::addRow("oversized frame") << QStringList{QStringLiteral("ref_scenario=oversized")} << 1 << 2 << QStringLiteral("400");
    // The library drops an exception reply without a result: only the deadline ends the wait.
    QTest::addRow("exception reply") << QStringList{QStringLiteral("ref_scenario=exception")} << 3 << -1 << QString();
}

void ToviCliTest::referenceServerFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(int, state);
    QFETCH(QString, errorCode);

    const QStringList command = QStringList{QStringLiteral("call"), QStringLiteral("ping")} + arguments
        + QStringList{QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("1")};
    const CliRun result = run(command, serverEnvironment());
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, exitCode);
    const QString err = QString::fromUtf8(result.err);
    if (exitCode == 3) {
        QVERIFY2(err.contains(QLatin1String("no final result within 1 s")), qPrintable(err));
        return;
    }
    const QList<QJsonObject> lines = jsonLines(result.out);
    QVERIFY2(!lines.isEmpty(), result.out.constData());
    QCOMPARE(lines.last().value(QStringLiteral("state")).toInt(), state);
    QCOMPARE(resultValue(lines.last(), "error_code"), errorCode);
    QCOMPARE(resultValue(lines.last(), "msg_finished"), QStringLiteral("true"));
    QString message;
    GetErrorMessage(errorCode, message, 0);
    QVERIFY2(err.contains(QLatin1String("tovi-cli: ") + message), qPrintable(err));
}

void ToviCliTest::startsTheServerWhenNoneListens()
{
    // The host's cloud-service start runs TOVI_ASSISTANT_SERVER; this one notes its process id
    // so that the test can stop the server it caused.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("server.pid"));
    const QString script = dir.filePath(QStringLiteral("start-server.sh"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + "'\nexec '" + RefServerProcess::program().toUtf8() + "' \"$@\" >/dev/null 2>&1\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    const CliRun result = run({QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("10")},
                              {{QStringLiteral("XDG_RUNTIME_DIR"), dir.path()}, {QStringLiteral("TOVI_ASSISTANT_SERVER"), script}});
    bool ok = false;
    QFile pid(pidFile);
    const qint64 serverPid = pid.open(QIODevice::ReadOnly) ? pid.readAll().trimmed().toLongLong(&ok) : 0;
    if (ok && serverPid > 0)
        QProcess::execute(QStringLiteral("kill"), {QString::number(serverPid)});

    QVERIFY2(ok, "the server was started");
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QList<QJsonObject> lines = jsonLines(result.out);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(resultValue(lines.first(), "msg_finished"), QStringLiteral("true"));
}

namespace {

/// The payload of the last JSON line.
QJsonObject lastData(const CliRun &run)
{
    const QList<QJsonObject> lines = jsonLines(run.out);
    return lines.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(resultValue(lines.last(), "data").toUtf8()).object();
}

} // namespace

void ToviCliTest::historyRoundTrip()
{
    const QString session = QStringLiteral("chat_sess_id=cli-history");
    const QString json = QStringLiteral("--json");
    const CliRun created = run({QStringLiteral("history"), QStringLiteral("create"), session,
                                QStringLiteral("data={\"role\":\"user\",\"content\":\"hi\"}"), json},
                               serverEnvironment());
    QCOMPARE(created.exitCode, 0);
    QVERIFY2(!lastData(created).value(QStringLiteral("msg_id")).toString().isEmpty(), created.out.constData());

    const CliRun read = run({QStringLiteral("history"), QStringLiteral("get"), session, json}, serverEnvironment());
    QCOMPARE(read.exitCode, 0);
    QCOMPARE(lastData(read).value(QStringLiteral("list")).toArray().size(), 1);

    const CliRun deleted = run({QStringLiteral("history"), QStringLiteral("delete"), session, json}, serverEnvironment());
    QCOMPARE(deleted.exitCode, 0);
    const CliRun empty = run({QStringLiteral("history"), QStringLiteral("get"), session, json}, serverEnvironment());
    QCOMPARE(empty.exitCode, 0);
    QCOMPARE(lastData(empty).value(QStringLiteral("list")).toArray().size(), 0);

    // No session named: the server refuses the parameters.
    const CliRun refused = run({QStringLiteral("history"), QStringLiteral("get"), json}, serverEnvironment());
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(jsonLines(refused.out).last().value(QStringLiteral("state")).toInt(), int(tovi::StateInvalidParameters));
    QVERIFY2(refused.err.contains("FailedOnInvalidParameters"), refused.err.constData());
}

void ToviCliTest::instructionRoundTrip()
{
    const QString json = QStringLiteral("--json");
    const CliRun categories = run({QStringLiteral("instruction"), QStringLiteral("instructionCategory"), json}, serverEnvironment());
    QCOMPARE(categories.exitCode, 0);
    QCOMPARE(lastData(categories).value(QStringLiteral("list")).toArray().size(), 5);

    const CliRun created = run({QStringLiteral("instruction"), QStringLiteral("create"), QStringLiteral("name=Summary"),
                                QStringLiteral("desc=Sum it up"), QStringLiteral("category_key=1"), json},
                               serverEnvironment());
    QCOMPARE(created.exitCode, 0);
    const QString id = lastData(created).value(QStringLiteral("instruction_id")).toVariant().toString();
    QVERIFY2(!id.isEmpty(), created.out.constData());

    const CliRun details = run({QStringLiteral("instruction"), QStringLiteral("details"), QStringLiteral("instruction_id=") + id, json},
                               serverEnvironment());
    QCOMPARE(details.exitCode, 0);
    QCOMPARE(lastData(details).value(QStringLiteral("list")).toArray().size(), 1);

    // A service code: exit 1 and its localised message.
    const CliRun unknown = run({QStringLiteral("instruction"), QStringLiteral("delete"), QStringLiteral("instruction_id=no-such")},
                               serverEnvironment());
    QCOMPARE(unknown.exitCode, 1);
    QString message;
    GetErrorMessage(QStringLiteral("40004"), message, 0);
    QVERIFY2(unknown.err.startsWith("tovi-cli: " + message.toUtf8()), unknown.err.constData());
}

void ToviCliTest::progressIndicationOnATerminal_data()
{
    QTest::addColumn<bool>("stdoutToTerminal");
    QTest::addColumn<QByteArray>("erase");
    QTest::addRow("beside the text") << true << QByteArray("\x1b" "8\x1b[K");
    QTest::addRow("on a line of its own") << false << QByteArray("\r\x1b[K");
}

void ToviCliTest::progressIndicationOnATerminal()
{
    QFETCH(bool, stdoutToTerminal);
    QFETCH(QByteArray, erase);

    // script(1) gives tovi-cli a pseudo-terminal and copies what appears on it.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("script(1) is not installed");
    QString command = QStringLiteral("'%1' call ping ref_scenario=stream ref_count=3 ref_interval_ms=250").arg(QStringLiteral(TOVI_CLI_PATH));
    if (!stdoutToTerminal)
        command += QStringLiteral(" >/dev/null");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_server.runtimeDir());
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    QProcess terminal;
    terminal.setProcessEnvironment(env);
    terminal.start(script, {QStringLiteral("-qfec"), command, QStringLiteral("/dev/null")});
    QVERIFY(terminal.waitForStarted(5000));
    QTRY_COMPARE_WITH_TIMEOUT(terminal.state(), QProcess::NotRunning, 15000);
    QCOMPARE(terminal.exitCode(), 0);
    const QByteArray screen = terminal.readAllStandardOutput();

    // Elapsed time and pieces while the answer comes, gone once it is complete.
    QVERIFY2(screen.contains("0 pieces]") && screen.contains("1 piece]") && screen.contains("3 pieces]"), screen.constData());
    QVERIFY2(screen.endsWith(erase), screen.right(40).toHex().constData());
    QCOMPARE(screen.contains("{\"index\":2"), stdoutToTerminal);
}

void ToviCliTest::exampleRunsAgainstTheServer()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_server.runtimeDir());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    QProcess example;
    example.setProcessEnvironment(env);
    example.start(QStringLiteral(TOVI_EXAMPLE_PATH), QStringList());
    QVERIFY(example.waitForStarted(5000));
    QTRY_COMPARE_WITH_TIMEOUT(example.state(), QProcess::NotRunning, 15000);
    const QString out = QString::fromUtf8(example.readAllStandardOutput());
    QCOMPARE(example.exitStatus(), QProcess::NormalExit);
    QVERIFY2(out.contains(QLatin1String("error 50016: Please upload documents within 500 pages(50016)\n")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("request: You asked: \"Are you there?\"")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("chat: Hello! I am the reference assistant")), qPrintable(out));
    QVERIFY2(out.endsWith(QLatin1String("session closed\n")), qPrintable(out));
    QCOMPARE(example.exitCode(), 0);
}

namespace {

const QString helloAnswer = QStringLiteral(
    "Hello! I am the reference assistant of toviclient. This answer travelled from a separate server process over the local socket, "
    "one piece at a time, and the library put it back together for you.");

} // namespace

void ToviCliTest::chatForPeople_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("answer");
    QTest::addRow("classic") << QStringList{QStringLiteral("hello")} << helloAnswer;
    QTest::addRow("v5") << QStringList{QStringLiteral("--v5"), QStringLiteral("hi")} << helloAnswer;
    QTest::addRow("words joined") << QStringList{QStringLiteral("what"), QStringLiteral("is"), QStringLiteral("this")}
                                  << QStringLiteral("You asked: \"what is this\". I am the reference assistant of toviclient, a stand-in for the "
                                                    "real service: I answer every question the same way, 3 words long, so that you can see a "
                                                    "streamed answer arrive.");
    QTest::addRow("text after --") << QStringList{QStringLiteral("--"), QStringLiteral("--json")}
                                   << QStringLiteral("You asked: \"--json\". I am the reference assistant of toviclient, a stand-in for the real "
                                                     "service: I answer every question the same way, 1 words long, so that you can see a streamed "
                                                     "answer arrive.");
}

void ToviCliTest::chatForPeople()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, answer);

    const CliRun result = run(QStringList{QStringLiteral("chat")} + arguments, serverEnvironment());
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // The pieces joined back into the answer, on a line of its own.
    QCOMPARE(QString::fromUtf8(result.out), answer + QLatin1Char('\n'));
    QVERIFY2(result.err.isEmpty(), result.err.constData());
}

void ToviCliTest::chatAsJsonLines()
{
    const CliRun result = run({QStringLiteral("chat"), QStringLiteral("--json"), QStringLiteral("hello")}, serverEnvironment());
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QList<QJsonObject> lines = jsonLines(result.out);
    QVERIFY2(lines.size() >= 4, result.out.constData());

    // The creation, the answer's results, the closing: three tasks, each ended by its last line.
    QStringList tasks;
    for (const QJsonObject &line : lines) {
        const QString taskId = line.value(QStringLiteral("taskId")).toString();
        if (tasks.isEmpty() || tasks.last() != taskId) {
            QVERIFY2(!tasks.contains(taskId), qPrintable(taskId));
            tasks.append(taskId);
        }
        QCOMPARE(line.value(QStringLiteral("state")).toInt(), 0);
        QCOMPARE(resultValue(line, "error_code"), QString());
    }
    QCOMPARE(tasks.size(), 3);
    const QString session = QJsonDocument::fromJson(resultValue(lines.first(), "data").toUtf8()).object().value(QStringLiteral("chat_sess_id")).toString();
    QVERIFY(!session.isEmpty());
    QString answer;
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

void ToviCliTest::chatFailures_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<int>("tasks");

    QTest::addRow("creation refused") << QStringLiteral("session_create_error=50016") << QStringLiteral("50016") << 1;
    // Every session counts as expired: the channel creates a new one and asks again once; the
    // second refusal reaches the caller, and the session is still closed.
    QTest::addRow("session expired") << QStringLiteral("session_expired=*") << QStringLiteral("50101") << 3;
}

void ToviCliTest::chatFailures()
{
    QFETCH(QString, setting);
    QFETCH(QString, errorCode);
    QFETCH(int, tasks);

    RefServerProcess server;
    RefServerProcess::Options options;
    options.settings = QStringList{setting};
    QVERIFY2(server.start(options), qPrintable(server.errorString()));

    const CliRun result = run({QStringLiteral("chat"), QStringLiteral("--json"), QStringLiteral("hello")},
                              {{QStringLiteral("XDG_RUNTIME_DIR"), server.runtimeDir()}});
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 1);
    const QList<QJsonObject> lines = jsonLines(result.out);
    QSet<QString> taskIds;
    QStringList codes;
    for (const QJsonObject &line : lines) {
        taskIds.insert(line.value(QStringLiteral("taskId")).toString());
        codes.append(resultValue(line, "error_code"));
    }
    QVERIFY2(codes.contains(errorCode), result.out.constData());
    QCOMPARE(taskIds.size(), tasks);
    QString message;
    GetErrorMessage(errorCode, message, 0);
    QVERIFY2(result.err.startsWith("tovi-cli: " + message.toUtf8()), result.err.constData());
}

TOVI_TEST_MAIN(ToviCliTest)
#include "toviclitest.moc"
