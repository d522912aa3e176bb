// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "faultschedule.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <random>

namespace {

// Turns a seed and a set of enabled faults into a list of steps: calls, worker calls, and acts
// against the server, the channels and the receivers. makeSchedule() runs one Generator once;
// step() picks what comes next, the call builders fill in method and arguments, and add() appends
// the step and keeps the call count from which tags and receiver targets are drawn. The generator
// also tracks the server state and session its own steps imply, so a dead server is not killed
// again. The other functions turn faults, slots and steps into text for options and reports.
struct FaultName {
    Fault fault;
    const char *name;
};

// name(), all() and parse() read this one table. A fault without a row here has an empty name,
// cannot be given on the command line and is missing from all(), which supplies the set enabled by
// default.
const FaultName kFaultNames[] = {
    {Fault::Drop, "drop"},
    {Fault::Kill, "kill"},
    {Fault::Restart, "restart"},
    {Fault::Garbage, "garbage"},
    {Fault::ExceptionReply, "exception_reply"},
    {Fault::Stall, "stall"},
    {Fault::NeverRead, "never_read"},
    {Fault::OversizedRequest, "oversized_request"},
    {Fault::OversizedReply, "oversized_reply"},
    {Fault::UndecodableReply, "undecodable_reply"},
    {Fault::WriteThenClose, "write_then_close"},
    {Fault::ReceiverDestroyed, "receiver_destroyed"},
    {Fault::ChannelDestroyed, "channel_destroyed"},
    {Fault::SessionRenewal, "session_renewal"},
    {Fault::RefusedCall, "refused_call"},
    {Fault::ConstRefArgument, "const_ref_argument"},
    {Fault::Threads, "threads"},
};

/// Just over the 100 MB frame limit.
constexpr int kOversizedRequestBytes = 100 * 1024 * 1024 + 64 * 1024;

QString jsonText(const QVariantMap &object)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact));
}

/// The generator: one seeded engine, the enabled faults, and what the schedule has done so far
/// (the server's state, each session channel's session), so that every step makes sense where
/// it stands.
class Generator
{
public:
    Generator(quint64 seed, const QSet<Fault> &enabled)
        : m_engine(seed)
        , m_enabled(enabled)
    {
        m_schedule.seed = seed;
    }

    // Meant to be called once, since a second call would append to the same schedule. The steps
    // may end with the server frozen or dead: no closing step repairs that, so whoever plays the
    // schedule has to restore the server afterwards.
    Schedule run()
    {
        const int steps = between(6, 22);
        for (int i = 0; i < steps; ++i)
            step();
        return m_schedule;
    }

private:
    // The state the steps so far should have produced, not a reading of the real process. Running
    // goes to Frozen or Dead, Frozen to Running or Dead, and Dead only to Running.
    enum ServerState { Running, Frozen, Dead };

    // Every random choice comes through here, from one engine, so adding, removing or reordering a
    // draw changes what later draws give for a seed. Draws sit in separate statements or behind &&
    // and ||, which fixes their order. The C++ standard leaves the distribution's algorithm to the
    // library, so a seed is sure to repeat its schedule only with the same standard library
    // implementation.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }
    bool chance(int percent) { return between(1, 100) <= percent; }
    // Where both are needed, callers test this before chance(), so a disabled fault consumes no
    // draw; the same seed with other faults enabled can therefore give a quite different schedule.
    bool on(Fault f) const { return m_enabled.contains(f); }

    void add(Step s)
    {
        if (s.kind == Step::Call)
            ++m_calls;
        if (s.kind == Step::ThreadCalls)
            m_calls += s.count;
        m_schedule.steps.append(std::move(s));
    }

    // Names the call about to be added, so it must be read before add() raises the count. With
    // seed 17 and 4 calls so far the tag is s17-c4; if that step makes 5 worker calls, the next
    // tag is s17-c9.
    QString nextTag() { return QStringLiteral("s%1-c%2").arg(m_schedule.seed).arg(m_calls); }

