// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "benchreceiver.h"

// Counts delivered results and stamps them with nanoseconds on a clock it borrows, which must be
// started beforehand and outlive the receiver; reset() clears the tallies but leaves the clock
// running.
BenchReceiver::BenchReceiver(const QElapsedTimer *clock)
    : m_clock(clock)
{
}

void BenchReceiver::reset()
{
    count = finals = errors = 0;
    firstNs = lastNs = -1;
}

void BenchReceiver::onResult(QString taskId, tovi::ToviIpcResult result)
{
    lastNs = m_clock->nsecsElapsed();
    // Only the first result after reset() finds -1 here.
    if (firstNs < 0)
        firstNs = lastNs;
    ++count;
    if (result.state != tovi::StateNormal)
        ++errors;
    if (result.resultMap.value(QStringLiteral("msg_finished")).toBool())
        ++finals;
    if (onEach)
        onEach(taskId, result);
}
