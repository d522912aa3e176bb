// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_BENCH_BENCHRECEIVER_H
#define TOVI_BENCH_BENCHRECEIVER_H

#include <toviclient/tovitypes.h>

#include <QElapsedTimer>
#include <QObject>

#include <functional>

/// A receiver of results with the slot signature every channel delivers to. It keeps nothing
/// but counts and the times of the first and the last result, read from a clock shared by the
/// whole run.
class BenchReceiver : public QObject
{
    Q_OBJECT
public:
    explicit BenchReceiver(const QElapsedTimer *clock);

    void reset();

    int count = 0;
    int finals = 0;
    int errors = 0;
    qint64 firstNs = -1;
    qint64 lastNs = -1;
    /// Runs after each result is counted.
    std::function<void(const QString &taskId, const tovi::ToviIpcResult &result)> onEach;

public Q_SLOTS:
    void onResult(QString taskId, tovi::ToviIpcResult result);

private:
    const QElapsedTimer *m_clock;
};

#endif
