// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_SEQUENCERUNNER_H
#define TOVI_TESTS_SEQUENCERUNNER_H

#include "callhistory.h"
#include "faultschedule.h"

#include <toviclient/icopilotnotify.h>

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <vector>

class FaultReceiver;
class QThread;
class RefServerProcess;

/// Plays one schedule against the library and the reference server, through the exported
/// functions and the channels only, and writes what happens into a CallHistory.
///
/// Steps run one after another from the event loop, each after its delay; finished() comes
/// after the last. settle() then brings the server back, waits until every call has ended and
/// the library holds no record of them, and tears the channels down.
class SequenceRunner : public QObject
{
    Q_OBJECT
public:
    SequenceRunner(const Schedule &schedule, RefServerProcess &server, QObject *parent = nullptr);
    ~SequenceRunner() override;

    void start();
    bool isFinished() const { return m_finished; }
    const CallHistory &history() const { return m_history; }

    /// Server running and awake, worker threads done: what must hold before the wait for the
    /// calls to end.
    void restoreServer();
    bool threadsFinished() const;
    /// Destroys every channel.
    void destroyChannels();
    /// The receivers, handed over so that they outlive the runner (late results would show).
    std::vector<std::unique_ptr<FaultReceiver>> takeReceivers();
    /// Problems met while running steps (a server that would not start).
    QStringList problems() const { return m_problems; }

Q_SIGNALS:
    void finished();

private:
    void runStep();
    void call(int stepIndex, const Step &step);
    void threadCalls(int stepIndex, const Step &step);
    void destroyReceiver(const Step &step);
    void destroyChannel(int slot);
    /// Destroys the channel in slot; the calls it was answering are let off their final result.
    void retireChannel(int slot);
    void startServer();
    tovi::ICopilotNotify *channel(int slot);
    /// Every call made so far may have lost what the server still had to send.
    void markServerInterrupted();
    CallRecord *newRecord(int stepIndex, const Step &step, int slot, const QString &tag, bool fromThread);

    const Schedule m_schedule;
    RefServerProcess &m_server;
    CallHistory m_history;
    std::array<tovi::ICopilotNotify *, kChannelSlots> m_channels{};
    std::array<int, kChannelSlots> m_channelInstances{};
    /// Receivers by call index; deleted ones stay as null.
    std::map<int, std::unique_ptr<FaultReceiver>> m_receivers;
    struct Worker {
        QThread *thread = nullptr;
        tovi::ICopilotRequestNotify *channel = nullptr;
        QVector<int> calls;
    };
    std::vector<Worker> m_workers;
    int m_next = 0;
    bool m_frozen = false;
    bool m_finished = false;
    QStringList m_problems;
};

#endif
