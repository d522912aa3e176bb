// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "faultreceiver.h"

#include "callhistory.h"

#include <QThread>

// Stores every result in the call record it was built with, which must outlive it, noting whether
// the slot ran on the receiver's own thread.
FaultReceiver::FaultReceiver(CallRecord *record, QObject *parent)
    : QObject(parent)
    , m_record(record)
{
}

void FaultReceiver::onResult(QString taskId, tovi::ToviIpcResult result)
{
    m_record->deliveries.append(CallRecord::Delivery{taskId, result, QThread::currentThread() == thread()});
}
