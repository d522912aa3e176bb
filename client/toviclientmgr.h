// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CLIENT_TOVICLIENTMGR_H
#define TOVI_CLIENT_TOVICLIENTMGR_H

#include "tovidelivery.h"
#include "tovireport.h"

#include <toviclient/tovitypes.h>

#include <QElapsedTimer>
#include <QGenericArgument>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class ToviIpcClient;
class KLocalCopilotServer;
class ToviCfgGetter;
class KCirroServiceUtil;

/// The single dispatcher of the library.
///
/// Every channel hands its calls to the manager. A call is offered to the in-process server
/// first, then sent over IPC when the connection stands, else parked in the waiting list while
/// the cloud-service process is asked for. The manager remembers who receives the results of
/// each task, stamps each result with its duration, delivers it queued to the receiver's slot and
/// forgets the task after the final result.
///
/// Lock rules: m_lock guards m_asyncCallbacks, m_penddingCallbacks and m_requestStatistics, so
/// that asyncCall may be called from any thread; it is never held while a receiver, the IPC
/// client or the in-process server is called. Everything else belongs to the manager's thread.
class ToviClientMgr : public QObject
{
    Q_OBJECT
public:
    struct AsyncCallback {
        QString taskId;
        QPointer<QObject> hostObj;
        QString callbackMethod;
        qint32 isLocal = 0;
        // hostObj's slot callbackMethod, found when the entry is stored (tovi::ResultSlot, in
        // two fields: the index fills the room after isLocal, so that an entry grows by a
        // pointer only).
        int resultSlotIndex = -1;
        QElapsedTimer timer;
        const QMetaObject *resultSlotClass = nullptr;
    };

    struct PendingCallback {
        QString ipcMethod;
        QPointer<QObject> hostObj;
        QString callbackMethod;
        tovi::ToviIpcArg arg;
        QElapsedTimer timer;
    };

    struct ConfigListener {
        QPointer<QObject> receiver;
        std::function<void()> callback;
    };

    /// The one manager of the process, made by the first call. It belongs to the application's
    /// thread even when that call comes from another thread.
    static ToviClientMgr *instance();

    /// Sends a call; returns its task identifier at once, or an empty one when the call was not
    /// taken. A call that cannot be made at all (see callProblem) is refused with a warning,
    /// before anything is sent or recorded. channel is the kind of channel the call came through
    /// ("request", "session", "history", "instruction"), for the trace and the refusal.
    QString asyncCall(const QString &ipcMethod, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod,
                      const QString &taskId, QLatin1String channel = QLatin1String("request"));
    /// Empty when a call with these arguments can be made: an application object exists, the IPC
    /// handler serves ipcMethod, arg carries a tovi::ToviIpcArg and hostObj has the slot
    /// callbackMethod(QString, tovi::ToviIpcResult). Otherwise what is wrong, for the warning.
    static QString callProblem(const QString &ipcMethod, QGenericArgument arg, const QObject *hostObj, const QString &callbackMethod);
    QString addAsyncCallback(const QString &ipcMethod, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod,
                             const QString &taskId);
    void insertAsyncCallback(const QString &taskId, QPointer<QObject> hostObj, const QString &callbackMethod, int isLocal);
    void removeTask(const QString &taskId);
    void setRequestStatistics(const QString &taskId, const RequestStatistics &stats);
    /// Hears the client's connection changes, results and sent requests. Done once for the
    /// manager's own client; white-box tests do it for a client of their own.
    void connectIpcClient(ToviIpcClient *client);

    void registerConfigChangedCallback(QObject *receiver, const std::function<void()> &callback);
    void unregisterConfigChangedCallback(QObject *receiver, const std::function<void()> &callback);

    // Connection lifecycle and the waiting list.
    QString tryLocalService(const QString &ipcMethod, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod,
                            const QString &taskId);
    bool ensureConnected();
    QString addPenddingCallback(const QString &ipcMethod, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod,
                                const QString &taskId);
    void startCirroProcessHandler();

    ToviCfgGetter *cfgGetter() const;
    KCirroServiceUtil *cirroServiceUtil() const;
    ToviIpcClient *ipcClient() const;

