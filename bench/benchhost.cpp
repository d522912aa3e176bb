// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "benchhost.h"

#include "bench/benchreceiver.h"

#include <toviclient/toviclient.h>

#include <QJsonObject>

// Makes a fixed set of request channels up front, sends each call over the one picked by index,
// and destroys them all with the host.
LibraryHost::LibraryHost(int channels)
{
    for (int i = 0; i < channels; ++i)
        m_channels.push_back(CreateCopilotRequestChannel());
}

LibraryHost::~LibraryHost()
{
    // Channels come from the library's exported create function, so they go back through its
    // counterpart rather than delete.
    for (tovi::ICopilotRequestNotify *channel : m_channels)
        DestroyCopilotChannel(channel);
}

QString LibraryHost::call(int channel, BenchReceiver *receiver, const char *action, const std::map<std::string, std::string> &options)
{
    tovi::ToviIpcArg arg;
    arg.action = QString::fromLatin1(action);
    // Options go in first: one keyed "query" or "ext" would be replaced by the fixed values below.
    for (const auto &option : options)
        arg.argMap.insert(QString::fromStdString(option.first), QString::fromStdString(option.second));
    // What an editor sends along with a request: its text and the options of the call.
    arg.argMap.insert(QStringLiteral("query"), QStringLiteral("Summarise the selected paragraph in two sentences."));
    arg.argMap.insert(QStringLiteral("ext"), QJsonObject{{QStringLiteral("component"), QStringLiteral("writer")}});
    // at() throws std::out_of_range unless channel is within 0 to channels() - 1; -1 turns into a
    // huge size_t and throws too.
    return m_channels.at(size_t(channel))
        ->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), receiver, QStringLiteral("onResult"));
}
