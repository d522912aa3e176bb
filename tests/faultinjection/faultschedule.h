// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_FAULTSCHEDULE_H
#define TOVI_TESTS_FAULTSCHEDULE_H

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

/// The kinds of trouble a schedule may contain. Each has a name, used on the command line.
enum class Fault {
    Drop, ///< the server closes the connection mid-stream
    Kill, ///< the server dies (SIGKILL) and comes back later
    Restart, ///< the server stops cleanly and starts again
    Garbage, ///< a frame that holds no Thrift message
    ExceptionReply, ///< a Thrift exception in place of the reply
    Stall, ///< the reply is held back for a while
    NeverRead, ///< the server stops reading (SIGSTOP) while calls, some large, keep coming
    OversizedRequest, ///< a request larger than the frame limit
    OversizedReply, ///< a frame header claiming more than the frame limit
    UndecodableReply, ///< a whole reply frame that cannot be decoded
    WriteThenClose, ///< the server writes a whole answer at once, then closes the connection
    ReceiverDestroyed, ///< a receiver is deleted while its task runs
    ChannelDestroyed, ///< a channel is destroyed while its calls run
    SessionRenewal, ///< the chat session is renewed while an answer streams
    RefusedCall, ///< a call that cannot be made (no such slot, wrong argument type, unknown method)
    ConstRefArgument, ///< the argument spelled Q_ARG(const tovi::ToviIpcArg &, ...)
    Threads, ///< calls from worker threads
};

inline uint qHash(Fault fault, uint seed = 0)
{
    return ::qHash(int(fault), seed);
}

namespace FaultNames {
QString name(Fault fault);
/// Every fault, in declaration order.
QVector<Fault> all();
/// The fault of that name; false when there is none.
bool parse(const QString &name, Fault *fault);
} // namespace FaultNames

/// The channels a sequence works with, by slot: two request channels, then one of each other kind.
enum class ChannelKind { Request, Session, History, Instruction };
constexpr int kChannelSlots = 5;
ChannelKind channelKindOfSlot(int slot);
QString channelKindName(ChannelKind kind);

/// One step of a sequence.
struct Step {
    enum Kind {
        Call, ///< one call on a channel
        ThreadCalls, ///< count calls on a request channel from a new worker thread
        DestroyReceiver, ///< deletes the receiver of call `target`
        DestroyChannel, ///< destroys the channel in `slot` and puts a new one in its place
        KillServer,
        RestartServer,
        FreezeServer, ///< SIGSTOP: the server reads nothing
        ThawServer, ///< SIGCONT
        StartServer, ///< after a kill
    };
    Kind kind = Call;
    int delayMs = 0; ///< waited before the step
    int slot = 0; ///< channel slot
    QString method; ///< asyncCall's method: "copilotIpcCall" or a channel's slot name
    QString action; ///< request and session channels
    QVariantMap args;
    QString receiverSlot = QStringLiteral("onResult");
    bool constRefSpelling = false;
    bool wrongArgumentType = false;
    bool expectRefused = false; ///< the call cannot be made: an empty task identifier is right
    int payloadBytes = 0; ///< a "payload" argument of this many bytes
    int target = -1; ///< DestroyReceiver: index of the call among the sequence's calls
    int count = 0; ///< ThreadCalls
    QString describe() const;
};

/// A seeded, reproducible sequence of calls and faults.
struct Schedule {
    quint64 seed = 0;
    QVector<Step> steps;
    /// Calls the sequence makes, thread calls included.
    int callCount() const;
    QString describe() const;
};

/// Builds the schedule of a seed with only the enabled faults. The same seed and faults always
/// give the same schedule.
Schedule makeSchedule(quint64 seed, const QSet<Fault> &enabled);

#endif
