// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "sequencerunner.h"

#include "faultreceiver.h"
#include "refserverprocess.h"

#include <toviclient/toviclient.h>

#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/types.h>

namespace {

// Plays a schedule of calls and server faults as a chain of single-shot timers, where each step
// runs, advances m_next and arms the next one. Each call gets a record in m_history and a receiver
// stored under the record's index, and the task identifier that asyncCall returns is written back
// to the record. Steps that break something first mark the affected records, so that a missing
// result can be told from a lost one. Thread steps run on workers with their own channel, which
// the destructor joins before it frees anything they use.
tovi::ICopilotNotify *createChannel(ChannelKind kind)
{
    switch (kind) {
    case ChannelKind::Request:
        return CreateCopilotRequestChannel();
    case ChannelKind::Session:
        return CreateCopilotSessionChannel();
    case ChannelKind::History:
        return CreateCopilotMsgHistoryChannel();
    case ChannelKind::Instruction:
        return CreateInstructionCenterChannel();
    }
    return nullptr;
}

/// The request as the call passes it, with a payload of the asked size.
tovi::ToviIpcArg requestOf(const Step &step, const QString &tag)
{
    tovi::ToviIpcArg arg{step.action, step.args};
    // Replaces a ref_tag already in the step's arguments, which is how calls made from one thread
    // step get different tags.
    arg.argMap.insert(QStringLiteral("ref_tag"), tag);
    if (step.payloadBytes > 0)
        arg.argMap.insert(QStringLiteral("payload"), QString(step.payloadBytes, QLatin1Char('p')));
    return arg;
}

// wrongArgumentType is tested first and so wins over constRefSpelling, which matters only for
// channels that take a record. Q_ARG passes on its type as written text and only points at the
// value, so the spellings are distinct cases and arg must live until asyncCall returns.
QString callChannel(tovi::ICopilotNotify *channel, ChannelKind kind, const Step &step, const tovi::ToviIpcArg &arg, QObject *receiver)
{
    const bool takesRecord = kind == ChannelKind::Request || kind == ChannelKind::Session;
    if (step.wrongArgumentType) {
        // The type the channel does not take: a map where a record belongs, and the other way.
        if (takesRecord)
            return channel->asyncCall(step.method, Q_ARG(QVariantMap, arg.argMap), receiver, step.receiverSlot);
        return channel->asyncCall(step.method, Q_ARG(tovi::ToviIpcArg, arg), receiver, step.receiverSlot);
    }
    if (!takesRecord)
        return channel->asyncCall(step.method, Q_ARG(QVariantMap, arg.argMap), receiver, step.receiverSlot);
    if (step.constRefSpelling)
        return channel->asyncCall(step.method, Q_ARG(const tovi::ToviIpcArg &, arg), receiver, step.receiverSlot);
    return channel->asyncCall(step.method, Q_ARG(tovi::ToviIpcArg, arg), receiver, step.receiverSlot);
}

} // namespace

SequenceRunner::SequenceRunner(const Schedule &schedule, RefServerProcess &server, QObject *parent)
    : QObject(parent)
    , m_schedule(schedule)
    , m_server(server)
{
    for (int slot = 0; slot < kChannelSlots; ++slot)
        m_channels[size_t(slot)] = createChannel(channelKindOfSlot(slot));
}

// Waits for each worker without a time limit, because its thread still uses the worker's channel
// and m_history. Only then can the thread object and that channel go.
SequenceRunner::~SequenceRunner()
{
    for (Worker &w : m_workers) {
        w.thread->wait();
        delete w.thread;
        DestroyCopilotChannel(w.channel);
    }
    destroyChannels();
}

// Connect to finished() before calling this: with an empty schedule the signal is emitted before
// start() returns.
void SequenceRunner::start()
{
    m_next = 0;
    runStep();
}

