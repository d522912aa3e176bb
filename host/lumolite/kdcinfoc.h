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

/// The host's usage-reporting service. Every posted event is kept in memory, where a test or a
/// host can read it back; when a log file is named (setLogFile, or the environment variable
/// KDCINFO_LOG_FILE when the service is created) each event is also appended to it as one line
/// of JSON. Posting is thread-safe.
class LUMOLITE_EXPORT KDcInfoC : public QObject
{
    Q_OBJECT
public:
    explicit KDcInfoC(QObject *parent = nullptr);
    ~KDcInfoC() override;

    virtual void postGeneralEvent(const QString &eventName, const QHash<QString, QString> &fields, uint arg1, uint arg2,
                                  KDcProbability probability, bool flag);

    QList<KDcEvent> events() const;
    QList<KDcEvent> events(const QString &eventName) const;
    void clear();

    void setLogFile(const QString &path);
    QString logFile() const;

Q_SIGNALS:
    /// Emitted in the posting thread after an event was stored.
    void eventPosted(const QString &eventName);

private:
    mutable QMutex m_mutex;
    QList<KDcEvent> m_events;
    QString m_logFile;
};

#endif
