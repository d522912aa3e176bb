// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KDCINFOC_H
#define LUMOLITE_KDCINFOC_H

#include <lumolite/lumolite_export.h>

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

/// Sampling probability of a usage event, as the reporting service reads it.
using KDcProbability = int;

/// One posted usage event, as the reporting service received it.
struct LUMOLITE_EXPORT KDcEvent {
    QString name;
    QHash<QString, QString> fields;
    uint arg1 = 0;
    uint arg2 = 0;
    KDcProbability probability = 1;
    bool flag = false;
    qint64 postedAtMSecs = 0;
};

/// The host's usage-reporting service. The most recent events are kept in memory, where a test or
/// a host can read them back: a window of retainedEventLimit() events (kDefaultRetainedEvents
/// unless changed; 0 keeps none), the oldest dropped first, so that a host posting for days
/// holds a bounded amount. postedCount() counts every event since creation or clear(). When a
/// log file is named (setLogFile, or the environment variable KDCINFO_LOG_FILE when the service
/// is created) every event is also appended to it as one line of JSON. Posting is thread-safe.
class LUMOLITE_EXPORT KDcInfoC : public QObject
{
    Q_OBJECT
public:
    explicit KDcInfoC(QObject *parent = nullptr);
    ~KDcInfoC() override;

    virtual void postGeneralEvent(const QString &eventName, const QHash<QString, QString> &fields, uint arg1, uint arg2,
                                  KDcProbability probability, bool flag);

    /// Events kept by default: enough for any one test or diagnosis, a few megabytes at most.
    static constexpr int kDefaultRetainedEvents = 4096;

    /// The retained events, oldest first.
    QList<KDcEvent> events() const;
    QList<KDcEvent> events(const QString &eventName) const;
    /// Every event posted since creation or clear(), retained or not.
    qint64 postedCount() const;
    void clear();

    int retainedEventLimit() const;
    /// Keeps at most limit events from now on (negative counts as 0), dropping the oldest.
    void setRetainedEventLimit(int limit);

    void setLogFile(const QString &path);
    QString logFile() const;

Q_SIGNALS:
    /// Emitted in the posting thread after an event was stored.
    void eventPosted(const QString &eventName);

private:
    mutable QMutex m_mutex;
    QList<KDcEvent> m_events;
    qint64 m_postedCount = 0;
    int m_retainedEventLimit = kDefaultRetainedEvents;
    QString m_logFile;
};

#endif
