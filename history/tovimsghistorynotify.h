// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_HISTORY_TOVIMSGHISTORYNOTIFY_H
#define TOVI_HISTORY_TOVIMSGHISTORYNOTIFY_H

#include "kchannelcob.h"

#include <toviclient/icopilotnotify.h>
#include <toviclient/tovitypes.h>

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class KCreateMsgHistoryManager;

/// The message-history channel: creates, reads and deletes the stored messages of a chat session.
///
/// asyncCall() names one of the request slots ("createMsgHistory", "getSessMsgHistory",
/// "deleteMsgHistory") and passes the caller's argument map as Q_ARG(QVariantMap, ...). Each
/// becomes one request whose action names the operation; its results go back, unchanged, to the
/// caller's receiver under the identifier asyncCall() returned. Creations the service marks
/// failed ("error_code" "500") are sent again by the retry manager under new identifiers; the
/// caller only ever sees its own.
class ToviMsgHistoryNotify : public QObject, public tovi::ICopilotNotify
{
    Q_OBJECT
public:
    explicit ToviMsgHistoryNotify(QObject *parent = nullptr);
    ~ToviMsgHistoryNotify() override;

    QString asyncCall(const QString &method, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod) override;
    /// Not offered by this channel: returns an empty identifier and never calls back.
    QString request(const tovi::ToviIpcArg &arg,
                    const std::function<bool(const QString &taskId, const tovi::ToviIpcResult &result)> &callback) override;

    // Read access for tests and diagnostics.
    KCreateMsgHistoryManager *createMsgHistoryManager() const;
    bool hasCallback(const QString &taskId) const;
    int callbackCount() const;

public Q_SLOTS:
    /// Sends a tracked creation again, under a new identifier.
    void onCreateMsgHistoryRequest(QString taskId, tovi::ToviIpcArg &arg);

protected:
    /// The channel's one way out: hands arg to the client manager under taskId, with this
    /// channel's "onCopilotResponse" as receiver.
    virtual void sendRequest(const QString &taskId, const tovi::ToviIpcArg &arg);

private Q_SLOTS:
    void createMsgHistory(QString taskId, QVariantMap argMap);
    void getSessMsgHistory(QString taskId, QVariantMap argMap);
    void deleteMsgHistory(QString taskId, QVariantMap argMap);
    void onCopilotResponse(QString taskId, tovi::ToviIpcResult result);

private:
    void sendHistoryRequest(const char *function, const QString &action, const QString &taskId, const QVariantMap &argMap);
    void ensureCreateMsgHistoryManager();
    void onCreateMsgHistoryAbandoned(const QString &originalTask, const tovi::ToviIpcResult &result);
    void deliver(const char *function, const QString &taskId, const QString &originalTask, const tovi::ToviIpcResult &result);

    QMap<QString, KChannelCob> m_callbacks;
    KCreateMsgHistoryManager *m_createMsgHistoryManager = nullptr; // child, made by the first creation
};

#endif