    // Read access for tests and diagnostics.
    bool isConnected() const;
    bool hasTask(const QString &taskId) const;
    bool hasPendingTask(const QString &taskId) const;
    /// The request waiting under taskId, an empty one when none waits.
    tovi::ToviIpcArg pendingRequest(const QString &taskId) const;
    int taskCount() const;
    int pendingCount() const;
    RequestStatistics requestStatistics(const QString &taskId) const;
    int configListenerCount() const;

public Q_SLOTS:
    void onCopilotResponse(QString taskId, tovi::ToviIpcResult result);
    void onConnected();
    void onDisconnected();
    void onStartCirroTiming();
    void onPenddingCallbackErrorResponse();
    void onRcsEntryConfigChanged();

private:
    /// asyncCall on the manager's thread: the in-process server, the connection or the waiting list.
    QString routeCall(const QString &ipcMethod, QGenericArgument arg, QObject *hostObj, const QString &callbackMethod,
                      const QString &taskId);

    ToviClientMgr();
    /// A result of the IPC client, taken inside the channel's call: handled at once on the
    /// manager's thread when nothing waits before it, else queued to handleResponse() in arrival
    /// order.
    void onIpcResult(const QString &taskId, const tovi::ToviIpcResult &result, qint64 jsonLength);
    /// Hands the queued results to handleResponse(), oldest first, until none is left.
    void handleArrivedResults();
    /// When a final result's receive report is posted: within the call (a result handed to
    /// onCopilotResponse), or once the event loop runs again (a result of the IPC client, whose
    /// receiver then need not wait for the report; reports keep the order they were made in).
    enum ReportTiming { ReportNow, ReportLater };
    /// onCopilotResponse with the map's JSON length when the IPC client measured it, else -1.
    void handleResponse(const QString &taskId, tovi::ToviIpcResult result, qint64 jsonLength, ReportTiming report);
    /// What a result's delivery takes from its task's entry.
    struct Delivery {
        QPointer<QObject> receiver;
        QString slot;
        tovi::ResultSlot resultSlot;
        qint64 elapsedMs = 0;
    };
    /// Stamps result with its "duration" and queues it to the task's receiver (logged when gone).
    void deliverToCaller(const QString &taskId, const Delivery &delivery, tovi::ToviIpcResult &result);
    /// Counts one result of taskId; on the final one copies the task's figures into figures and
    /// returns true.
    bool countResult(const QString &taskId, qint64 chars, bool final, RequestStatistics *figures);
    void recordSentRequest(const QString &taskId, const tovi::ToviIpcArg &arg);
    ~ToviClientMgr() override;
    friend struct ToviClientMgrHolder;

    bool m_connected = false;
    // Children: they live as long as the manager.
    ToviIpcClient *m_ipcClient = nullptr; // made by the first call that needs the connection
    KLocalCopilotServer *m_localCopilotServer = nullptr; // child, made by the first call
    ToviCfgGetter *m_cfgGetter = nullptr;
    KCirroServiceUtil *m_cirroServiceUtil = nullptr;
    // Every result looks its task up twice (its receiver, its statistics): hashed, so that a
    // lookup costs the same with 10 or 100 000 calls outstanding. The one walk in task order,
    // onDisconnected, sorts the identifiers itself.
    QHash<QString, AsyncCallback> m_asyncCallbacks;
    QMap<QString, PendingCallback> m_penddingCallbacks;
    QHash<QString, RequestStatistics> m_requestStatistics;
    QList<ConfigListener> m_configListeners;
    mutable QReadWriteLock m_lock;

    /// Results of the IPC client not yet handled, in arrival order.
    struct ArrivedResult {
        QString taskId;
        tovi::ToviIpcResult result;
        qint64 jsonLength;
    };
    QMutex m_arrivedLock;
    std::deque<ArrivedResult> m_arrived;
    /// Above 0 while the manager's thread routes a call or handles a result: a result arriving
    /// then is queued. Touched on the manager's thread only.
    int m_busy = 0;
    struct BusyScope {
        explicit BusyScope(int &depth)
            : m_depth(depth)
        {
            ++m_depth;
        }
        ~BusyScope() { --m_depth; }
        Q_DISABLE_COPY(BusyScope)
        int &m_depth;
    };
};

namespace tovi {
/// Registers the records (and QPointer<QObject>) with the meta-type system; harmless to repeat.
void registerMetaTypes();
} // namespace tovi

namespace tovichannel {
/// Hands a request of a channel of the given kind to the client manager as ipcMethod under taskId
/// (a new identifier when it is empty); every result comes back to channel's slot `slot`. Returns
/// the task identifier, or an empty one when the manager did not take the call (then no result
/// ever comes).
QString sendToClientMgr(QObject *channel, QLatin1String kind, const QString &taskId, const tovi::ToviIpcArg &arg,
                        const QString &slot = QStringLiteral("onCopilotResponse"),
                        const QString &ipcMethod = QStringLiteral("copilotIpcCall"));
} // namespace tovichannel

#endif
