// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "configcommand.h"
#include "clitext.h"

#include <toviclient/toviclient.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

// Reads one configuration through a request channel and prints it once as JSON. start() prints at
// once when the first read gives something; otherwise it starts m_settle, whose timeout reads
// again and prints the outcome, even an empty one. A change announcement during that wait cuts it
// short.
ConfigCommand::ConfigCommand(const CliInvocation &invocation, CliOutput &output, CliProgress &progress)
    : CliCommand(invocation, output, progress)
{
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, [this] { print(read()); });
}

ConfigCommand::~ConfigCommand()
{
    if (m_channel) {
        // The callback captures this, so it is unregistered before the channel and the command go
        // away.
        m_channel->unregisterConfigChangedCallback(this, [] {});
        DestroyCopilotChannel(m_channel);
    }
}

void ConfigCommand::start()
{
    m_channel = CreateCopilotRequestChannel();
    if (!m_channel) {
        fail(CliText::tr("this build of the library offers no request channel"));
        return;
    }
    // The announcement may come while the library reads, so the listener only schedules the read.
    m_channel->registerConfigChangedCallback(this, [this] {
        // The timer runs only after an empty first read, so announcements at other times are
        // ignored. Restarting it with 0 leaves the read to the event loop, outside the callback.
        if (m_settle.isActive())
            m_settle.start(0);
    });
    const QVariantMap config = read();
    if (!config.isEmpty())
        print(config);
    else
        m_settle.start(SettleMs);
}

QVariantMap ConfigCommand::read() const
{
    const QString &operation = m_invocation.operation;
    if (operation == QLatin1String("common"))
        return m_channel->getCommonConfig();
    if (operation == QLatin1String("entry"))
        return m_channel->getCopilotEntryConfig(m_invocation.args);
    // Any operation other than "common" and "entry" ends up here.
    return m_channel->getCopilotSceneConfig(m_invocation.args);
}

void ConfigCommand::print(const QVariantMap &config)
{
    // Keeps a second call from printing another document after the command has finished.
    if (isFinished())
        return;
    const QJsonDocument document(QJsonObject::fromVariantMap(config));
    // An empty object on one line, where the indented form would spread "{" and "}" over two.
    const QByteArray text = config.isEmpty() ? QByteArrayLiteral("{}\n")
                                             : document.toJson(m_invocation.json ? QJsonDocument::Compact : QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    // Qt ends the indented form with a newline but not the compact one.
    if (!text.endsWith('\n'))
        std::fputc('\n', stdout);
    std::fflush(stdout);
    finish(0);
}
