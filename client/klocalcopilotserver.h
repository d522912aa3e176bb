// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CLIENT_KLOCALCOPILOTSERVER_H
#define TOVI_CLIENT_KLOCALCOPILOTSERVER_H

#include <toviclient/tovitypes.h>

#include <QLibrary>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>

/// The suite's in-process assistant server: the add-on library "toviserver" of the plug-in
/// "tovisdk", loaded once per process through the host's library loader from "./addons/tovisdk"
/// (beside the host executable) and entered through its exported function "request".
///
/// Results may come back on any thread; the callback handed to the library only converts them
/// into the error shape and queues them to the receiver, so nothing of the library is touched
/// outside the receiver's thread.
class KLocalCopilotServer : public QObject
{
    Q_OBJECT
public:
    using ResultCallback = std::function<void(const tovi::ToviIpcResult &)>;
    /// The entry point's type: true when the library accepted the call; it then calls the
    /// callback once per result, from any thread.
    using RequestFunc = bool (*)(const tovi::ToviIpcArg &arg, ResultCallback callback);

    explicit KLocalCopilotServer(QObject *parent = nullptr);
    ~KLocalCopilotServer() override;

    /// Loads the library on the first call; true when it is loaded and "request" was found.
    bool ensureLocalService();
    void initCopilotServerDll();
    bool request(const tovi::ToviIpcArg &arg, ResultCallback callback);

    /// Starts a call; returns its task identifier (taskId, or a new one when it is empty), or an
    /// empty string when the library refused the call. Each result is queued to receiver's slot
    /// method(QString, tovi::ToviIpcResult).
    Q_INVOKABLE QString asyncCall(tovi::ToviIpcArg arg, QObject *receiver, QString method, QString taskId);

Q_SIGNALS:
    /// The library accepted the request arg (as the caller made it) under taskId; emitted inside
    /// asyncCall(), before any of its results can be handled.
    void requestSent(const QString &taskId, const tovi::ToviIpcArg &arg);

private:
    std::atomic_bool m_inited{false};
    QPointer<QLibrary> m_library;
    RequestFunc m_requestFunc = nullptr;
};

#endif
