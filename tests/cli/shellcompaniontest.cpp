// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// What a shell user gets beside the programs: the manual pages say what the programs' help says,
// every line of it, and the bash completion of tovi-cli offers its commands, options, the
// operations of its catalogue and file names after "@".

#include "clirun.h"
#include "tovitestmain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace CliTest;

namespace {

/// The text a man(7) page shows, its markup taken off: requests, fonts and escapes.
QStringList shownLines(const QByteArray &page)
{
    // Works line by line and keeps the order of the page, because the caller searches the result
    // from top to bottom. Blank lines stay in the list.
    QStringList out;
    for (QString line : QString::fromUtf8(page).split(QLatin1Char('\n'))) {
        // A request is dropped whole, its arguments too, so words standing on a line such as ".SH
        // NAME" do not count as shown text.
        if (line.startsWith(QLatin1Char('.')))
            continue;
        line.replace(QLatin1String("\\-"), QLatin1String("-"));
        line.replace(QLatin1String("\\fB"), QString());
        line.replace(QLatin1String("\\fR"), QString());
        // The escape "\&" has no width. A page line "\&.foo" passes the test above because it
        // begins with a backslash, and becomes ".foo" here.
        line.replace(QLatin1String("\\&"), QString());
        // This must stay the last replacement, as it makes new backslashes. The page text "\e-"
        // becomes "\-", which is what a reader sees; done first, its backslash would be taken for
        // the start of "\-" and be lost.
        line.replace(QLatin1String("\\e"), QLatin1String("\\"));
        out.append(line);
    }
    return out;
}

} // namespace

// Runs the installed companions against the real programs instead of comparing them with stored
// copies. The manual page test starts a program for its help topics and looks the printed lines up
// in the page after shownLines() has taken the markup off. The completion test sources the
// completion script in a bash of its own and compares what it offers with the expected words. Both
// are driven by rows from their _data functions, and the completion rows rely on the files that
// initTestCase() lays out.
class ShellCompanionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void manualPageSaysTheHelp_data();
    void manualPageSaysTheHelp();
    void completionOffers_data();
    void completionOffers();

private:
    // Holds the files and the folder offered after "@". Its path differs from run to run, so the
    // rows write %FILES% and completionOffers() puts the path in. The folder is removed with the
    // test object.
    QTemporaryDir m_files;
};

