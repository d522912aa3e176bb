#include "tovidelivery.h"

#include "tovitrace.h"

#include <QHash>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>

namespace tovi {

namespace {

/// The slot a name resolves to, per class. Resolving by name (building the signature, walking
/// every method of the class and its bases, looking up both argument types) cost more than the
/// rest of a result's hand-over; a receiver's class and slot name change rarely, results often.
class SlotCache
{
public:
    /// The index of name(QString,tovi::ToviIpcResult) in meta, or -1.
    int indexOf(const QMetaObject *meta, const QString &name)
    {
        const Key key(meta, name);
        {
            QMutexLocker locker(&m_mutex);
            const auto it = m_slots.constFind(key);
            if (it != m_slots.constEnd() && stillNames(meta, *it))
                return it->index;
        }
        Entry entry;
        const QByteArray signature =
            QMetaObject::normalizedSignature(QByteArray(name.toLatin1() + "(QString,tovi::ToviIpcResult)").constData());
        entry.index = meta->indexOfMethod(signature.constData());
        if (entry.index < 0)
            return -1; // refused the way Qt refuses it, by the by-name call below
        entry.name = meta->method(entry.index).name();
        QMutexLocker locker(&m_mutex);
        m_slots.insert(key, entry);
        return entry.index;
    }

private:
    using Key = QPair<const QMetaObject *, QString>;
    struct Entry {
        int index = -1;
        QByteArray name;
    };

    // A class's meta-object lives as long as its code; a dynamic one (made at run time) could be
    // freed and another made at the same address, so the entry must still name the same method.
    // Checked on what the meta-object holds ready: the name, the number of arguments and the
    // first one's built-in type. Its signature would be assembled anew and the second argument's
    // type looked up by name, more than the rest of the hand-over costs.
    static bool stillNames(const QMetaObject *meta, const Entry &entry)
    {
        if (entry.index >= meta->methodCount())
            return false;
        const QMetaMethod method = meta->method(entry.index);
        return method.parameterCount() == 2 && method.parameterType(0) == QMetaType::QString && method.name() == entry.name;
    }

    QMutex m_mutex;
    QHash<Key, Entry> m_slots;
};

SlotCache &slotCache()
{
    static SlotCache cache;
    return cache;
}

bool queueToSlot(QObject *receiver, const QString &slot, const QString &taskId, const ToviIpcResult &result)
{
    const int index = slotCache().indexOf(receiver->metaObject(), slot);
    if (index < 0) {
        // No such slot: Qt's own by-name call words the warning and refuses.
        const QByteArray name = slot.toLatin1();
        return QMetaObject::invokeMethod(receiver, name.constData(), Qt::QueuedConnection, Q_ARG(QString, taskId),
                                         Q_ARG(tovi::ToviIpcResult, result));
    }
    // Queued on the receiver itself: the call runs on its thread, and not at all once it is
    // destroyed (its posted events go with it).
    return QMetaObject::invokeMethod(
        receiver,
        [receiver, index, taskId = taskId, result = result]() {
            // The slot takes its arguments by value or const reference; metacall wants void *.
            void *argv[] = {nullptr, const_cast<QString *>(&taskId), const_cast<ToviIpcResult *>(&result)};
            QMetaObject::metacall(receiver, QMetaObject::InvokeMetaMethod, index, argv);
        },
        Qt::QueuedConnection);
}

} // namespace

bool deliverResult(QObject *receiver, const QString &slot, const QString &taskId, const ToviIpcResult &result)
{
    if (!receiver) {
        TOVI_TRACE_DROPPED(taskId, slot);
        return false;
    }
    if (!tovitrace::enabled())
        return queueToSlot(receiver, slot, taskId, result);
    // The class is read before the invocation, as the receiver itself is: after it, the
    // receiver belongs to its own thread again.
    const QLatin1String receiverClass(receiver->metaObject()->className());
    const bool invoked = queueToSlot(receiver, slot, taskId, result);
    tovitrace::write("delivered", taskId,
                     {{"receiver", receiverClass},
                      {"slot", slot},
                      {"state", result.state},
                      {"error_code", result.resultMap.value(QStringLiteral("error_code")).toString()},
                      {"final", result.resultMap.value(QStringLiteral("msg_finished")).toBool()},
                      {"invoked", invoked},
                      {"result", tovitrace::content(result.resultMap)}});
    return invoked;
}

} // namespace tovi
