#ifndef TOVI_CLIENT_KCIRROSERVICEUTIL_H
#define TOVI_CLIENT_KCIRROSERVICEUTIL_H

#include <QElapsedTimer>
#include <QObject>

/// Asks the host for the suite's cloud-service process, at most once every 30 seconds, and
/// announces one second after each accepted request that the waiting calls can be looked at.
class KCirroServiceUtil : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 StartIntervalMs = 30000;
    static constexpr int StartCheckDelayMs = 1000;

    explicit KCirroServiceUtil(QObject *parent = nullptr);

    bool checkCirroRunning() const;
    bool startCirroProcess();

Q_SIGNALS:
    void sigStartCirroTiming();

private:
    QElapsedTimer m_lastStartTimer;
};

#endif