    void step()
    {
        if (m_server == Frozen) {
            // A peer that reads nothing: calls keep coming, some large, then it wakes or dies.
            if (chance(60)) {
                Step s = requestCall(between(0, 1));
                s.payloadBytes = between(64, 1024) * 1024;
                add(s);
                return;
            }
            Step s;
            // With kills enabled the frozen server dies 40 times in 100 and otherwise wakes;
            // without them it can only wake.
            s.kind = (on(Fault::Kill) && chance(40)) ? Step::KillServer : Step::ThawServer;
            s.delayMs = between(0, 200);
            m_server = s.kind == Step::KillServer ? Dead : Running;
            add(s);
            return;
        }
        // The other half falls through, so calls also meet a dead server; kill, restart and freeze
        // below all require Running.
        if (m_server == Dead && chance(50)) {
            Step s;
            s.kind = Step::StartServer;
            s.delayMs = between(0, 300);
            m_server = Running;
            add(s);
            return;
        }

        // The bounds are cumulative: 55 percent calls, then 7, 8, 6, 6 and 5 percent for the
        // faults, and calls again for the last 13. A branch whose fault is off passes its share
        // down the chain: a roll of 60 without Threads becomes a destroyed receiver, if that is
        // enabled and a call exists.
        const int roll = between(1, 100);
        if (roll <= 55) {
            call();
        } else if (roll <= 62 && on(Fault::Threads)) {
            Step s;
            s.kind = Step::ThreadCalls;
            s.slot = between(0, 1);
            s.count = between(2, 8);
            s.args.insert(QStringLiteral("ref_tag"), nextTag()); // the prefix; each call adds its number
            add(s);
        } else if (roll <= 70 && on(Fault::ReceiverDestroyed) && m_calls > 0) {
            Step s;
            s.kind = Step::DestroyReceiver;
            // An index into all calls planned so far, worker calls included; the m_calls > 0 test
            // above keeps the range from being empty.
            s.target = between(0, m_calls - 1);
            s.delayMs = between(0, 100);
            add(s);
        } else if (roll <= 76 && on(Fault::ChannelDestroyed)) {
            Step s;
            s.kind = Step::DestroyChannel;
            s.slot = between(0, kChannelSlots - 1);
            s.delayMs = between(0, 100);
            // A replaced channel has no session, so the next session call must ask for one first.
            if (channelKindOfSlot(s.slot) == ChannelKind::Session)
                m_sessionAsked = false;
            add(s);
        } else if (roll <= 82 && m_server == Running && (on(Fault::Kill) || on(Fault::Restart))) {
            Step s;
            // With both faults on a coin decides; with one on, that one is taken and no coin is
            // drawn. A restart leaves m_server at Running, as it is meant to end with the server
            // up.
            s.kind = (on(Fault::Kill) && (!on(Fault::Restart) || chance(50))) ? Step::KillServer : Step::RestartServer;
            s.delayMs = between(0, 150);
            if (s.kind == Step::KillServer)
                m_server = Dead;
            add(s);
        } else if (roll <= 87 && m_server == Running && on(Fault::NeverRead)) {
            Step s;
            s.kind = Step::FreezeServer;
            s.delayMs = between(0, 100);
            m_server = Frozen;
            add(s);
        } else {
            call();
        }
    }

    void call()
    {
        const int slot = between(0, kChannelSlots - 1);
        if (on(Fault::RefusedCall) && chance(6)) {
            add(refusedCall(slot));
            return;
        }
        switch (channelKindOfSlot(slot)) {
        case ChannelKind::Request:
            add(requestCall(slot));
            break;
        case ChannelKind::Session:
            add(sessionCall(slot));
            break;
        case ChannelKind::History:
            add(historyCall(slot));
            break;
        case ChannelKind::Instruction:
            add(instructionCall(slot));
            break;
        }
    }

