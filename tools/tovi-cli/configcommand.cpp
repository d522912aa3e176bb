#include "configcommand.h"
#include "clioutput.h"

#include <toviclient/toviclient.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

void ConfigCommand::start()
{
    tovi::ICopilotRequestNotify *channel = CreateCopilotRequestChannel();
    if (!channel) {
        fail(QStringLiteral("this build of the library offers no request channel"));
        return;
    }
    QVariantMap config;
    const QString &operation = m_invocation.operation;
    if (operation == QLatin1String("common"))
        config = channel->getCommonConfig();
    else if (operation == QLatin1String("entry"))
        config = channel->getCopilotEntryConfig(m_invocation.args);
    else
        config = channel->getCopilotSceneConfig(m_invocation.args);
    DestroyCopilotChannel(channel);

    const QJsonDocument document(QJsonObject::fromVariantMap(config));
    const QByteArray text = document.toJson(m_invocation.json ? QJsonDocument::Compact : QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    if (!text.endsWith('\n'))
        std::fputc('\n', stdout);
    std::fflush(stdout);
    finish(0);
}
