// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "cataloguecommand.h"
#include "clioutput.h"
#include "operationcatalogue.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

using OperationCatalogue::Channel;
using OperationCatalogue::Operation;

// Prints the operation catalogue, either as the catalogue's own text or as one JSON object per
// line. start() picks the form from the invocation, builds the whole output in memory, writes it
// in one go and finishes with exit code 0. For JSON, listLines() and describeLines() choose the
// operations, and line() turns each into an object with the help of channelKey() and commandOf().
QString channelKey(Channel channel)
{
    switch (channel) {
    case Channel::Request:
        return QStringLiteral("request");
    case Channel::Session:
        return QStringLiteral("session");
    case Channel::MessageHistory:
        return QStringLiteral("message-history");
    case Channel::InstructionCentre:
        return QStringLiteral("instruction-centre");
    }
    return QString();
}

/// The tovi-cli command line that sends the operation, as far as one does.
QString commandOf(const Operation &operation)
{
    switch (operation.channel) {
    case Channel::Request:
        return QStringLiteral("tovi-cli call ") + operation.action;
    case Channel::Session:
        // Only the actions that ChatCommand sends map to a command; other session actions give an
        // empty string, and line() then leaves "command" out.
        return operation.action == QLatin1String("get_chat_session") || operation.action == QLatin1String("send_completion_msg") ||
                operation.action == QLatin1String("close_session")
            ? QStringLiteral("tovi-cli chat")
            : QString();
    case Channel::MessageHistory:
        return QStringLiteral("tovi-cli history ") + OperationCatalogue::shortName(operation);
    case Channel::InstructionCentre:
        return QStringLiteral("tovi-cli instruction ") + OperationCatalogue::shortName(operation);
    }
    return QString();
}

QByteArray line(const Operation &operation)
{
    // QJsonObject keeps its keys sorted, so the order written here is not the order printed.
    QJsonObject object{{QStringLiteral("channel"), channelKey(operation.channel)},
                       {QStringLiteral("name"), operation.name},
                       {QStringLiteral("action"), operation.action},
                       {QStringLiteral("server_reads"), OperationCatalogue::serverReads(operation.action)}};
    const QString command = commandOf(operation);
    if (!command.isEmpty())
        object.insert(QStringLiteral("command"), command);
    // Compact JSON holds no line breaks, so the newline ends exactly one record.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// One JSON line per operation, as 'list' shows them.
QByteArray listLines()
{
    QByteArray out;
    for (const Operation &operation : OperationCatalogue::operations())
        out += line(operation);
    return out;
}

// One JSON line per channel that takes the name: the request channel sends any action, the
// others take their own operations.
QByteArray describeLines(const QString &name)
{
    const QList<Operation> found = OperationCatalogue::find(name);
    QByteArray out;
    bool requestShown = false;
    // Looks through all matches first, so that a request entry further down the list prevents a
    // second, made-up one.
    for (const Operation &operation : found) {
        if (operation.channel == Channel::Request)
            requestShown = true;
    }
    for (const Operation &operation : found) {
        // A session action can also be sent by 'call', so a request line goes before its session
        // line. The flag keeps this to one line per name.
        if (!requestShown && operation.name == name && operation.channel == Channel::Session) {
            out += line(Operation{Channel::Request, name, name});
            requestShown = true;
        }
        out += line(operation);
    }
    return out;
}

} // namespace

void CatalogueCommand::start()
{
    const bool list = m_invocation.command == CliInvocation::Command::List;
    QByteArray bytes;
    if (m_invocation.json)
        bytes = list ? listLines() : describeLines(m_invocation.text);
    else
        bytes = (list ? OperationCatalogue::listText() : OperationCatalogue::describeText(m_invocation.text)).toUtf8();
    // Written by length, not as a format, so a percent sign in the text stays as it is.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    // finished() is emitted from within start(), so a listener has to be connected before that
    // call.
    finish(0);
}