// The next timer is armed only after the current step has run, so delays add to the time steps
// take: with delays of 10 and 20 ms, the second step comes at least 20 ms after the first has
// ended. The runner is the timer's context object, so deleting it cancels a pending step.
void SequenceRunner::runStep()
{
    if (m_next >= m_schedule.steps.size()) {
        m_finished = true;
        Q_EMIT finished();
        return;
    }
    const int index = m_next;
    const Step &step = m_schedule.steps.at(index);
    QTimer::singleShot(step.delayMs, Qt::PreciseTimer, this, [this, index]() {
        const Step &s = m_schedule.steps.at(index);
        switch (s.kind) {
        case Step::Call:
            call(index, s);
            break;
        case Step::ThreadCalls:
            threadCalls(index, s);
            break;
        case Step::DestroyReceiver:
            destroyReceiver(s);
            break;
        case Step::DestroyChannel:
            destroyChannel(s.slot);
            break;
        case Step::KillServer:
            // Marked before the kill, so the flag covers the calls made up to here; calls from
            // later steps start without it.
            markServerInterrupted();
            m_server.kill();
            m_frozen = false;
            break;
        case Step::RestartServer:
            markServerInterrupted();
            m_server.stop();
            startServer();
            break;
        case Step::FreezeServer:
            // m_frozen is set only if the signal was delivered, so a thaw has no effect without a
            // freeze that worked.
            if (m_server.isRunning() && ::kill(pid_t(m_server.pid()), SIGSTOP) == 0)
                m_frozen = true;
            break;
        case Step::ThawServer:
            if (m_frozen && m_server.isRunning())
                ::kill(pid_t(m_server.pid()), SIGCONT);
            m_frozen = false;
            break;
        case Step::StartServer:
            startServer();
            break;
        }
        ++m_next;
        runStep();
    });
}

void SequenceRunner::markServerInterrupted()
{
    for (CallRecord *r : m_history.records())
        r->serverInterrupted = true;
}

tovi::ICopilotNotify *SequenceRunner::channel(int slot)
{
    return m_channels[size_t(slot)];
}

CallRecord *SequenceRunner::newRecord(int stepIndex, const Step &step, int slot, const QString &tag, bool fromThread)
{
    CallRecord r;
    r.step = stepIndex;
    r.channel = channelKindOfSlot(slot);
    // Slot instances count up from 0, so -1 never matches one and a worker's call is not tied to
    // any slot's channel.
    r.channelInstance = fromThread ? -1 : m_channelInstances[size_t(slot)];
    r.tag = tag;
    r.method = step.method;
    r.action = step.action;
    r.expectRefused = step.expectRefused;
    r.fromThread = fromThread;
    r.scenario = step.args.value(QStringLiteral("ref_scenario")).toString();
    // The frame limit, 100 MB (Thrift's default maximum message size).
    r.oversizedRequest = step.payloadBytes > 100 * 1024 * 1024;
    return m_history.add(std::move(r));
}

// The receiver is moved into m_receivers after the call; the move changes the owner, not the
// address that asyncCall was given.
void SequenceRunner::call(int stepIndex, const Step &step)
{
    const QString tag = step.args.value(QStringLiteral("ref_tag")).toString();
    CallRecord *record = newRecord(stepIndex, step, step.slot, tag, false);
    auto receiver = std::make_unique<FaultReceiver>(record);
    const tovi::ToviIpcArg arg = requestOf(step, tag);
    const QString taskId = callChannel(channel(step.slot), record->channel, step, arg, receiver.get());
    m_history.setReturned(record, taskId);
    m_receivers[record->index] = std::move(receiver);
}

void SequenceRunner::threadCalls(int stepIndex, const Step &step)
{
    // The worker has a request channel of its own: the schedule may destroy the others meanwhile.
    Worker worker;
    worker.channel = CreateCopilotRequestChannel();
    Step each = step;
    each.method = QStringLiteral("copilotIpcCall");
    each.action = QStringLiteral("fault.thread");
    each.args.insert(QStringLiteral("ref_scenario"), QStringLiteral("stream"));
    each.args.insert(QStringLiteral("ref_count"), QStringLiteral("3"));
    QVector<QPair<CallRecord *, FaultReceiver *>> calls;
    // Records and receivers are all made here, before the thread starts, so the worker never
    // changes m_receivers or adds records. With ref_tag "a" and a count of 3, the tags are a-t0,
    // a-t1 and a-t2.
    for (int i = 0; i < step.count; ++i) {
        const QString tag = step.args.value(QStringLiteral("ref_tag")).toString() + QStringLiteral("-t%1").arg(i);
        CallRecord *record = newRecord(stepIndex, each, step.slot, tag, true);
        auto receiver = std::make_unique<FaultReceiver>(record);
        calls.append({record, receiver.get()});
        worker.calls.append(record->index);
        m_receivers[record->index] = std::move(receiver);
    }
    CallHistory *history = &m_history;
    tovi::ICopilotRequestNotify *channel = worker.channel;
    // Everything but the history and the channel is captured by copy, so the thread doesn't depend
    // on this function's locals.
    worker.thread = QThread::create([history, channel, each, calls]() {
        for (const auto &c : calls) {
            const QString taskId = callChannel(channel, ChannelKind::Request, each, requestOf(each, c.first->tag), c.second);
            history->setReturned(c.first, taskId);
        }
    });
    worker.thread->start();
    m_workers.push_back(worker);
}

