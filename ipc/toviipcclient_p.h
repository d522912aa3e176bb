// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_IPC_TOVIIPCCLIENT_P_H
#define TOVI_IPC_TOVIIPCCLIENT_P_H

// Not API: the inner working of ToviIpcClient, shared with its white-box tests.

#include "toviipcclient.h"

#include <toviclient/tovitypes.h>

#include <lumolite/kchannelnotifyhandler.h>

#include "ToviServices.h"

#include <QPointer>
#include <QTimer>

#include <memory>

#include "toviipchandler.h"
#include "tovipushprocessor.h"

/// The name of the assistant server's local endpoint.
extern const std::wstring g_toviServerIpcName;

class ToviIpcClientPrivate : public QObject
{
    Q_OBJECT
public:
    /// Receives the host channel's connection changes and passes them on, while the private
    /// object exists.
    class ToviChannelNotifyHandler : public KChannelNotifyHandler
    {
    public:
        explicit ToviChannelNotifyHandler(ToviIpcClientPrivate *owner);
        ~ToviChannelNotifyHandler() override;
        void onConnected() override;
        void onDisConnected() override;
        void onError(unsigned int code) override;

    private:
        QPointer<ToviIpcClientPrivate> m_owner;
    };

    explicit ToviIpcClientPrivate(ToviIpcClient *owner);
    ~ToviIpcClientPrivate() override;

    static ToviIpcClientPrivate *get(ToviIpcClient *client) { return client->d.get(); }

    /// Reconnect intervals in seconds, by retry index (capped at 10).
    static int reconnectIntervalSeconds(int retryIndex);

    bool tryConnectToServer();
    void createClient();
    /// The user the server of the last connection attempt runs as, for the trace; -1 unknown.
    qint64 channelPeerUid() const;
    void onConnected();
    void onDisConnected();
    void onError(unsigned int code);
    void onCheckConnectStatus();
    void reconnect();
    void callReceiver(const QString &taskId, const tovi::ToviIpcResult &result, qint64 jsonLength);

    bool isConnected() const { return m_connected; }
    int retryIndex() const { return m_retryIndex; }
    std::shared_ptr<lumo::toviipc::ToviServicesCobClient> callbackClient() const { return m_client; }
    ToviIpcHandler *callHandler() const { return m_callHandler; }

private:
    qint32 m_retryIndex = 1;
    bool m_connected = false;
    std::shared_ptr<lumo::toviipc::ToviServicesCobClient> m_client;
    std::shared_ptr<ToviChannelNotifyHandler> m_notifyHandler;
    ToviIpcClient *const q;
    QPointer<ToviIpcHandler> m_callHandler; // a child of q, which a white-box test may delete
    QTimer *m_statusTimer = nullptr; // a child of q
};

/// Serves the calls the assistant server process makes on the library: pushed chat messages
/// go to the client manager and are answered at once; copilotIpcCall is never answered.
class ToviIpcClientHandler : public lumo::toviipc::ToviServicesCobSvIf, public ToviPushSink
{
public:
    explicit ToviIpcClientHandler(ToviIpcClientPrivate *owner);
    ~ToviIpcClientHandler() override;
    void newChatMsg(std::function<void(const lumo::toviipc::CopilotIpcResult &)> cob, const lumo::toviipc::CopilotIpcArg &arg) override;
    void copilotIpcCall(std::function<void(const lumo::toviipc::CopilotIpcResult &)> cob, const lumo::toviipc::CopilotIpcArg &arg) override;
    void piecePushed(const ToviPushedPiece &piece) override;

private:
    void handOn(const QString &taskId, const tovi::ToviIpcResult &result, qint64 jsonLength);

    QPointer<ToviIpcClientPrivate> m_owner;
};

#endif
