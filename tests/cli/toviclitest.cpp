// tovi-cli as a process: its command line, usage errors and help, error messages and the
// configuration, which need no server.

#include "clirun.h"
#include "fakeendpoint.h"
#include "tovitestmain.h"

#include <toviclient/toviclient.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace CliTest;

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
    CliRun run(const QStringList &arguments, const QMap<QString, QString> &environment = {})
    {
        return m_endpoint.run(arguments, environment);
    }
    QString socketPath() const { return m_endpoint.socketPath(); }

    PrivateEndpoint m_endpoint;
};

void ToviCliTest::initTestCase()
{
    QVERIFY(m_endpoint.isValid());
    QVERIFY2(QFileInfo(QStringLiteral(TOVI_CLI_PATH)).isExecutable(), TOVI_CLI_PATH);
}

void ToviCliTest::init()
{
    m_endpoint.clear();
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
    row("options only", {QStringLiteral("--json"), QStringLiteral("--timeout"), QStringLiteral("5")}, "no command given before '--json'");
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
    row("timeout zero", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout"), QStringLiteral("0")},
        "--timeout needs");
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
    row("error-message two codes", {QStringLiteral("error-message"), QStringLiteral("1"), QStringLiteral("2")}, "one CODE only");
    row("app without name", {QStringLiteral("config"), QStringLiteral("common"), QStringLiteral("--app=")},
        "--app needs an application name");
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
    QTest::addRow("top after an option") << QStringList{QStringLiteral("--json"), QStringLiteral("--help")}
                                         << QStringLiteral("Usage: tovi-cli COMMAND");
    QTest::addRow("command after an option") << QStringList{QStringLiteral("--timeout"), QStringLiteral("3"), QStringLiteral("chat"),
                                                            QStringLiteral("-h")}
                                             << QStringLiteral("Usage: tovi-cli chat");
    QTest::addRow("call") << QStringList{QStringLiteral("call"), QStringLiteral("--help")} << QStringLiteral("Usage: tovi-cli call ACTION");
    QTest::addRow("call after bad input") << QStringList{QStringLiteral("call"), QStringLiteral("x"), QStringLiteral("oops"),
                                                         QStringLiteral("-h")}
                                          << QStringLiteral("Usage: tovi-cli call ACTION");
    QTest::addRow("chat") << QStringList{QStringLiteral("chat"), QStringLiteral("--help")} << QStringLiteral("Usage: tovi-cli chat");
    QTest::addRow("history") << QStringList{QStringLiteral("history"), QStringLiteral("--help")}
                             << QStringLiteral("Usage: tovi-cli history");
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
    // Options before the command belong to it.
    const CliRun result = run({QStringLiteral("--json"), QStringLiteral("error-message"), QStringLiteral("50016")});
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
    QTest::addRow("letters") << QStringLiteral("abc") << 0
                             << QStringLiteral(
                                    "The service is experiencing issues, please try again later or contact customer service(abc)");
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
    const CliRun chinese =
        run({QStringLiteral("error-message"), QStringLiteral("50016")},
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

TOVI_TEST_MAIN(ToviCliTest)
#include "toviclitest.moc"
