#ifndef TOVI_CORE_KCHANNELCOB_H
#define TOVI_CORE_KCHANNELCOB_H

#include <toviclient/tovitypes.h>

#include <QGenericArgument>
#include <QObject>
#include <QPointer>
#include <QString>

/// Where the results of one task go: the caller's receiver and the name of its slot taking
/// (QString taskId, tovi::ToviIpcResult result). Kept per task by the channels that name their
/// own request slots (message history, instruction centre).
struct KChannelCob {
    QPointer<QObject> hostObj;
    QString callbackMethod;

    /// Queues the result to the receiver's slot; false when Qt refuses the invocation (receiver
    /// gone, no such slot, other signature).
    bool deliver(const QString &taskId, const tovi::ToviIpcResult &result) const;
};

namespace tovichannel {

/// Queues channel's own request slot `method` with (taskId, arg); false when no slot of that name
/// takes a QString and arg's type.
bool invokeRequestSlot(QObject *channel, const QString &method, const QString &taskId, QGenericArgument arg);

} // namespace tovichannel

#endif
