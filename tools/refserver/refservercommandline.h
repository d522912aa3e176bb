// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_REFSERVERCOMMANDLINE_H
#define TOVI_REFSERVER_REFSERVERCOMMANDLINE_H

#include "answersources.h"
#include "refserveraction.h"

#include <QString>
#include <QStringList>

namespace refserver {

/// What one run of tovi-reference-server was asked to do.
struct Invocation {
    /// Serve, or --stop / --status: the life cycle of the server on the endpoint.
    enum class Lifecycle { Serve, Stop, Status };

    Lifecycle lifecycle = Lifecycle::Serve;
    /// Endpoint name or socket path; empty for the assistant's own endpoint.
    QString name;
    Options options;
    bool exitWithParent = false;
    /// --idle-exit: end after this long without any client connection; 0 runs for ever.
    int idleExitMs = 0;
    /// --record FILE with --upstream NAME: a recording proxy instead of a server.
    QString record;
    QString upstream;
    /// --replay FILE, --speed X: a server answering from a recording.
    QString replay;
    double speed = 1;
    /// --scenario, --journal, --model-url and their company.
    AnswerSources sources;
};

/// The outcome of reading the arguments: a server to run, a text to print (help, version) or a
/// one-line usage error.
struct ParseResult {
    enum class Outcome { Run, PrintAndExit, UsageError };

    Outcome outcome = Outcome::UsageError;
    Invocation invocation;
    /// Help or version for PrintAndExit; the message line for UsageError.
    QString text;
};

/// Reads the arguments that follow the program name. knownSettings are the keys --set accepts.
ParseResult parseCommandLine(const QStringList &arguments, const QStringList &knownSettings);

/// The full --help text.
QString usageText();

} // namespace refserver

#endif
