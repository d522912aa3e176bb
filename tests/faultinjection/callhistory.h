// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_CALLHISTORY_H
#define TOVI_TESTS_CALLHISTORY_H

#include "faultschedule.h"

#include <toviclient/tovitypes.h>

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

/// One call of a sequence and everything that came of it.
struct CallRecord {
    struct Delivery {
        QString taskId;
        tovi::ToviIpcResult result;
        bool onReceiverThread = true;
    };

    int index = 0; ///< among the sequence's calls
    int step = 0; ///< the schedule step that made it
    ChannelKind channel = ChannelKind::Request;
    int channelInstance = 0; ///< which channel object made it (a slot gets a new one when destroyed)
    QString tag; ///< "ref_tag": the server writes it into every result's "data"
    QString method;
    QString action;
    bool expectRefused = false;
    bool fromThread = false;
    QString scenario; ///< "ref_scenario": how the server answers
    bool oversizedRequest = false; ///< larger than a frame may be: it must be refused, not sent
    /// The server was killed or restarted after the call was made: what it wrote may not all
    /// have left it.
    bool serverInterrupted = false;

    // Written by the calling thread, under CallHistory's lock.
    bool returned = false;
    QString taskId;

    QList<Delivery> deliveries; ///< the receiver's thread only
    /// Why the call may end without a final result (its receiver or its channel went first).
    QString exemptBecause;

    bool hasFinal() const;
    QString describe() const;
};

/// The history of one sequence: every call, every result, and the invariants they must keep.
class CallHistory
{
public:
    CallRecord *add(CallRecord record);
    /// Sets what asyncCall returned; any thread.
    void setReturned(CallRecord *record, const QString &taskId);

    QVector<CallRecord *> records() const;
    CallRecord *record(int index) const;
    /// Every call returned, and every one that got a task identifier ended or is exempt.
    bool settled() const;
    /// Calls not yet settled, described.
    QStringList unsettled() const;

    /// Every broken invariant, described; empty when the history is sound.
    QStringList violations() const;
    /// Results per call, to see later that nothing more arrived.
    QVector<int> deliveryCounts() const;

private:
    mutable QMutex m_mutex;
    std::vector<std::unique_ptr<CallRecord>> m_records;
};

#endif
