// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "replayhandler.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

#include <cmath>
#include <cstdio>
#include <vector>

namespace refserver {

namespace {

struct RecordedMessage {
    qint64 us = 0;
    TextMap map;
    QJsonObject vary;
    bool untagged = false;
};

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
    qint64 droppedUs = -1; ///< the server closed the connection after this exchange
    bool used = false;
};

RecordedMessage messageFrom(const QJsonObject &line, const char *mapKey)
{
    RecordedMessage m;
    m.us = qint64(line.value(QLatin1String("t_us")).toDouble());
    m.map = recording::mapFromJson(line.value(QLatin1String(mapKey)).toObject());
    m.vary = line.value(QLatin1String("vary")).toObject();
    return m;
}

} // namespace

class ReplayHandler::Private
{
public:
    std::vector<Exchange> exchanges;
    qint64 startedMs = 0;
    double speed = 1;
    recording::Substitutions liveToRecorded;
    recording::Substitutions recordedToLive;
    int minted = 0;

    bool read(QFile &file, QString *error)
    {
        QHash<int, size_t> byId;
        QHash<QString, size_t> byTask; // the latest call of each task
        QHash<int, size_t> lastReplied; // per connection, for pushes without a task
        int lineNumber = 0;
        while (!file.atEnd()) {
            const QByteArray text = file.readLine().trimmed();
            ++lineNumber;
            if (text.isEmpty())
                continue;
            QJsonParseError parseError;
            const QJsonObject line = QJsonDocument::fromJson(text, &parseError).object();
            if (parseError.error != QJsonParseError::NoError) {
                *error = QStringLiteral("line %1 is not JSON: %2").arg(lineNumber).arg(parseError.errorString());
                return false;
            }
            if (lineNumber == 1) {
                if (line.value(QLatin1String("recording")).toInt() != recording::FormatVersion) {
                    *error = QStringLiteral("not a recording of this server (the first line names no \"recording\": %1)")
                                 .arg(recording::FormatVersion);
                    return false;
                }
                startedMs = qint64(line.value(QLatin1String("started_ms")).toDouble());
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
                byTask.insert(task, exchanges.size());
                exchanges.push_back(std::move(e));
            } else if (kind == QLatin1String("reply")) {
                const auto it = byId.constFind(line.value(QLatin1String("call")).toInt());
                if (it == byId.constEnd())
                    continue;
                Exchange &e = exchanges[it.value()];
                e.replied = true;
                e.reply = messageFrom(line, "result");
                e.state = line.value(QLatin1String("state")).toInt();
                e.exception = line.value(QLatin1String("exception")).toString();
                e.raw = QByteArray::fromBase64(line.value(QLatin1String("raw")).toString().toLatin1());
                lastReplied.insert(conn, it.value());
            } else if (kind == QLatin1String("closed") && line.value(QLatin1String("by")).toString() == QLatin1String("server")) {
                if (lastReplied.contains(conn))
                    exchanges[lastReplied.value(conn)].droppedUs = qint64(line.value(QLatin1String("t_us")).toDouble());
            } else if (kind == QLatin1String("push")) {
                const bool tagged = !task.isEmpty() && byTask.contains(task);
                if (!tagged && !lastReplied.contains(conn))
                    continue;
                RecordedMessage push = messageFrom(line, "args");
                push.untagged = !tagged;
                exchanges[tagged ? byTask.value(task) : lastReplied.value(conn)].pushes.push_back(std::move(push));
            }
        }
        return true;
    }

    Exchange *match(const Request &request)
    {
        const TextMap live = recording::substitute(request.args, liveToRecorded);
        Exchange *reused = nullptr;
        for (Exchange &e : exchanges) {
            if (e.action != request.action || recording::comparable(live, e.vary) != recording::comparable(e.args, e.vary))
                continue;
            if (!e.used)
                return &e;
            reused = &e;
        }
        return reused;
    }

    /// The live session identifiers for those a recorded message hands out, made on first sight.
    void learnSessions(const RecordedMessage &m)
    {
        for (auto it = m.vary.begin(); it != m.vary.end(); ++it) {
            if (it.value().toString() != QLatin1String("session"))
                continue;
            TextMap copy = m.map;
            QString recorded;
            recording::updateAt(copy, it.key(), [&recorded](const QJsonValue &v) {
                recorded = v.toString();
                return v;
            });
            if (recorded.isEmpty() || recordedToLive.contains(recorded))
                continue;
            const QString live = QStringLiteral("%1-replay%2").arg(recorded).arg(++minted);
            recordedToLive.insert(recorded, live);
            liveToRecorded.insert(live, recorded);
        }
    }

    /// A recorded message as the live conversation gets it.
    TextMap rewrite(const RecordedMessage &m, const QString &recordedTask, const QString &liveTask)
    {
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
            const double by = unit == QLatin1String("ms") ? double(movedMs) : std::round(double(movedMs) / 1000);
            recording::updateAt(out, it.key(), [by](const QJsonValue &v) {
                const double value = v.isString() ? v.toString().toDouble() : v.toDouble();
                return QJsonValue(value + by);
            });
        }
        return out;
    }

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

ReplayHandler::~ReplayHandler() = default;

std::unique_ptr<ReplayHandler> ReplayHandler::load(const QString &path, double speed, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return nullptr;
    }
    std::unique_ptr<ReplayHandler> handler(new ReplayHandler);
    handler->d->speed = speed > 0 ? speed : 1;
    if (!handler->d->read(file, error))
        return nullptr;
    return handler;
}

bool ReplayHandler::handle(const Request &request, Responder &responder)
{
    Exchange *e = d->match(request);
    const QString finished = QStringLiteral("msg_finished");
    if (!e || !e->replied) {
        const QString message = e ? QStringLiteral("the recording holds no reply to the call \"%1\"").arg(request.action)
                                  : QStringLiteral("no recorded exchange matches the call \"%1\"").arg(request.action);
        std::fprintf(stderr, "tovi-reference-server: %s\n", qPrintable(message));
        responder.reply(0,
                        TextMap{{QStringLiteral("data"), jsonText({{QStringLiteral("code"), 404}, {QStringLiteral("msg"), message}})},
                                {finished, QStringLiteral("true")}});
        return true;
    }
    e->used = true;
    d->learnSessions(e->reply);
    for (const RecordedMessage &push : e->pushes)
        d->learnSessions(push);

    const QString liveTask = request.taskId();
    const int delay = d->paced(e->callUs, e->reply.us);
    if (delay > 0)
        responder.delayReply(delay);
    if (!e->exception.isEmpty())
        responder.replyException(e->exception);
    else if (!e->raw.isEmpty())
        responder.replyRaw(e->raw);
    else
        responder.reply(e->state, d->rewrite(e->reply, e->task, liveTask));

    qint64 previousUs = e->reply.us;
    for (const RecordedMessage &push : e->pushes) {
        const TextMap map = d->rewrite(push, e->task, liveTask);
        if (push.untagged)
            responder.pushUntagged(map, d->paced(previousUs, push.us));
        else
            responder.push(map, d->paced(previousUs, push.us));
        previousUs = push.us;
    }
    if (e->droppedUs >= 0)
        responder.dropConnection(d->paced(previousUs, e->droppedUs));
    return true;
}

} // namespace refserver
