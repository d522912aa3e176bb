// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kcloudsvrproxy.h"
#include "kipcendpoint.h"
#include "kxloggerlite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

KCloudSvrProxy::KCloudSvrProxy(QObject *parent)
    : QObject(parent)
{
}

KCloudSvrProxy::~KCloudSvrProxy() = default;

QString KCloudSvrProxy::serverName()
{
    return QStringLiteral("_TOVI_SERVER_IPC_");
}

bool KCloudSvrProxy::checkCirroRunning()
{
    return KIpcEndpoint::isServerListening(serverName());
}

void KCloudSvrProxy::setServerProgram(const QString &program, const QStringList &arguments)
{
    m_program = program;
    m_arguments = arguments;
}

QString KCloudSvrProxy::serverProgram() const
{
    if (!m_program.isEmpty())
        return m_program;
    const QString fromEnv = qEnvironmentVariable("TOVI_ASSISTANT_SERVER");
    if (!fromEnv.isEmpty())
        return fromEnv;
    if (!QCoreApplication::instance())
        return QString();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tovi-reference-server"));
}

void KCloudSvrProxy::warnOnce(const QString &text)
{
    // A host asks again every 30 seconds while no server runs: the same cause is named once.
    if (text == m_lastWarning)
        return;
    m_lastWarning = text;
    const std::wstring module(L"lumolite");
    if (KxLoggerLite::isEnabled(module, KxLoggerLite::Warning))
        KxLoggerLite::writeWarning(module, QString(QStringLiteral("KCloudSvrProxy: ") + text).toStdWString());
}

void KCloudSvrProxy::startCirroProcess(const QString &args, bool silent)
{
    Q_UNUSED(args)
    Q_UNUSED(silent)
    const QString program = serverProgram();
    if (program.isEmpty()) {
        warnOnce(QStringLiteral("no assistant server program to start: none is set and there is no application object"));
        return;
    }
    const QFileInfo file(program);
    if (!file.exists()) {
        warnOnce(QStringLiteral("the assistant server program %1 does not exist; set TOVI_ASSISTANT_SERVER to the server to start")
                     .arg(program));
        return;
    }
    if (file.isDir() || !file.isExecutable()) {
        warnOnce(QStringLiteral("the assistant server program %1 is not executable").arg(program));
        return;
    }
    // The server outlives the host: it must not hold the host's terminal or pipes open.
    QProcess process;
    process.setProgram(program);
    QStringList arguments = m_arguments;
    // A reference server started on demand ends by itself once no host has used it for a while,
    // instead of outliving every host that ever needed it.
    if (QFileInfo(program).fileName() == QLatin1String("tovi-reference-server") && !arguments.contains(QLatin1String("--idle-exit")))
        arguments << QStringLiteral("--idle-exit") << QString::number(referenceServerIdleSeconds());
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        warnOnce(QStringLiteral("could not start the assistant server program %1: %2").arg(program, process.errorString()));
        return;
    }
    m_lastWarning.clear();
}