void ShellCompanionTest::initTestCase()
{
    QVERIFY(m_files.isValid());
    // The one folder among the entries, so completing a folder name has exactly one answer.
    QVERIFY(QDir(m_files.path()).mkdir(QStringLiteral("folder")));
    // Both names begin with "qu", so the row that completes "@%FILES%/qu" must offer two files and
    // leave out "folder". Adding an entry here can change what the file rows expect.
    for (const char *name : {"question.txt", "quiet.json"}) {
        QFile file(m_files.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

// The two text columns are compared in different forms: nameLine with the raw page, so its hyphens
// are written "\\-", and synopsis with the stripped lines, so its hyphens are plain.
void ShellCompanionTest::manualPageSaysTheHelp_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("topics");
    QTest::addColumn<QString>("nameLine");
    QTest::addColumn<QString>("synopsis");

    // The topics stand in the order of the page. The search in the test moves on from topic to
    // topic and does not go back, so a topic listed too early makes the lines of the next ones
    // fail.
    QTest::addRow("tovi-cli") << QStringLiteral(TOVI_CLI_PATH) << QStringList{QStringLiteral("--help"),
                                                                              QStringLiteral("help call"),
                                                                              QStringLiteral("help chat"),
                                                                              QStringLiteral("help history"),
                                                                              QStringLiteral("help instruction"),
                                                                              QStringLiteral("help config"),
                                                                              QStringLiteral("help error-message"),
                                                                              QStringLiteral("help list"),
                                                                              QStringLiteral("help describe"),
                                                                              QStringLiteral("help trace")}
                              << QStringLiteral("tovi\\-cli \\- a host application of the toviclient library on the command line")
                              << QStringLiteral("tovi-cli COMMAND [ARGUMENTS] [OPTIONS]");
    QTest::addRow("tovi-reference-server") << QStringLiteral(TOVI_REFSERVER_PATH) << QStringList{QStringLiteral("--help")}
                                           << QStringLiteral("tovi\\-reference\\-server \\- a small, deterministic assistant server "
                                                             "of the toviclient protocol")
                                           << QStringLiteral("tovi-reference-server [--name NAME] --stop | --status");
}

// Checks the page's header and name line in the raw text first, then reads the help of the topics
// and follows it down the stripped page.
void ShellCompanionTest::manualPageSaysTheHelp()
{
    QFETCH(QString, program);
    QFETCH(QStringList, topics);
    QFETCH(QString, nameLine);
    QFETCH(QString, synopsis);

    // The program's file name picks the page and its title: for tovi-cli the file is tovi-cli.1
    // and the header must begin with ".TH TOVI-CLI 1 ".
    const QString name = QFileInfo(program).fileName();
    QFile file(QStringLiteral(TOVI_MANPAGE_DIR "/%1.1").arg(name));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray page = file.readAll();
    QVERIFY2(page.contains(QStringLiteral(".TH %1 1 ").arg(name.toUpper()).toUtf8()), page.left(200).constData());
    QVERIFY2(page.contains(".SH NAME\n" + nameLine.toUtf8() + '\n'), page.left(400).constData());
    const QStringList shown = shownLines(page);
    QVERIFY2(shown.contains(synopsis), qPrintable(synopsis));

    // Every line the program says of itself is on the page, in the same order.
    int at = 0;
    // The position "at" lives outside this loop, so the order is checked across the topics as well
    // as within one.
    for (const QString &topic : qAsConst(topics)) {
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The page is in English, so the help must be too, whatever the language of the person
        // running the test. The UTF-8 locale fits the decoding of the output below.
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process.setProcessEnvironment(env);
        // A topic is a command line in one string: "help call" becomes the two arguments "help"
        // and "call".
        process.start(program, topic.split(QLatin1Char(' ')));
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitCode(), 0);
        // The usage lines of --help are the synopsis, without "Usage: " and the indentation.
        bool usage = topic == QLatin1String("--help");
        for (QString line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            // The first blank line ends the usage block. Blank lines are not looked up, so the
            // page may space its text differently.
            if (line.trimmed().isEmpty()) {
                usage = false;
                continue;
            }
            // Outside the usage block a line keeps its indentation and must stand on the page with
            // the same spaces.
            if (usage)
                line = line.startsWith(QLatin1String("Usage: ")) ? line.mid(7) : line.trimmed();
            // A missing line gives -1, which is below "at" and fails the check. The position stays
            // on the line found instead of moving past it, so a line that the help repeats can be
            // met by the same line of the page.
            const int found = shown.indexOf(line, at);
            QVERIFY2(found >= at, qPrintable(topic + QStringLiteral(": ") + line));
            at = found;
        }
    }
}

// The last of the words is the one being completed, and an empty string there means that nothing
// of it is typed yet. The words leave out the program's name, which the test adds.
void ShellCompanionTest::completionOffers_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("offered");

    // The name goes through "%s" because addRow() takes a printf format; a percent sign in a name
    // would otherwise be read as one.
    const auto row = [](const char *name, const QStringList &words, const QStringList &offered) {
        QTest::addRow("%s", name) << words << offered;
    };
    row("commands", {QString()},
        {QStringLiteral("call"), QStringLiteral("chat"), QStringLiteral("history"), QStringLiteral("instruction"), QStringLiteral("config"),
         QStringLiteral("error-message"), QStringLiteral("list"), QStringLiteral("describe"), QStringLiteral("trace"),
         QStringLiteral("help")});
    row("a command begun", {QStringLiteral("ch")}, {QStringLiteral("chat")});
    // The value "3" must not be mistaken for the command, or "cha" would be completed as an
    // argument of it.
    row("after an option and its value", {QStringLiteral("--timeout"), QStringLiteral("3"), QStringLiteral("cha")},
        {QStringLiteral("chat")});
    row("actions of the catalogue", {QStringLiteral("call"), QStringLiteral("get_")},
        {QStringLiteral("get_chat_session"), QStringLiteral("get_sess_msg_history")});
    row("session actions", {QStringLiteral("call"), QStringLiteral("stop_")}, {QStringLiteral("stop_completion_msg")});
    // With "ping" the place of the action is taken, so "get_" no longer matches the catalogue,
    // though the same letters do two rows earlier.
    row("no action after the action", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("get_")}, {});
    row("slots for describe", {QStringLiteral("describe"), QStringLiteral("getS")}, {QStringLiteral("getSessMsgHistory")});
    row("instruction short names", {QStringLiteral("instruction"), QStringLiteral("manager")},
        {QStringLiteral("manager-list"), QStringLiteral("manager-update")});
    row("history operations", {QStringLiteral("--json"), QStringLiteral("history"), QString()},
        {QStringLiteral("create"), QStringLiteral("get"), QStringLiteral("delete")});
    row("options of call", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--e")},
        {QStringLiteral("--endpoint-dir"), QStringLiteral("--ext")});
    row("options of chat", {QStringLiteral("chat"), QStringLiteral("--v")}, {QStringLiteral("--verbose"), QStringLiteral("--v5")});
    row("options of trace", {QStringLiteral("trace"), QStringLiteral("--")},
        {QStringLiteral("--follow"), QStringLiteral("--json"), QStringLiteral("--help")});
    // bash splits "question=@q" at the "=".
    row("a file after @",
        {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("question"), QStringLiteral("="), QStringLiteral("@%FILES%/qu")},
        {QStringLiteral("@%FILES%/question.txt"), QStringLiteral("@%FILES%/quiet.json")});
    // A folder is offered with a slash at its end, so the user can go on typing inside it. The "@"
    // stays part of the offer because it is part of the word replaced.
    row("a folder after @", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--ext"), QStringLiteral("@%FILES%/fo")},
        {QStringLiteral("@%FILES%/folder/")});
    // Here the two files are left out, and the folder comes without a slash, unlike after "@".
    row("folders for --endpoint-dir", {QStringLiteral("--endpoint-dir"), QStringLiteral("%FILES%/")}, {QStringLiteral("%FILES%/folder")});
    row("nothing for --timeout", {QStringLiteral("call"), QStringLiteral("ping"), QStringLiteral("--timeout"), QString()}, {});
}

