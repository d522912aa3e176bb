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
/// \since 1.2
using KDcProbability = int;

/// One posted usage event, as the reporting service received it.
/// \since 1.2.1
struct LUMOLITE_EXPORT KDcEvent {
    QString name; ///< the event's name, for example "copilot_sdksend"
    QHash<QString, QString> fields; ///< the event's fields
    uint arg1 = 0; ///< the first number given with it
    uint arg2 = 0; ///< the second number given with it
    KDcProbability probability = 1; ///< its sampling probability
    bool flag = false; ///< the flag given with it
    qint64 postedAtMSecs = 0; ///< when it was posted, in milliseconds since the epoch
};

/// The host's usage-reporting service. The most recent events are kept in memory, where a test or
/// a host can read them back: a window of retainedEventLimit() events (kDefaultRetainedEvents
/// unless changed; 0 keeps none), the oldest dropped first, so that a host posting for days
/// holds a bounded amount. postedCount() counts every event since creation or clear(). When a
/// log file is named (setLogFile, or the environment variable KDCINFO_LOG_FILE when the service
/// is created) every event is also appended to it as one line of JSON. Posting is thread-safe.
///
/// The host services hand it out (KHostServices::getDcInfo()); the library posts an event
/// "copilot_sdksend" for every request it sends and "copilot_sdkreceive" for every task that ends.
///
/// \since 1.2
class LUMOLITE_EXPORT KDcInfoC : public QObject
{
    Q_OBJECT
public:
    /// A service with no events, writing to the file KDCINFO_LOG_FILE names, if any.
    /// \param parent The QObject parent.
    explicit KDcInfoC(QObject *parent = nullptr);
    /// Destroys the service and the events it kept.
    ~KDcInfoC() override;

    /// Posts one usage event: keeps it, appends it to the log file, and emits eventPosted().
    /// \param eventName The event's name.
    /// \param fields The event's fields.
    /// \param arg1 A number that goes with it.
    /// \param arg2 Another number that goes with it.
    /// \param probability Its sampling probability.
    /// \param flag A flag that goes with it.
    virtual void postGeneralEvent(const QString &eventName, const QHash<QString, QString> &fields, uint arg1, uint arg2,
                                  KDcProbability probability, bool flag);

    /// Events kept by default: enough for any one test or diagnosis, a few megabytes at most.
    /// \since 1.2.1
    static constexpr int kDefaultRetainedEvents = 4096;

    /// The retained events.
    /// \return The events, oldest first.
    /// \since 1.2.1
    QList<KDcEvent> events() const;
    /// The retained events of one name.
    /// \param eventName The name.
    /// \return Those events, oldest first.
    /// \since 1.2.1
    QList<KDcEvent> events(const QString &eventName) const;
    /// Every event posted since creation or clear(), retained or not.
    /// \return The number of events.
    /// \since 1.2.1
    qint64 postedCount() const;
    /// Forgets the retained events and sets postedCount() to 0.
    /// \since 1.2.1
    void clear();

    /// How many events are kept.
    /// \return The limit, kDefaultRetainedEvents unless changed.
    /// \since 1.2.1
    int retainedEventLimit() const;
    /// Keeps at most limit events from now on, dropping the oldest.
    /// \param limit The number of events; negative counts as 0.
    /// \since 1.2.1
    void setRetainedEventLimit(int limit);

    /// Appends every event posted from now on to a file, as one line of JSON each.
    /// \param path The file; empty writes none.
    /// \since 1.2.1
    void setLogFile(const QString &path);
    /// The file events are appended to.
    /// \return Its path, empty when there is none.
    /// \since 1.2.1
    QString logFile() const;

Q_SIGNALS:
    /// Emitted in the posting thread after an event was stored.
    /// \param eventName The event's name.
    /// \since 1.2.1
    void eventPosted(const QString &eventName);

private:
    mutable QMutex m_mutex;
    QList<KDcEvent> m_events;
    qint64 m_postedCount = 0;
    int m_retainedEventLimit = kDefaultRetainedEvents;
    QString m_logFile;
};

#endif