// Does nothing for an unknown index or a receiver already deleted. The exemption is set only while
// the final result is outstanding, so a call that has ended is still judged in full.
void SequenceRunner::destroyReceiver(const Step &step)
{
    CallRecord *record = m_history.record(step.target);
    if (!record)
        return;
    // A worker thread may still be passing this receiver to asyncCall.
    for (const Worker &w : m_workers) {
        if (w.calls.contains(step.target) && !w.thread->isFinished())
            return;
    }
    auto it = m_receivers.find(step.target);
    if (it == m_receivers.end() || !it->second)
        return;
    if (!record->hasFinal())
        record->exemptBecause = QStringLiteral("receiver destroyed before the final result");
    it->second.reset();
}

void SequenceRunner::retireChannel(int slot)
{
    const ChannelKind kind = channelKindOfSlot(slot);
    // The request channel is not on the way back: its results still reach the receivers. Every
    // other channel is, and its calls end with it.
    if (kind != ChannelKind::Request) {
        // The instance number leaves out calls made on an earlier channel in this slot, and an
        // exemption already given keeps its first reason.
        for (CallRecord *r : m_history.records()) {
            if (r->channel == kind && !r->fromThread && r->channelInstance == m_channelInstances[size_t(slot)] && !r->hasFinal() &&
                r->exemptBecause.isEmpty())
                r->exemptBecause = QStringLiteral("channel destroyed before the final result");
        }
    }
    DestroyCopilotChannel(m_channels[size_t(slot)]);
    m_channels[size_t(slot)] = nullptr;
}

// The instance number goes up only after retireChannel, which needs the old one to find the calls
// of the channel being destroyed.
void SequenceRunner::destroyChannel(int slot)
{
    retireChannel(slot);
    m_channels[size_t(slot)] = createChannel(channelKindOfSlot(slot));
    ++m_channelInstances[size_t(slot)];
}

// A failed start is noted in m_problems and the sequence goes on.
void SequenceRunner::startServer()
{
    if (m_server.isRunning())
        return;
    if (!m_server.restart())
        m_problems.append(QStringLiteral("the server did not start: ") + m_server.errorString());
}

void SequenceRunner::restoreServer()
{
    // A stopped process still exists, so startServer() alone could take it for running and leave
    // it asleep.
    if (m_frozen && m_server.isRunning())
        ::kill(pid_t(m_server.pid()), SIGCONT);
    m_frozen = false;
    startServer();
}

bool SequenceRunner::threadsFinished() const
{
    for (const Worker &w : m_workers) {
        if (!w.thread->isFinished())
            return false;
    }
    return true;
}

// Empty slots are skipped, so the destructor can call this again after an earlier teardown. Worker
// channels are not included.
void SequenceRunner::destroyChannels()
{
    for (int slot = 0; slot < kChannelSlots; ++slot) {
        if (m_channels[size_t(slot)])
            retireChannel(slot);
    }
}

// Leaves out receivers already deleted and empties the map, so a second call returns nothing.
std::vector<std::unique_ptr<FaultReceiver>> SequenceRunner::takeReceivers()
{
    std::vector<std::unique_ptr<FaultReceiver>> out;
    for (auto &entry : m_receivers) {
        if (entry.second)
            out.push_back(std::move(entry.second));
    }
    m_receivers.clear();
    return out;
}
