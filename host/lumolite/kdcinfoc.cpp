// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kdcinfoc.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

// Records usage events in a bounded in-memory window and, when a path is set, as JSON lines in a
// file. One mutex guards the window, the count, the limit and the path, so each post is counted,
// kept and logged as one step. Readers get copies taken under that lock.
KDcInfoC::KDcInfoC(QObject *parent)
    : QObject(parent)
    , m_logFile(qEnvironmentVariable("KDCINFO_LOG_FILE"))
{
}

KDcInfoC::~KDcInfoC() = default;

void KDcInfoC::postGeneralEvent(const QString &eventName, const QHash<QString, QString> &fields, uint arg1, uint arg2,
                                KDcProbability probability, bool flag)
{
    KDcEvent event;
    event.name = eventName;
    event.fields = fields;
    event.arg1 = arg1;
    event.arg2 = arg2;
    event.probability = probability;
    event.flag = flag;
    event.postedAtMSecs = QDateTime::currentMSecsSinceEpoch();
    {
        QMutexLocker locker(&m_mutex);
        ++m_postedCount;
        // Dropping one event is enough because setRetainedEventLimit() has already trimmed the
        // list: with a limit of 3 and 3 held, one goes and one comes.
        if (m_retainedEventLimit > 0) {
            if (m_events.size() >= m_retainedEventLimit)
                m_events.removeFirst();
            m_events.append(event);
        }
        if (!m_logFile.isEmpty()) {
            QJsonObject f;
            for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
                f.insert(it.key(), it.value());
            QJsonObject line{{QStringLiteral("event"), eventName},
                             {QStringLiteral("probability"), probability},
                             {QStringLiteral("time"), double(event.postedAtMSecs)},
                             {QStringLiteral("fields"), f}};
            // Opened and closed for each event while the lock is held, so lines from different
            // threads cannot interleave. If opening fails, the line is skipped and the event stays
            // counted.
            QFile out(m_logFile);
            if (out.open(QIODevice::WriteOnly | QIODevice::Append))
                out.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        }
    }
    // Emitted after the lock is released: the mutex is not recursive, so a directly connected slot
    // calling events() would otherwise deadlock.
    Q_EMIT eventPosted(eventName);
}

QList<KDcEvent> KDcInfoC::events() const
{
    QMutexLocker locker(&m_mutex);
    return m_events;
}

QList<KDcEvent> KDcInfoC::events(const QString &eventName) const
{
    QMutexLocker locker(&m_mutex);
    QList<KDcEvent> out;
    for (const KDcEvent &e : m_events) {
        if (e.name == eventName)
            out.append(e);
    }
    return out;
}

qint64 KDcInfoC::postedCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_postedCount;
}

void KDcInfoC::clear()
{
    QMutexLocker locker(&m_mutex);
    m_events.clear();
    m_postedCount = 0;
}

int KDcInfoC::retainedEventLimit() const
{
    QMutexLocker locker(&m_mutex);
    return m_retainedEventLimit;
}

void KDcInfoC::setRetainedEventLimit(int limit)
{
    QMutexLocker locker(&m_mutex);
    // Trimming happens at once: with 5 events held, a limit of 2 removes the oldest 3, and -1
    // becomes 0 and empties the list.
    m_retainedEventLimit = qMax(0, limit);
    while (m_events.size() > m_retainedEventLimit)
        m_events.removeFirst();
}

void KDcInfoC::setLogFile(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    m_logFile = path;
}

QString KDcInfoC::logFile() const
{
    QMutexLocker locker(&m_mutex);
    return m_logFile;
}
