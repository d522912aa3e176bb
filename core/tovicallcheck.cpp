// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovicallcheck.h"

#include <QHash>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>

namespace tovi {

namespace {

/// The methods found, per class, name and argument list. Every call is checked and every result
/// delivered by name, and finding a method by its signature walks every method of the class and
/// its bases; the receivers' classes and the methods they name are few.
class FoundMethods
{
public:
    /// The index found before, or -1 when there is none (yet).
    int indexOf(const QMetaObject *meta, const QString &method, const char *arguments)
    {
        QMutexLocker locker(&m_mutex);
        const auto it = m_found.constFind(Key{meta, method, arguments});
        return it != m_found.constEnd() && stillNames(meta, *it) ? it->index : -1;
    }

    void insert(const QMetaObject *meta, const QString &method, const char *arguments, int index)
    {
        const QMetaMethod found = meta->method(index);
        Entry entry{index, found.name(), found.parameterCount()};
        QMutexLocker locker(&m_mutex);
        m_found.insert(Key{meta, method, arguments}, entry);
    }

private:
    struct Key {
        const QMetaObject *meta;
        QString method;
        const char *arguments; // one of the few literals the callers pass
        bool operator==(const Key &other) const { return meta == other.meta && arguments == other.arguments && method == other.method; }
    };
    friend uint qHash(const Key &key, uint seed)
    {
        return qHash(key.method, seed) ^ qHash(quintptr(key.meta)) ^ qHash(quintptr(key.arguments));
    }
    struct Entry {
        int index;
        QByteArray name;
        int parameterCount;
    };

    // A class's meta-object lives as long as its code; one made at run time could be freed and
    // another made at the same address, so the entry must still name the same method. Checked on
    // what the meta-object holds ready: assembling the signature would cost more than the rest
    // of the check.
    static bool stillNames(const QMetaObject *meta, const Entry &entry)
    {
        if (entry.index >= meta->methodCount())
            return false;
        const QMetaMethod method = meta->method(entry.index);
        return method.parameterCount() == entry.parameterCount && method.name() == entry.name;
    }

    QMutex m_mutex;
    QHash<Key, Entry> m_found;
};

FoundMethods &foundMethods()
{
    static FoundMethods found;
    return found;
}

/// The index of method with the argument list signature in metaObject, or -1; wanted gets the
/// normalised signature looked for when the plain spelling was not found.
int findMethod(const QMetaObject &metaObject, const QString &method, const char *signature, QByteArray *wanted)
{
    int index = foundMethods().indexOf(&metaObject, method, signature);
    if (index >= 0)
        return index;
    // A plain name with the normalised argument list is found as it is spelled; only another
    // spelling costs the normalisation.
    const QByteArray spelled = method.toLatin1() + signature;
    index = metaObject.indexOfMethod(spelled.constData());
    if (index < 0) {
        *wanted = QMetaObject::normalizedSignature(spelled.constData());
        index = metaObject.indexOfMethod(wanted->constData());
        if (index < 0)
            return -1;
    }
    foundMethods().insert(&metaObject, method, signature, index);
    return index;
}

} // namespace

int methodIndex(const QMetaObject &metaObject, const QString &method, const char *signature)
{
    QByteArray wanted;
    return method.isEmpty() ? -1 : findMethod(metaObject, method, signature, &wanted);
}

QString methodProblem(const QMetaObject &metaObject, const QString &method, const char *signature)
{
    if (method.isEmpty())
        return QStringLiteral("%1 has no method of an empty name").arg(QLatin1String(metaObject.className()));
    QByteArray wanted;
    if (findMethod(metaObject, method, signature, &wanted) < 0)
        return QStringLiteral("%1 has no method %2").arg(QLatin1String(metaObject.className()), QString::fromLatin1(wanted));
    return QString();
}

QString resultSlotProblem(const QObject *receiver, const QString &method)
{
    // A call made without a receiver is one whose results nobody waits for (closing a session,
    // deleting a history): it is sent, and its results are counted and dropped.
    if (!receiver)
        return QString();
    return methodProblem(*receiver->metaObject(), method, kResultSlotArguments);
}

} // namespace tovi
