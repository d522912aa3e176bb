#include "toviipcclient.h"

// The transport is not wired in yet: the client never connects and takes no calls.

ToviIpcClient::ToviIpcClient(QObject *parent)
    : QObject(parent)
{
}

ToviIpcClient::~ToviIpcClient() = default;

bool ToviIpcClient::tryConnectToServer()
{
    return false;
}

QString ToviIpcClient::asynCall(const QString &method, QGenericArgument arg, QObject *receiver, const QString &receiverMethod,
                                const QString &taskId)
{
    Q_UNUSED(method)
    Q_UNUSED(arg)
    Q_UNUSED(receiver)
    Q_UNUSED(receiverMethod)
    Q_UNUSED(taskId)
    return QString();
}
