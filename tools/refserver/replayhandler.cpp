// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "replayhandler.h"

#include <lumolite/kframereader.h>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

#include <cmath>
#include <cstdio>
#include <vector>

namespace refserver {

namespace {

// The longest line a recording may hold: a message of the largest frame the library sends, with
// room for its escapes. A longer line is not one the proxy wrote, and is not read into memory.
constexpr qint64 kMaxLineBytes = 2 * qint64(KFrameReader::DefaultMaxFrameSize) + 1024 * 1024;

// CutShort leaves the partial text in the buffer, so a last line that lacks only its newline still
// parses and counts like the others; the next read then gives End.
enum class LineRead { Line, End, CutShort, TooLong };

/// The next line without its newline, read in pieces so that memory follows the line's length up
/// to the bound, never beyond it. CutShort: the file ends inside the line.
LineRead readLine(QIODevice &file, QByteArray *line)
{
    line->clear();
    char piece[64 * 1024];
    for (;;) {
        // QIODevice::readLine stores at most one byte less than the size given and keeps the
        // newline, so a long line arrives in several pieces and only its last piece ends in '\n'.
        const qint64 n = file.readLine(piece, sizeof(piece));
        if (n <= 0)
            return line->isEmpty() ? LineRead::End : LineRead::CutShort;
        line->append(piece, int(n));
        if (line->endsWith('\n')) {
            line->chop(1);
            return LineRead::Line;
        }
        // Tested after the newline test, so the buffer can pass the bound by less than one 64 KiB
        // piece before reading stops.
        if (line->size() > kMaxLineBytes)
            return LineRead::TooLong;
    }
}

// One recorded reply, push or set of call arguments. us is its time in microseconds from the start
// of the recording; vary maps paths inside map to the way the value there changes between runs,
// such as "session", "ms" or "s".
struct RecordedMessage {
    qint64 us = 0;
    TextMap map;
    QJsonObject vary;
    bool untagged = false;
};

// One recorded call with all that followed it: at most one reply, the pushes in file order and
// perhaps a close of the connection. read() fills it in line by line; afterwards only used
// changes.
struct Exchange {
    int conn = 0;
    QString action;
    QString task;
    TextMap args;
    QJsonObject vary;
    qint64 callUs = 0;

    bool replied = false;
    RecordedMessage reply;
    int state = 0;
    QString exception;
    QByteArray raw;

    std::vector<RecordedMessage> pushes;
    bool finished = false; ///< the recording holds its final result
    qint64 droppedUs = -1; ///< the server closed the connection before this exchange finished
    bool used = false;
};

// Absent keys are no error here: a missing time reads as 0 and a missing object as an empty map.
RecordedMessage messageFrom(const QJsonObject &line, const char *mapKey)
{
    RecordedMessage m;
    m.us = qint64(line.value(QLatin1String("t_us")).toDouble());
    m.map = recording::mapFromJson(line.value(QLatin1String(mapKey)).toObject());
    m.vary = line.value(QLatin1String("vary")).toObject();
    return m;
}

} // namespace

// Holds the parsed recording and the state of the replay. read() fills exchanges once; then, for
// each live call, match() picks an exchange, learnSessions() extends the identifier tables and
// rewrite() turns recorded messages into live ones.
class ReplayHandler::Private
{
public:
    std::vector<Exchange> exchanges;
    qint64 startedMs = 0;
    double speed = 1;
    // The inverse of recordedToLive. match() uses it to turn session identifiers the client sends
    // back into the recorded ones before comparing; learnSessions() must extend both tables
    // together.
    recording::Substitutions liveToRecorded;
    std::vector<CallMatcher> loose;
    recording::Substitutions recordedToLive;
    int minted = 0;

