// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// tovi-cli: a host application of the toviclient library. It reaches the library only through
// the exported functions and the public headers, as an office application does.

#include "clicommand.h"
#include "clicommandline.h"
#include "cliexitcode.h"
#include "clioutput.h"
#include "cliprogress.h"
#include "clitext.h"
#include "tracecommand.h"

#include <lumolite/kcoreapplication.h>
#include <toviclient/toviclient.h>

#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>
#endif

namespace {

void writeTo(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Arguments as UTF-8, whatever the locale says: the question of a chat may be in any language.
// On Windows the narrow arguments are in the system's code page, which has no room for most
// languages: the command line is taken as the system keeps it, in UTF-16.
QStringList utf8Arguments(int argc, char **argv)
{
    QStringList arguments;
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    int count = 0;
    if (LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            arguments.append(QString::fromWCharArray(wide[i]));
        LocalFree(wide);
    }
#else
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
#endif
    return arguments;
}

// Every library line on standard error with -vv; none at all without, unless
// QT_LOGGING_RULES picks some: the screen is for the tool's own words.
void chooseLogLines(bool verbose)
{
    if (verbose) {
        // Qt's own categories stay at their defaults; they say nothing about the library.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\n*.info=true\n*.warning=true\n*.critical=true\n"
                                                        "qt.*.debug=false\nqt.*.info=false"));
    } else if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
        QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    const QStringList arguments = utf8Arguments(argc, argv);
    // Reading a trace needs neither the library nor a server: a plain application object, for
    // the catalogue of the tool's own words.
    if (arguments.value(0) == QLatin1String("trace")) {
        QCoreApplication app(argc, argv);
        CliText::installCatalogue();
        return TraceCommand::run(arguments.mid(1));
    }
    // Quiet from the start: the host layer may log while the application object comes up.
    chooseLogLines(false);
    KCoreApplication app(argc, argv);
    KCoreApplication::setApplicationName(QStringLiteral("tovi-cli"));
    KCoreApplication::setApplicationVersion(QStringLiteral(TOVI_CLI_VERSION));
    CliText::installCatalogue();

    const CliParseResult parsed = CliCommandLine::parse(arguments);
    if (parsed.outcome == CliParseResult::Outcome::PrintAndExit) {
        writeTo(stdout, parsed.text);
        return ExitOk;
    }
    if (parsed.outcome == CliParseResult::Outcome::UsageError) {
        writeTo(stderr, parsed.text);
        return ExitUsage;
    }
    const CliInvocation &invocation = parsed.invocation;
    // The host's identity: the library names the calling component, and picks the entry
    // configuration, by the application's name.
    if (!invocation.appName.isEmpty())
        KCoreApplication::setApplicationName(invocation.appName);

    if (invocation.verbosity >= 2)
        chooseLogLines(true);
    // The library and a server it has the host start both find the endpoint through the
    // environment, so the folder goes there before any channel exists.
    if (!invocation.endpointDir.isEmpty()) {
#ifdef Q_OS_WIN
        // A named pipe lives in no folder: the option would change nothing.
        writeTo(stderr,
                QStringLiteral("tovi-cli: --endpoint-dir names the folder of a local socket; on Windows set TOVI_IPC_ENDPOINT to "
                               "the pipe's name instead\n"));
        return ExitUsage;
#endif
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(invocation.endpointDir));
    }

    qRegisterMetaType<tovi::ToviIpcArg>("tovi::ToviIpcArg");
    qRegisterMetaType<tovi::ToviIpcResult>("tovi::ToviIpcResult");
    InitErrorMessageResource();

    CliOutput output(invocation.json);
    output.setShowsTraffic(invocation.verbosity >= 1);
    // The lines of -v and a progress indication would write over each other.
    CliProgress progress(CliProgress::modeForTerminal(invocation.json || invocation.verbosity >= 1));
    CliProgress::eraseOnInterrupt();
    output.setProgress(&progress);
    std::unique_ptr<CliCommand> command = CliCommand::create(invocation, output, progress);

    // Whichever comes first, the final result or the deadline, decides the exit code.
    int exitCode = -1;
    auto exitWith = [&](int code) {
        if (exitCode >= 0)
            return;
        exitCode = code;
        app.exit(code);
    };
    QObject::connect(command.get(), &CliCommand::finished, &app, exitWith);
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &app, [&] {
        if (exitCode >= 0)
            return;
        output.error(CliText::tr("no final result within %1 s (--timeout)").arg(double(invocation.timeoutMs) / 1000.0));
        exitWith(ExitTimeout);
    });

    command->start();
    if (command->isFinished()) {
        exitCode = command->exitCode();
    } else {
        deadline.start(invocation.timeoutMs);
        const int code = app.exec();
        if (exitCode < 0)
            exitCode = code;
    }
    progress.stop();
    // Channels go before the application object, as in any host.
    command.reset();
    return exitCode;
}