    Step baseCall(int slot)
    {
        Step s;
        s.kind = Step::Call;
        s.slot = slot;
        s.delayMs = between(0, 60);
        s.args.insert(QStringLiteral("ref_tag"), nextTag());
        return s;
    }

    Step requestCall(int slot)
    {
        Step s = baseCall(slot);
        s.method = QStringLiteral("copilotIpcCall");
        s.action = QStringLiteral("fault.request");
        s.constRefSpelling = on(Fault::ConstRefArgument) && chance(30);
        s.args.insert(QStringLiteral("question"), QStringLiteral("question %1").arg(m_calls));

        struct Choice {
            const char *scenario;
            int weight;
            bool enabled;
        };
        const Choice choices[] = {
            {"result", 20, true},
            {"stream", 20, true},
            {"many", 4, true},
            {"echo", 4, true},
            {"service_code", 4, true},
            {"msg_failed", 3, true},
            {"state", 3, true},
            {"push_without_task", 3, true},
            {"missing_field", 3, true},
            {"drop", 6, on(Fault::Drop)},
            {"garbage", 4, on(Fault::Garbage)},
            {"oversized", 3, on(Fault::OversizedReply)},
            {"exception", 5, on(Fault::ExceptionReply)},
            {"undecodable", 3, on(Fault::UndecodableReply)},
            {"write_close", 5, on(Fault::WriteThenClose)},
        };
        // Only enabled scenarios count: the weights add up to 64 without faults and 90 with all of
        // them, so drop then has 6 chances in 90.
        int total = 0;
        for (const Choice &c : choices)
            total += c.enabled ? c.weight : 0;
        int pick = between(1, total);
        QString scenario;
        for (const Choice &c : choices) {
            if (!c.enabled)
                continue;
            // Each weight is taken off the pick until it reaches zero or less. A pick of 45 goes
            // to 25, 5, 1 and -3, which selects echo. As the pick is at most the total, some
            // scenario is always found.
            pick -= c.weight;
            if (pick <= 0) {
                scenario = QString::fromLatin1(c.scenario);
                break;
            }
        }
        s.args.insert(QStringLiteral("ref_scenario"), scenario);
        if (scenario == QLatin1String("stream") || scenario == QLatin1String("drop") || scenario == QLatin1String("missing_field")) {
            s.args.insert(QStringLiteral("ref_count"), QString::number(between(1, 12)));
            s.args.insert(QStringLiteral("ref_interval_ms"), QString::number(between(0, 25)));
        }
        if (scenario == QLatin1String("write_close")) {
            // Far more than the socket reads ahead at once: most of it still lies in the kernel
            // when the answers to the first pushes find the server gone.
            s.args.insert(QStringLiteral("ref_count"), QString::number(between(1, 600)));
        }
        if (scenario == QLatin1String("many")) {
            s.args.insert(QStringLiteral("ref_count"), QString::number(between(20, 400)));
            s.args.insert(QStringLiteral("ref_chunk_bytes"), QString::number(between(50, 2000)));
        }
        if (on(Fault::Stall) && chance(15))
            s.args.insert(QStringLiteral("ref_delay_ms"), QString::number(between(100, 1200)));
        if (chance(8) && scenario != QLatin1String("echo"))
            s.payloadBytes = between(1, 512) * 1024;
        // This replaces a payload chosen just above, and the flag is tested before chance() so
        // that no second one can be picked.
        if (on(Fault::OversizedRequest) && !m_oversizedDone && chance(2)) {
            m_oversizedDone = true; // one per sequence: it costs a few hundred megabytes for a moment
            s.payloadBytes = kOversizedRequestBytes;
        }
        return s;
    }