    bool read(QFile &file, QString *error)
    {
        // The tables hold indexes and not pointers, since exchanges may move its elements whenever
        // it grows.
        QHash<int, size_t> byId;
        QHash<QString, size_t> byTask; // the latest call of each task
        QHash<int, size_t> lastReplied; // per connection, for pushes without a task
        QHash<int, std::vector<size_t>> byConnection;
        int lineNumber = 0;
        bool header = false;
        QByteArray raw;
        for (;;) {
            const LineRead status = readLine(file, &raw);
            if (status == LineRead::End)
                break;
            // Blank lines are counted too, so the number in a message is the line's place in the
            // file.
            ++lineNumber;
            if (status == LineRead::TooLong) {
                *error = QStringLiteral("line %1 is longer than %2 MiB: not a recording").arg(lineNumber).arg(kMaxLineBytes >> 20);
                return false;
            }
            const QByteArray text = raw.trimmed();
            if (text.isEmpty())
                continue;
            QJsonParseError parseError;
            // Valid JSON that is not an object becomes an empty object without a parse error: as
            // first line it fails the header check, later it has no kind and is passed over.
            const QJsonObject line = QJsonDocument::fromJson(text, &parseError).object();
            if (parseError.error != QJsonParseError::NoError) {
                // A proxy ended by a kill leaves its last line unfinished: what came before it
                // is a recording still.
                if (status == LineRead::CutShort && header) {
                    std::fprintf(stderr,
                                 "tovi-reference-server: warning: the recording ends inside line %d (cut short while it was "
                                 "made); replaying the %d lines before it\n",
                                 lineNumber, lineNumber - 1);
                    break;
                }
                *error = QStringLiteral("line %1 is not JSON: %2").arg(lineNumber).arg(parseError.errorString());
                return false;
            }
            if (!header) {
                if (line.value(QLatin1String("recording")).toInt() != recording::FormatVersion) {
                    *error = QStringLiteral("not a recording of this server (the first line names no \"recording\": %1)")
                                 .arg(recording::FormatVersion);
                    return false;
                }
                startedMs = qint64(line.value(QLatin1String("started_ms")).toDouble());
                header = true;
                continue;
            }
            const QString kind = line.value(QLatin1String("kind")).toString();
            const int conn = line.value(QLatin1String("conn")).toInt();
            const QString task = line.value(QLatin1String("task")).toString();
            if (kind == QLatin1String("call")) {
                Exchange e;
                const RecordedMessage call = messageFrom(line, "args");
                e.conn = conn;
                e.action = line.value(QLatin1String("action")).toString();
                e.task = task;
                e.args = call.map;
                e.vary = call.vary;
                e.callUs = call.us;
                byId.insert(line.value(QLatin1String("id")).toInt(), exchanges.size());
                // Calls without a task all land under the empty key, which is why a push must have
                // a non-empty task before this table is asked.
                byTask.insert(task, exchanges.size());
                byConnection[conn].push_back(exchanges.size());
                exchanges.push_back(std::move(e));
            } else if (kind == QLatin1String("reply")) {
                const auto it = byId.constFind(line.value(QLatin1String("call")).toInt());
                // A reply to an unknown call is skipped, so the rest of the recording stays
                // usable.
                if (it == byId.constEnd())
                    continue;
                Exchange &e = exchanges[it.value()];
                e.replied = true;
                e.reply = messageFrom(line, "result");
                e.state = line.value(QLatin1String("state")).toInt();
                e.exception = line.value(QLatin1String("exception")).toString();
                e.raw = QByteArray::fromBase64(line.value(QLatin1String("raw")).toString().toLatin1());
                // An exception ends an exchange as surely as a final message does; otherwise the
                // end may come with a later push.
                e.finished = !e.exception.isEmpty() || isFinal(e.reply.map);
                lastReplied.insert(conn, it.value());
            } else if (kind == QLatin1String("closed") && line.value(QLatin1String("by")).toString() == QLatin1String("server")) {
                // The replay closes after the exchange answered last, as the server did, and also
                // after every other exchange the close cut short, which would otherwise never end.
                const qint64 closedUs = qint64(line.value(QLatin1String("t_us")).toDouble());
                const auto last = lastReplied.constFind(conn);
                for (size_t index : byConnection.value(conn)) {
                    Exchange &e = exchanges[index];
                    const bool answeredLast = last != lastReplied.constEnd() && last.value() == index;
                    // Say A was replied to but is unfinished, B was replied to last and is
                    // finished, and C has no reply: the close is noted on A and B, not on C. The
                    // test for a negative droppedUs keeps the first close noted.
                    if ((answeredLast || (e.replied && !e.finished)) && e.droppedUs < 0)
                        e.droppedUs = closedUs;
                }
                // Calls that come later under the same connection number start a new list, so a
                // second close leaves these exchanges alone.
                byConnection.remove(conn);
            } else if (kind == QLatin1String("push")) {
                const bool tagged = !task.isEmpty() && byTask.contains(task);
                if (!tagged && !lastReplied.contains(conn))
                    continue;
                RecordedMessage push = messageFrom(line, "args");
                push.untagged = !tagged;
                Exchange &e = exchanges[tagged ? byTask.value(task) : lastReplied.value(conn)];
                // An untagged push is attached to the exchange answered last only by its position
                // in the file, so it is not taken as proof that this exchange finished.
                if (!push.untagged && isFinal(push.map))
                    e.finished = true;
                e.pushes.push_back(std::move(push));
            }
        }
        if (!header) {
            *error = QStringLiteral("the file is empty: a recording begins with its header line {\"recording\": %1, ...}")
                         .arg(recording::FormatVersion);
            return false;
        }
        return true;
    }

