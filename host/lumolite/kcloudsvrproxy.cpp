#include "kcloudsvrproxy.h"
#include "kipcendpoint.h"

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

void KCloudSvrProxy::startCirroProcess(const QString &args, bool silent)
{
    Q_UNUSED(args)
    Q_UNUSED(silent)
    const QString program = serverProgram();
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return;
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
    process.startDetached();
}
