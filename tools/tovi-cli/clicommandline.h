// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_CLICOMMANDLINE_H
#define TOVI_TOVICLI_CLICOMMANDLINE_H

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

/// What one run of tovi-cli was asked to do, read from its arguments before anything is sent.
struct CliInvocation {
    enum class Command { None, Help, Call, Chat, History, Instruction, Config, ErrorMessage, List, Describe };

    /// Without --timeout a command gives up after this long.
    static constexpr int DefaultTimeoutMs = 60 * 1000;

    Command command = Command::None;
    bool json = false;
    /// -v, --verbose: each request as it leaves and each result as it arrives, on standard error;
    /// -vv (or the option twice): the library's log lines as well.
    int verbosity = 0;
    /// --endpoint-dir: the folder of the server's endpoint for this run, absolute; empty: as the
    /// environment says.
    QString endpointDir;
    int timeoutMs = DefaultTimeoutMs;
    /// call: the action; history and instruction: the channel slot; config: common, entry or scene.
    QString operation;
    /// The KEY=VALUE pairs, values as text, as they travel.
    QVariantMap args;
    bool hasExt = false;
    QJsonObject ext;
    /// chat: the question; error-message: the code; describe: the operation.
    QString text;
    bool v5 = false;
    int kind = 0;
    /// --app: the host application's name, in place of "tovi-cli".
    QString appName;
};

/// The outcome of reading the arguments: an invocation to run, a text to print (help, version)
/// or a usage error.
struct CliParseResult {
    enum class Outcome { Run, PrintAndExit, UsageError };

    Outcome outcome = Outcome::UsageError;
    CliInvocation invocation;
    /// Help or version text for PrintAndExit; the message for UsageError.
    QString text;
};

namespace CliCommandLine {

/// Reads the arguments that follow the program name.
CliParseResult parse(const QStringList &arguments);

/// The help text of a command, or of the program for Command::None and Command::Help.
QString helpText(CliInvocation::Command command);

} // namespace CliCommandLine

#endif