    static bool isFinal(const TextMap &map) { return map.value(QStringLiteral("msg_finished")) == QLatin1String("true"); }

    // Gives the first unused exchange that fits, else the last fitting one, or null. With three
    // equal calls recorded, a fourth live call gets the third exchange again. The caller sets
    // used.
    Exchange *match(const Request &request)
    {
        const TextMap live = recording::substitute(request.args, liveToRecorded);
        Exchange *reused = nullptr;
        for (Exchange &e : exchanges) {
            if (e.action != request.action)
                continue;
            // A copy for each candidate, because looselyAlike() adds entries that hold for this
            // comparison only.
            QJsonObject vary = e.vary;
            // looselyAlike() has to run first: it adds to vary the arguments that both
            // comparable() calls then leave out.
            if (!looselyAlike(request, e, &vary) || recording::comparable(live, vary) != recording::comparable(e.args, vary))
                continue;
            if (!e.used)
                return &e;
            reused = &e;
        }
        return reused;
    }

    /// False when a loose match names the call but the recorded exchange does not satisfy it
    /// where the call does; else the arguments it compares are added to vary, to be left out of
    /// the exact comparison.
    bool looselyAlike(const Request &request, const Exchange &e, QJsonObject *vary) const
    {
        for (const CallMatcher &matcher : loose) {
            // A matcher the live call does not satisfy has no say, and its arguments stay under
            // the exact comparison.
            if (!matcher.matchesActionAndChannel(request) || !matcher.matchesArguments(request.args))
                continue;
            if (!matcher.matchesArguments(e.args))
                return false;
            for (const QString &name : matcher.argumentNames())
                vary->insert(request.args.contains(name) ? name : QString(name).replace(QLatin1Char('.'), QLatin1Char('/')),
                             QStringLiteral("loose"));
        }
        return true;
    }

    /// The live session identifiers for those a recorded message hands out, made on first sight.
    void learnSessions(const RecordedMessage &m)
    {
        for (auto it = m.vary.begin(); it != m.vary.end(); ++it) {
            if (it.value().toString() != QLatin1String("session"))
                continue;
            TextMap copy = m.map;
            QString recorded;
            // updateAt() serves only to read the value at the path: the callback notes it and
            // returns it unchanged, and the copy is thrown away.
            recording::updateAt(copy, it.key(), [&recorded](const QJsonValue &v) {
                recorded = v.toString();
                return v;
            });
            // A known identifier keeps its live counterpart, so all messages of a session agree,
            // also when an exchange is replayed again.
            if (recorded.isEmpty() || recordedToLive.contains(recorded))
                continue;
            // The counter keeps the identifiers apart: a first recorded "abc" becomes
            // "abc-replay1", a next "xyz" becomes "xyz-replay2".
            const QString live = QStringLiteral("%1-replay%2").arg(recorded).arg(++minted);
            recordedToLive.insert(recorded, live);
            liveToRecorded.insert(live, recorded);
        }
    }

    /// A recorded message as the live conversation gets it.
    TextMap rewrite(const RecordedMessage &m, const QString &recordedTask, const QString &liveTask)
    {
        // A copy, because the task pair added below belongs to this one call and must not stay in
        // the shared table.
        recording::Substitutions ids = recordedToLive;
        if (!recordedTask.isEmpty())
            ids.insert(recordedTask, liveTask);
        TextMap out = recording::substitute(m.map, ids);
        // Points in time keep their distance from the moment they were sent.
        const qint64 movedMs = QDateTime::currentMSecsSinceEpoch() - (startedMs + m.us / 1000);
        for (auto it = m.vary.begin(); it != m.vary.end(); ++it) {
            const QString unit = it.value().toString();
            if (unit != QLatin1String("ms") && unit != QLatin1String("s"))
                continue;
            // For a message recorded at 1,002,500 ms and replayed at 5,004,100 ms, movedMs is
            // 4,001,600: "ms" values move by that much, "s" values by 4002.
            const double by = unit == QLatin1String("ms") ? double(movedMs) : std::round(double(movedMs) / 1000);
            recording::updateAt(out, it.key(), [by](const QJsonValue &v) {
                const double value = v.isString() ? v.toString().toDouble() : v.toDouble();
                return QJsonValue(value + by);
            });
        }
        return out;
    }