    Step sessionCall(int slot)
    {
        Step s = baseCall(slot);
        s.method = QStringLiteral("copilotIpcCall");
        s.constRefSpelling = on(Fault::ConstRefArgument) && chance(30);
        // Asking for a session again while an answer streams renews the session under it.
        if (!m_sessionAsked || (on(Fault::SessionRenewal) && chance(10))) {
            // The first call built here is always this request, and so is the first one after a
            // close or a destroyed channel, because a message needs a session.
            m_sessionAsked = true;
            s.action = QStringLiteral("get_chat_session");
            // A lifetime of 6 s renews the session a second after it was made, mid-answer.
            if (on(Fault::SessionRenewal) && chance(40))
                s.args.insert(QStringLiteral("ref_session_lifetime"), QStringLiteral("6"));
            return s;
        }
        if (chance(8)) {
            s.action = QStringLiteral("close_session");
            m_sessionAsked = false;
            return s;
        }
        s.action = QStringLiteral("send_completion_msg");
        s.args.insert(QStringLiteral("data"), jsonText({{QStringLiteral("content"), QStringLiteral("chat %1").arg(m_calls)}}));
        s.args.insert(QStringLiteral("ref_session_chunks"), QString::number(between(1, 30)));
        s.args.insert(QStringLiteral("ref_session_push_delay_ms"), QString::number(between(1, 60)));
        // The server calls the session expired: it is renewed and the request goes out again.
        if (on(Fault::SessionRenewal) && chance(10))
            s.args.insert(QStringLiteral("ref_session_expired"), QStringLiteral("*"));
        return s;
    }

    // Three session names are shared by all history calls, so creating, reading and deleting can
    // meet on the same one.
    Step historyCall(int slot)
    {
        Step s = baseCall(slot);
        const char *methods[] = {"getSessMsgHistory", "createMsgHistory", "deleteMsgHistory"};
        s.method = QString::fromLatin1(methods[between(0, 2)]);
        s.args.insert(QStringLiteral("chat_sess_id"), QStringLiteral("fault-session-%1").arg(between(1, 3)));
        s.args.insert(QStringLiteral("data"), jsonText({{QStringLiteral("content"), QStringLiteral("message %1").arg(m_calls)}}));
        return s;
    }

    Step instructionCall(int slot)
    {
        Step s = baseCall(slot);
        const char *methods[] = {"instructionCategory", "instructionList", "instructionManagerList"};
        s.method = QString::fromLatin1(methods[between(0, 2)]);
        return s;
    }

    // Builds a call with one flaw and no other: either a receiver slot or operation that does not
    // exist, or a wrong argument type. Two flaws at once would hide whether each is refused by
    // itself.
    Step refusedCall(int slot)
    {
        Step s;
        switch (channelKindOfSlot(slot)) {
        case ChannelKind::Request:
        case ChannelKind::Session:
            s = baseCall(slot);
            s.method = QStringLiteral("copilotIpcCall");
            s.action = QStringLiteral("fault.refused");
            if (chance(50))
                s.receiverSlot = QStringLiteral("noSuchSlot");
            else
                s.wrongArgumentType = true;
            break;
        case ChannelKind::History:
        case ChannelKind::Instruction:
            s = baseCall(slot);
            if (chance(50)) {
                s.method = QStringLiteral("noSuchOperation");
            } else {
                s.method = channelKindOfSlot(slot) == ChannelKind::History ? QStringLiteral("getSessMsgHistory")
                                                                           : QStringLiteral("instructionCategory");
                s.wrongArgumentType = true;
            }
            break;
        }
        s.expectRefused = true;
        return s;
    }

    std::mt19937_64 m_engine;
    const QSet<Fault> m_enabled;
    Schedule m_schedule;
    // Calls planned so far, which is also the number the next call gets.
    int m_calls = 0;
    ServerState m_server = Running;
    // One flag is enough because slot 2 is the only session slot.
    bool m_sessionAsked = false;
    bool m_oversizedDone = false;
};

} // namespace

