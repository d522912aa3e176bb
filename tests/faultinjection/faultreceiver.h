// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_FAULTRECEIVER_H
#define TOVI_TESTS_FAULTRECEIVER_H

#include <toviclient/tovitypes.h>

#include <QObject>
#include <QString>

struct CallRecord;

/// The receiver of one call: every result it gets goes into the call's record, so that a result
/// meant for another call shows up where it does not belong.
class FaultReceiver : public QObject
{
    Q_OBJECT
public:
    explicit FaultReceiver(CallRecord *record, QObject *parent = nullptr);

    CallRecord *record() const { return m_record; }

public Q_SLOTS:
    void onResult(QString taskId, tovi::ToviIpcResult result);

private:
    CallRecord *const m_record;
};

#endif