    // The live delay in whole milliseconds between two recorded times: from 500,000 to 2,500,000
    // us at speed 2 gives 1000. Times out of order give 0, and the cap of one hour keeps the
    // conversion to int in range.
    int paced(qint64 fromUs, qint64 toUs) const
    {
        const double ms = double(toUs - fromUs) / 1000 / speed;
        return ms > 0 ? int(qMin(ms, 3600.0 * 1000)) : 0;
    }
};

ReplayHandler::ReplayHandler()
    : d(std::make_unique<Private>())
{
}

// Defined here because destroying the unique_ptr needs the complete Private, which the header only
// declares.
ReplayHandler::~ReplayHandler() = default;

std::unique_ptr<ReplayHandler> ReplayHandler::load(const QString &path, double speed, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return nullptr;
    }
    std::unique_ptr<ReplayHandler> handler(new ReplayHandler);
    // paced() divides by the speed, so zero or a negative value falls back to 1.
    handler->d->speed = speed > 0 ? speed : 1;
    if (!handler->d->read(file, error))
        return nullptr;
    return handler;
}

void ReplayHandler::setLooseMatches(std::vector<CallMatcher> matchers)
{
    // Replaces the matchers set before; it does not add to them.
    d->loose = std::move(matchers);
}

bool ReplayHandler::handle(const Request &request, Responder &responder)
{
    Exchange *e = d->match(request);
    const QString finished = QStringLiteral("msg_finished");
    if (!e || !e->replied) {
        const QString message = e ? QStringLiteral("the recording holds no reply to the call \"%1\"").arg(request.action)
                                  : QStringLiteral("no recorded exchange matches the call \"%1\"").arg(request.action);
        std::fprintf(stderr, "tovi-reference-server: %s\n", qPrintable(message));
        // Marked as finished, so that the caller does not wait for pushes that will not come. The
        // call counts as handled, hence true.
        responder.reply(0,
                        TextMap{{QStringLiteral("data"), jsonText({{QStringLiteral("code"), 404}, {QStringLiteral("msg"), message}})},
                                {finished, QStringLiteral("true")}});
        return true;
    }
    e->used = true;
    // The identifiers of the reply and all its pushes are learned before anything is rewritten,
    // since rewrite() replaces only those already in the table.
    d->learnSessions(e->reply);
    for (const RecordedMessage &push : e->pushes)
        d->learnSessions(push);

    const QString liveTask = request.taskId();
    const int delay = d->paced(e->callUs, e->reply.us);
    if (delay > 0)
        responder.delayReply(delay);
    // An exception takes precedence over raw bytes, and these over the map. Raw bytes go out as
    // recorded, without passing through rewrite().
    if (!e->exception.isEmpty())
        responder.replyException(e->exception);
    else if (!e->raw.isEmpty())
        responder.replyRaw(e->raw);
    else
        responder.reply(e->state, d->rewrite(e->reply, e->task, liveTask));

    // Each delay is the gap to the message before: a reply at 1.0 s with pushes at 1.5 s and 3.0 s
    // gives 500 and 1500 ms at speed 1.
    qint64 previousUs = e->reply.us;
    for (const RecordedMessage &push : e->pushes) {
        const TextMap map = d->rewrite(push, e->task, liveTask);
        if (push.untagged)
            responder.pushUntagged(map, d->paced(previousUs, push.us));
        else
            responder.push(map, d->paced(previousUs, push.us));
        previousUs = push.us;
    }
    // Comes last, so that the gap counts from the final push, or from the reply when there was
    // none.
    if (e->droppedUs >= 0)
        responder.dropConnection(d->paced(previousUs, e->droppedUs));
    return true;
}

} // namespace refserver
