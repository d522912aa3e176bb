// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "clirun.h"

#include "refserverprocess.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSignalSpy>

namespace CliTest {

const QString endpointName = QStringLiteral("_TOVI_SERVER_IPC_");

// If the program does not start within 5 seconds, the result keeps its defaults: finished false,
// CrashExit and exit code -1.
CliRun run(const QStringList &arguments, const QMap<QString, QString> &environment, int waitMs, const QByteArray &input)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOVI_ASSISTANT_SERVER"), QStringLiteral("/nonexistent/tovi-assistant-server"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());

    qRegisterMetaType<QProcess::ExitStatus>();
    QProcess process;
    process.setProcessEnvironment(env);
    // Watches from before the start, so that the exit of a very short run is not missed. The type
    // registration above lets the spy store the exit status.
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral(TOVI_CLI_PATH), arguments);
    CliRun result;
    if (!process.waitForStarted(5000))
        return result;
    process.write(input);
    // Closes the channel only once the buffered input is written; a program that reads to the end
    // of its input would otherwise wait forever.
    process.closeWriteChannel();
    // The spy's wait reports only signals that arrive while it waits; an exit already signalled
    // during waitForStarted is found by the second check.
    result.finished = finished.wait(waitMs) || !finished.isEmpty();
    if (!result.finished) {
        // Over the time limit: finished stays false, but whatever the program wrote until then is
        // still collected below.
        process.kill();
        process.waitForFinished(2000);
    }
    result.status = process.exitStatus();
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.out = withUnixLineEnds(result.out);
    result.err = withUnixLineEnds(result.err);
    return result;
}

QByteArray withUnixLineEnds(QByteArray text)
{
#ifdef Q_OS_WIN
    // Text on a Windows program's standard streams ends its lines with CR LF.
    text.replace("\r\n", "\n");
#endif
    return text;
}

QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : out.split('\n')) {
        // Output that ends in a newline splits into one empty piece more: "{}\n" gives "{}" and
        // "".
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
    // A missing "resultMap", a missing key and a value that is not a string all come out as an
    // empty string.
    return line.value(QStringLiteral("resultMap")).toObject().value(QLatin1String(key)).toString();
}

QJsonObject lastData(const CliRun &run)
{
    const QList<QJsonObject> lines = jsonLines(run.out);
    // "data" is JSON text held inside a JSON string, hence the second parse. No lines, or text
    // that does not parse to an object, give an empty object.
    return lines.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(resultValue(lines.last(), "data").toUtf8()).object();
}

QString PrivateEndpoint::socketPath() const
{
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\pipe\\") + QString::fromLocal8Bit(RefServerProcess::endpointValueFor(m_dir.path()));
#else
    return m_dir.filePath(endpointName);
#endif
}

void PrivateEndpoint::clear() const
{
    QFile::remove(socketPath());
}

CliRun PrivateEndpoint::run(const QStringList &arguments, QMap<QString, QString> environment, const QByteArray &input) const
{
    const QString variable = QString::fromLatin1(RefServerProcess::endpointVariable());
    // The map is a copy, so the caller's stays as it was; an endpoint the caller set itself is
    // kept.
    if (!environment.contains(variable))
        environment.insert(RefServerProcess::endpointEnvironment(m_dir.path()));
    return CliTest::run(arguments, environment, 15000, input);
}

} // namespace CliTest