// Plays the part of bash's completion for one row and compares the offers as sorted lists.
void ShellCompanionTest::completionOffers()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);
    // The placeholder is replaced in the words and in the expected offers alike, so both name the
    // same temporary folder.
    words.replaceInStrings(QStringLiteral("%FILES%"), m_files.path());
    offered.replaceInStrings(QStringLiteral("%FILES%"), m_files.path());

    // The completion as bash runs it: COMP_WORDS and COMP_CWORD set, the function called, the
    // offers read from COMPREPLY. The first word is the tovi-cli being completed.
    const QString script = QStringLiteral("source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                          "_tovi_cli; printf '%s\\n' \"${COMPREPLY[@]}\"");
    QProcess bash;
    // Messages of the script go to the test's own error output, where they can be read, and do not
    // mix with the offers.
    bash.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // After "-c" and the script, the next word becomes $0, so the completion file is $1 and is
    // shifted away. The rest is the command line: for the word "ch" COMP_WORDS holds the program
    // and "ch", and COMP_CWORD is 1.
    bash.start(QStringLiteral("bash"),
               QStringList{QStringLiteral("-c"), script, QStringLiteral("bash"), QStringLiteral(TOVI_COMPLETION_PATH),
                           QStringLiteral(TOVI_CLI_PATH)} +
                   words);
    QVERIFY(bash.waitForFinished(15000));
    QCOMPARE(bash.exitCode(), 0);
    // With an empty COMPREPLY printf still writes one newline. Skipping empty parts turns that
    // into an empty list, which the rows that expect no offer need.
    QStringList got = QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The order of the offers does not matter, but a word offered twice still fails, since the
    // whole lists are compared.
    got.sort();
    offered.sort();
    QCOMPARE(got, offered);
}

TOVI_TEST_MAIN(ShellCompanionTest)

#include "shellcompaniontest.moc"
