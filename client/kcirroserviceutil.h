// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CLIENT_KCIRROSERVICEUTIL_H
#define TOVI_CLIENT_KCIRROSERVICEUTIL_H

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTimer;

/// Asks the host for the suite's cloud-service process, at most once every 30 seconds, and
/// announces one second after each accepted request (sigStartCirroTiming) that the waiting calls
/// can be sent or failed.
///
/// The announcement comes also when the host has no cloud-service proxy (or there is no host
/// application object, or it offers no host services and none were attached): nothing is started then, but the calls
/// waiting for it must still end, and a warning says once why the server cannot be reached.
class KCirroServiceUtil : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 StartIntervalMs = 30000;
    static constexpr int StartCheckDelayMs = 1000;

    explicit KCirroServiceUtil(QObject *parent = nullptr);
    ~KCirroServiceUtil() override;

    /// True when the host's proxy says the cloud-service process runs; false without a host
    /// application object or proxy.
    bool checkCirroRunning() const;
    /// Asks for the process unless a request was accepted less than 30 seconds ago; false when
    /// refused for that reason, true otherwise.
    bool startCirroProcess();

    /// True from an accepted start request until its one-second check has run: calls made
    /// meanwhile wait for that check instead of asking again.
    bool isStartPending() const;
    /// Milliseconds since the last accepted start request, -1 when there was none.
    qint64 msSinceLastStart() const;
    /// The single shot armed by an accepted start request, for diagnostics and tests.
    QTimer *startCheckTimer() const;
    /// Moves the start-request clock forward by ms, so that tests can look at the 30-second limit
    /// without waiting for it.
    void advanceClockForTest(qint64 ms);
    /// Stops (true) or restarts (false) the start-request clock, so that only advanceClockForTest
    /// moves it: a test can then stand 1 ms before the limit however slowly the machine runs it.
    void freezeClockForTest(bool frozen);

Q_SIGNALS:
    void sigStartCirroTiming();

private:
    void warnMissingHostService(const QString &missing);

    /// The start-request clock: milliseconds on a monotonic clock, plus what tests moved it by.
    qint64 clockMs() const;

    QElapsedTimer m_clock;
    qint64 m_lastStartMs = -1; // clockMs() of the last accepted start request, -1 when none
    qint64 m_frozenAtMs = -1; // m_clock's reading while a test holds the clock, -1 when it runs
    QString m_warnedMissing;
    qint64 m_clockOffsetMs = 0;
    QTimer *m_startCheckTimer = nullptr;
};

#endif
