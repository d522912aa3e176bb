#include "klocalcopilotserver.h"

// The add-on loader is not wired in yet: the in-process server is always absent.

KLocalCopilotServer::KLocalCopilotServer() = default;
KLocalCopilotServer::~KLocalCopilotServer() = default;

bool KLocalCopilotServer::ensureLocalService()
{
    if (!m_inited.exchange(true))
        initCopilotServerDll();
    return m_library && m_requestFunc;
}

void KLocalCopilotServer::initCopilotServerDll()
{
}

bool KLocalCopilotServer::request(const tovi::ToviIpcArg &arg, ResultCallback callback)
{
    if (!m_requestFunc)
        return false;
    return m_requestFunc(arg, std::move(callback));
}

QString KLocalCopilotServer::asyncCall(tovi::ToviIpcArg arg, QObject *receiver, QString method, QString taskId)
{
    Q_UNUSED(arg)
    Q_UNUSED(receiver)
    Q_UNUSED(method)
    Q_UNUSED(taskId)
    return QString();
}
