// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TOVICLI_OPERATIONCATALOGUE_H
#define TOVI_TOVICLI_OPERATIONCATALOGUE_H

#include <QString>
#include <QStringList>

/// What the channels of the library take, and what the reference server reads of each request:
/// the content of 'tovi-cli list' and 'tovi-cli describe'.
namespace OperationCatalogue {

enum class Channel { Request, Session, MessageHistory, InstructionCentre };

/// One operation a channel takes: a request action, or a slot of a channel that names its own.
struct Operation {
    Channel channel;
    /// The slot name for the message-history and instruction-centre channels; the action otherwise.
    QString name;
    /// The action of the request that goes to the server.
    QString action;
};

/// The operations, channel by channel, in the order 'list' shows them.
QList<Operation> operations();

/// The short name tovi-cli gives a slot of the message-history or instruction-centre channel
/// ("get" for getSessMsgHistory); empty for other operations.
QString shortName(const Operation &operation);

/// The slot of a message-history or instruction-centre channel for its short name (the
/// instruction centre also takes the slot's own name); empty when there is none.
QString slotForShortName(Channel channel, const QString &name);

/// The channel's name as 'list' shows it, e.g. "message-history channel".
QString channelTitle(Channel channel);

/// The operations that an operation name (slot or action) stands for; empty for a name no
/// channel knows of its own (the request channel still sends it as an action).
QList<Operation> find(const QString &name);

/// The arguments the reference server reads for an action.
QString serverReads(const QString &action);

/// The text of 'tovi-cli list'.
QString listText();
/// The text of 'tovi-cli describe NAME'.
QString describeText(const QString &name);

} // namespace OperationCatalogue

#endif
