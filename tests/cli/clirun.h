// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_CLI_CLIRUN_H
#define TOVI_TESTS_CLI_CLIRUN_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// One run of tovi-cli as a process.
struct CliRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

namespace CliTest {

/// The assistant server's endpoint name.
extern const QString endpointName;

/// Runs tovi-cli in English, without the library's log rules and without any server program to
/// start unless the environment names one; environment entries are added last. Standard input
/// holds input and then ends. Spins the event loop while it waits, so that a server in the test
/// process can answer.
CliRun run(const QStringList &arguments, const QMap<QString, QString> &environment, int waitMs = 15000, const QByteArray &input = {});

/// The JSON lines of standard output; empty when any line is not a JSON object.
/// A program's output with LF line ends, as on Unix (a Windows program writes CR LF).
QByteArray withUnixLineEnds(QByteArray text);

QList<QJsonObject> jsonLines(const QByteArray &out);
/// A value of a JSON line's "resultMap".
QString resultValue(const QJsonObject &line, const char *key);
/// The "data" of the last JSON line, parsed.
QJsonObject lastData(const CliRun &run);

/// A private endpoint folder for the runs of one test program: tovi-cli looks for its server
/// there, so nothing else on the machine answers.
class PrivateEndpoint
{
public:
    bool isValid() const { return m_dir.isValid(); }
    /// The endpoint in the folder (on Windows, a pipe named after it).
    QString socketPath() const;
    /// Removes what an earlier test left at the endpoint.
    void clear() const;
    /// run() with XDG_RUNTIME_DIR at this folder, unless the environment names another.
    CliRun run(const QStringList &arguments, QMap<QString, QString> environment = {}, const QByteArray &input = {}) const;

private:
    QTemporaryDir m_dir;
};

} // namespace CliTest

#endif