namespace FaultNames {

QString name(Fault fault)
{
    for (const FaultName &f : kFaultNames) {
        if (f.fault == fault)
            return QString::fromLatin1(f.name);
    }
    return QString();
}

QVector<Fault> all()
{
    QVector<Fault> out;
    for (const FaultName &f : kFaultNames)
        out.append(f.fault);
    return out;
}

// The match is exact, including case and spaces, so the caller trims first. On failure *fault is
// left untouched.
bool parse(const QString &name, Fault *fault)
{
    for (const FaultName &f : kFaultNames) {
        if (name == QLatin1String(f.name)) {
            *fault = f.fault;
            return true;
        }
    }
    return false;
}

} // namespace FaultNames

// Slots 0 and 1 are the request channels the generator uses for worker calls and for a frozen
// server; a number without a case also counts as Request.
ChannelKind channelKindOfSlot(int slot)
{
    switch (slot) {
    case 2:
        return ChannelKind::Session;
    case 3:
        return ChannelKind::History;
    case 4:
        return ChannelKind::Instruction;
    default:
        return ChannelKind::Request;
    }
}

QString channelKindName(ChannelKind kind)
{
    switch (kind) {
    case ChannelKind::Request:
        return QStringLiteral("request");
    case ChannelKind::Session:
        return QStringLiteral("session");
    case ChannelKind::History:
        return QStringLiteral("history");
    case ChannelKind::Instruction:
        return QStringLiteral("instruction");
    }
    return QString();
}

QString Step::describe() const
{
    const QString wait = delayMs > 0 ? QStringLiteral("+%1ms ").arg(delayMs) : QString();
    switch (kind) {
    case Call: {
        QStringList parts;
        for (auto it = args.constBegin(); it != args.constEnd(); ++it)
            parts.append(it.key() + QLatin1Char('=') + it.value().toString().left(40));
        // Reads like "+12ms call request#0 copilotIpcCall fault.request {...}". Free text goes in
        // with the last arg call, so percent signs in it are not replaced.
        QString text = QStringLiteral("%1call %2#%3 %4 %5 {%6}")
                           .arg(wait, channelKindName(channelKindOfSlot(slot)))
                           .arg(slot)
                           .arg(method, action, parts.join(QStringLiteral(", ")));
        if (payloadBytes > 0)
            text += QStringLiteral(" payload=%1B").arg(payloadBytes);
        if (constRefSpelling)
            text += QStringLiteral(" const-ref");
        if (wrongArgumentType)
            text += QStringLiteral(" wrong-argument-type");
        if (receiverSlot != QLatin1String("onResult"))
            text += QStringLiteral(" receiver-slot=") + receiverSlot;
        return text;
    }
    case ThreadCalls:
        return QStringLiteral("%1%2 calls from a worker thread on request#%3").arg(wait).arg(count).arg(slot);
    case DestroyReceiver:
        return QStringLiteral("%1destroy the receiver of call %2").arg(wait).arg(target);
    case DestroyChannel:
        return QStringLiteral("%1destroy channel %2#%3").arg(wait, channelKindName(channelKindOfSlot(slot))).arg(slot);
    case KillServer:
        return wait + QStringLiteral("kill the server");
    case RestartServer:
        return wait + QStringLiteral("restart the server");
    case FreezeServer:
        return wait + QStringLiteral("freeze the server (it reads nothing)");
    case ThawServer:
        return wait + QStringLiteral("thaw the server");
    case StartServer:
        return wait + QStringLiteral("start the server");
    }
    return QString();
}

// Counts as Generator::add() does: three calls and one worker step of 5 make 8.
int Schedule::callCount() const
{
    int n = 0;
    for (const Step &s : steps)
        n += s.kind == Step::Call ? 1 : s.kind == Step::ThreadCalls ? s.count : 0;
    return n;
}

QString Schedule::describe() const
{
    QStringList lines;
    for (int i = 0; i < steps.size(); ++i)
        lines.append(QStringLiteral("  %1. %2").arg(i).arg(steps.at(i).describe()));
    return lines.join(QLatin1Char('\n'));
}

Schedule makeSchedule(quint64 seed, const QSet<Fault> &enabled)
{
    return Generator(seed, enabled).run();
}
