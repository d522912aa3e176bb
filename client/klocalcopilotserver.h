#ifndef TOVI_CLIENT_KLOCALCOPILOTSERVER_H
#define TOVI_CLIENT_KLOCALCOPILOTSERVER_H

#include <toviclient/tovitypes.h>

#include <QLibrary>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>

/// The suite's in-process assistant server: the add-on library "toviserver", loaded once and
/// entered through its exported function "request".
class KLocalCopilotServer : public QObject
{
    Q_OBJECT
public:
    using ResultCallback = std::function<void(const tovi::ToviIpcResult &)>;
    /// The entry point's type: true when the library accepted the call; it then calls the
    /// callback once per result, from any thread.
    using RequestFunc = bool (*)(const tovi::ToviIpcArg &arg, ResultCallback callback);

    KLocalCopilotServer();
    ~KLocalCopilotServer() override;

    bool ensureLocalService();
    void initCopilotServerDll();
    bool request(const tovi::ToviIpcArg &arg, ResultCallback callback);

    Q_INVOKABLE QString asyncCall(tovi::ToviIpcArg arg, QObject *receiver, QString method, QString taskId);

private:
    std::atomic_bool m_inited{false};
    QPointer<QLibrary> m_library;
    RequestFunc m_requestFunc = nullptr;
};

#endif
