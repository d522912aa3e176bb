// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_HISTORY_KCREATEMSGHISTORYMANAGER_H
#define TOVI_HISTORY_KCREATEMSGHISTORYMANAGER_H

#include <toviclient/tovitypes.h>

#include <QMap>
#include <QObject>
#include <QString>

class QTimer;

/// Tracks the "create_msg_history" requests of one message-history channel and schedules their
/// re-sends after the service marked one failed ("error_code" "500").
///
/// A creation is sent at most four times: re-sends follow after 2^(retryCount + 2) seconds plus a
/// random 0 to 4 whole seconds (4-8 s, 8-12 s, 16-20 s). Across re-sends the record remembers the
/// identifier the caller holds, so that the channel can hand the final result back under it.
///
/// Each armed re-send is a single-shot QTimer child named after the task identifier it waits
/// for (retryTimer()); it dies with the manager, so destroying the channel while a re-send is
/// pending sends nothing.
///
/// A login change forgets every record. A creation that had already failed and waits for (or is
/// in) a re-send would then never be answered, so its caller is handed its last failing result
/// through sigCreateMsgHistoryAbandoned.
class KCreateMsgHistoryManager : public QObject
{
    Q_OBJECT
public:
    struct RequestInfo {
        QString originalTask; ///< the identifier the caller holds
        tovi::ToviIpcArg arg; ///< the request as first sent; every re-send uses it unchanged
        qint32 retryCount = 0; ///< re-sends scheduled so far
        tovi::ToviIpcResult lastFailure; ///< the last result held back for a re-send
    };

    static constexpr int MaxRetries = 3;

    explicit KCreateMsgHistoryManager(QObject *parent = nullptr);
    ~KCreateMsgHistoryManager() override;

    /// Starts tracking a new creation sent under taskId (replacing any record there).
    void addRequest(const QString &taskId, const tovi::ToviIpcArg &arg);
    /// For a "500" result of taskId: true when a re-send is scheduled and the result is to be held
    /// back; false for an untracked task or once the re-sends are used up.
    bool retryHandler(const QString &taskId, const tovi::ToviIpcResult &failure);
    /// The identifier the caller holds for taskId, empty when taskId is not tracked.
    QString getRequestOriginalTask(const QString &taskId) const;
    int removeRequest(const QString &taskId);
    /// Moves the record of oldTaskId to newTaskId, when there is one.
    void replaceTaskId(const QString &oldTaskId, const QString &newTaskId);
    /// Run by a retry timer: asks for the re-send of taskId if it is still tracked.
    void emitCreateMsgHistoryRequest(const QString &taskId);

    // Read access for tests and diagnostics.
    bool hasRequest(const QString &taskId) const;
    int requestCount() const;
    RequestInfo requestInfo(const QString &taskId) const;
    /// The armed re-send timer waiting for taskId, or null.
    QTimer *retryTimer(const QString &taskId) const;

Q_SIGNALS:
    /// Send arg again; the receiver takes a new identifier and calls replaceTaskId().
    void sigCreateMsgHistoryRequest(QString taskId, tovi::ToviIpcArg &arg);
    /// A login change dropped a creation that had already failed: result (its last failing
    /// result) is its final result, for the caller's identifier originalTask.
    void sigCreateMsgHistoryAbandoned(QString originalTask, tovi::ToviIpcResult result);

private Q_SLOTS:
    void onLoginStatusChanged();

private:
    QMap<QString, RequestInfo> m_requestInfos;
};

#endif
