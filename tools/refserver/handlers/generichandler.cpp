// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The generic answer of the reference server, and the scenarios that make it misbehave on
// purpose. It answers every action no other handler took. A request picks a scenario with the
// argument "ref_scenario" (server-wide default: --set scenario=...); the other "ref_" arguments
// tune it. `tovi-reference-server --help` lists them.

#include "../refserveraction.h"

#include <QVariantMap>

namespace {

using refserver::TextMap;

// Marks the last message of an answer. TextMap values are text, hence the string "true", and the
// mark sits beside "data" rather than inside its JSON.
const QString kFinished = QStringLiteral("msg_finished");
const QString kTrue = QStringLiteral("true");

// Turns one request into one scripted answer: handle() reads the scenario and its tuning through
// setting(), then a chain of branches drives the responder. Ordinary answers go out as one reply,
// numbered 0 when streamed, followed by pushes numbered from 1; the broken ones write raw bytes,
// leave out the final mark or close the connection. Nothing is remembered between requests, so
// each answer follows from the request and the server options alone.
class GenericHandler : public refserver::ActionHandler
{
public:
    explicit GenericHandler(const refserver::Options &options)
        : m_options(options)
    {
    }

    bool handle(const refserver::Request &request, refserver::Responder &responder) override
    {
        const QString scenario = setting(request, QStringLiteral("scenario"), QStringLiteral("result"));
        // Text that is not a number reads as 0 here, which means no delay and no pause between
        // pushes.
        const int delayMs = setting(request, QStringLiteral("delay_ms"), QStringLiteral("0")).toInt();
        const int intervalMs = setting(request, QStringLiteral("interval_ms"), QStringLiteral("0")).toInt();
        const QString message = setting(request, QStringLiteral("message"), QString());
        // Set before a branch is chosen, so that it precedes whatever reply the scenario makes.
        if (delayMs > 0)
            responder.delayReply(delayMs);

        if (scenario == QLatin1String("result")) {
            responder.reply(0, finalResult(request));
        } else if (scenario == QLatin1String("stream")) {
            stream(request, responder, intervalMs);
        } else if (scenario == QLatin1String("service_code")) {
            // The call itself succeeds with state 0; the refusal is visible only as "code" in the
            // JSON under "data". A client that checks the state alone would take this for a good
            // answer.
            const int code = setting(request, QStringLiteral("code"), QStringLiteral("50016")).toInt();
            responder.reply(0,
                            TextMap{{QStringLiteral("data"),
                                     refserver::jsonText({{QStringLiteral("code"), code},
                                                          {QStringLiteral("msg"), orDefault(message, QStringLiteral("service refused"))},
                                                          {QStringLiteral("data"), QVariantMap()}})}});
        } else if (scenario == QLatin1String("msg_failed")) {
            // The failure flag lies one level deeper than the code: "data" holds JSON with code 0,
            // and the "data" object inside that holds "msg_failed". Both outer signs of success
            // stay in place.
            const QVariantMap inner{{QStringLiteral("msg_failed"), true}};
            responder.reply(0,
                            TextMap{{QStringLiteral("data"),
                                     refserver::jsonText({{QStringLiteral("code"), 0},
                                                          {QStringLiteral("msg_fail_reason"), orDefault(message, QStringLiteral("busy"))},
                                                          {QStringLiteral("data"), inner}})}});
        } else if (scenario == QLatin1String("state")) {
            // A non-zero state comes with no fields at all, so the client has only the number to
            // go by.
            responder.reply(setting(request, QStringLiteral("state"), QStringLiteral("3")).toInt(), TextMap());
        } else if (scenario == QLatin1String("exception")) {
            responder.replyException(orDefault(message, QStringLiteral("reference server exception")));
        } else if (scenario == QLatin1String("missing_field")) {
            // The null result gives a reply without a result. Pushes still follow it, the last one
            // final, to show how the client treats messages that arrive after a reply it could not
            // use.
            responder.replyRaw(refserver::replyMessageBytes(0, nullptr));
            const int count = setting(request, QStringLiteral("count"), QStringLiteral("2")).toInt();
            for (int i = 1; i <= count; ++i)
                responder.push(piece(i, QStringLiteral("after the broken reply"), i == count), intervalMs);
        } else if (scenario == QLatin1String("undecodable")) {
            // A whole frame whose reply is cut short inside its result: it cannot be decoded.
            const TextMap result{{QStringLiteral("data"), refserver::jsonText({{QStringLiteral("text"), QStringLiteral("cut short")}})}};
            // The cut is made at the tail, so the start of the message still reads well and
            // decoding fails only partway through.
            const QByteArray whole = refserver::replyMessageBytes(0, &result);
            responder.replyRaw(whole.left(whole.size() - 8));
        } else if (scenario == QLatin1String("write_close")) {
            // Everything written at once, the final included, then the connection closes.
            const int count = setting(request, QStringLiteral("count"), QStringLiteral("2")).toInt();
            // With a count of 0 no push follows, so the reply itself has to be the final piece.
            responder.reply(0, piece(0, QStringLiteral("before the close"), count == 0));
            // No interval is passed, unlike in "drop": the pieces and the close should follow each
            // other without a pause.
            for (int i = 1; i <= count; ++i)
                responder.push(piece(i, QStringLiteral("before the close"), i == count));
            responder.dropConnection();
        } else if (scenario == QLatin1String("drop")) {
            const int count = setting(request, QStringLiteral("count"), QStringLiteral("2")).toInt();
            responder.reply(0, piece(0, QStringLiteral("before the drop"), false));
            // None of these pieces is final, so the closed connection is the only sign that the
            // answer is over. With count 2 the client gets pieces 0, 1 and 2 first.
            for (int i = 1; i <= count; ++i)
                responder.push(piece(i, QStringLiteral("before the drop"), false), intervalMs);
            responder.dropConnection(intervalMs);
        } else if (scenario == QLatin1String("garbage")) {
            responder.reply(0, piece(0, QStringLiteral("before the garbage"), false));
            // The frame is well formed and only its content is wrong: the length is four bytes,
            // high byte first, and the 28 characters of text give 00 00 00 1c. Setting just the
            // last byte is enough for a text this short.
            const QByteArray junk("this is not a thrift message");
            QByteArray frame(4, '\0');
            frame[3] = char(junk.size());
            responder.sendRawBytes(frame + junk, intervalMs);
        } else if (scenario == QLatin1String("oversized")) {
            responder.reply(0, piece(0, QStringLiteral("before the oversized frame"), false));
            // The length announces 0x7ffffff0 bytes, that is 2147483632, still positive as a
            // signed 32-bit number, while only 16 follow. A client must refuse by the length, not
            // wait for the rest or reserve room for it.
            responder.sendRawBytes(QByteArray("\x7f\xff\xff\xf0", 4) + QByteArray(16, 'x'), intervalMs);
        } else if (scenario == QLatin1String("push_without_task")) {
            responder.reply(0, piece(0, QStringLiteral("a message without a task follows"), false));
            // The untagged message is marked final on purpose: a client that credits it to the
            // running call would end that call early, with the wrong text and without piece 2.
            responder.pushUntagged(piece(1, QStringLiteral("nobody's message"), true), intervalMs);
            responder.push(piece(2, QStringLiteral("the end"), true), intervalMs);
        } else if (scenario == QLatin1String("undeclared_method")) {
            responder.replyAfterProbe(setting(request, QStringLiteral("method"), QStringLiteral("refUndeclaredMethod")));
        } else if (scenario == QLatin1String("echo")) {
            // Every argument is sent back, the "ref_" ones included, so a caller can see exactly
            // what arrived.
            QVariantMap received;
            for (auto it = request.args.constBegin(); it != request.args.constEnd(); ++it)
                received.insert(it.key(), it.value());
            responder.reply(0,
                            TextMap{{QStringLiteral("data"),
                                     refserver::jsonText({{QStringLiteral("action"), request.action}, {QStringLiteral("args"), received}})},
                                    {kFinished, kTrue}});
        } else if (scenario == QLatin1String("many")) {
            many(request, responder);
        } else {
            // An unknown name fails visibly and is quoted back, so a misspelt "ref_scenario" is
            // not mistaken for a normal answer.
            responder.reply(3, TextMap{{QStringLiteral("data"), refserver::jsonText({{QStringLiteral("unknown_scenario"), scenario}})}});
        }
        // Every action is taken, so a handler asked after this one would never get a call.
        return true;
    }

private:
    /// The request's "ref_<key>", else the server option "<key>", else the default.
    QString setting(const refserver::Request &request, const QString &key, const QString &fallback) const
    {
        // Presence decides, not content: for "count", an empty "ref_count" still overrides the
        // server's "count" and then reads as 0.
        const QString argKey = QStringLiteral("ref_") + key;
        if (request.args.contains(argKey))
            return request.args.value(argKey);
        if (m_options.contains(key))
            return m_options.value(key).toString();
        return fallback;
    }

    // Needed because "message" has no common default: setting() yields an empty text and each
    // scenario puts in its own.
    static QString orDefault(const QString &value, const QString &fallback) { return value.isEmpty() ? fallback : value; }

    // Takes the first argument that is not empty, in the listed order: with both "text" and
    // "prompt" filled, "text" wins. Empty when none is.
    static QString question(const refserver::Request &request)
    {
        for (const char *key : {"question", "text", "prompt", "content", "query"}) {
            const QString value = request.args.value(QString::fromLatin1(key));
            if (!value.isEmpty())
                return value;
        }
        return QString();
    }

    // Shared by the reply and the pushes, so both have the same shape. A piece that is not last
    // lacks the final mark altogether instead of carrying "false".
    static TextMap piece(qint64 index, const QString &text, bool last)
    {
        TextMap out{{QStringLiteral("data"), refserver::jsonText({{QStringLiteral("index"), index}, {QStringLiteral("text"), text}})}};
        if (last)
            out.insert(kFinished, kTrue);
        return out;
    }

    // Joins the same answer parts that stream() sends singly, with nothing between them, so any
    // blanks must already be in the parts.
    static TextMap finalResult(const refserver::Request &request)
    {
        const QString text = refserver::assistantAnswer(question(request)).join(QString());
        return TextMap{
            {QStringLiteral("data"), refserver::jsonText({{QStringLiteral("action"), request.action}, {QStringLiteral("text"), text}})},
            {kFinished, kTrue}};
    }

    void stream(const refserver::Request &request, refserver::Responder &responder, int intervalMs) const
    {
        const QStringList answer = refserver::assistantAnswer(question(request));
        // By default there is one piece for each part of the answer; at least one is sent, since
        // the reply is itself a piece.
        const int count = qMax(1, setting(request, QStringLiteral("count"), QString::number(answer.size())).toInt());
        // A count above the number of parts starts over: 3 parts and count 5 give parts 0, 1, 2,
        // 0, 1. The check for an empty answer also keeps the remainder from dividing by zero.
        auto textOf = [&answer](int i) { return answer.isEmpty() ? QString() : answer.at(i % answer.size()); };
        responder.reply(0, piece(0, textOf(0), count == 1));
        for (int i = 1; i < count; ++i)
            responder.push(piece(i, textOf(i), i == count - 1), intervalMs);
    }

    void many(const refserver::Request &request, refserver::Responder &responder) const
    {
        const qint64 count = qMax<qint64>(1, setting(request, QStringLiteral("count"), QStringLiteral("1000")).toLongLong());
        // The 40 taken off leave room for the JSON around the text: the default 300 gives 260
        // filler characters, and a small value still gives one.
        const int chunk = qMax(1, setting(request, QStringLiteral("chunk_bytes"), QStringLiteral("300")).toInt());
        // A realistic streamed chunk: a JSON "data" of about chunk bytes.
        const QString filler(qMax(1, chunk - 40), QLatin1Char('x'));
        responder.reply(0, piece(0, filler, count == 1));
        // The reply was piece 0, so the function's i counts from 0 for piece 1: with count 1000, i
        // = 998 makes piece 999, the final one. It captures by value so as not to depend on this
        // method's locals.
        if (count > 1)
            responder.pushMany(count - 1, [count, filler](qint64 i) { return piece(i + 1, filler, i + 2 == count); });
    }

    // The only member, and constant, so handle() needs no lock, unlike the history handler with
    // its stored messages.
    const refserver::Options m_options;
};

} // namespace

REFSERVER_REGISTER_HANDLER(1000, "generic", GenericHandler);
// The scenarios handle() knows, for the command line to check --set scenario=NAME against.
static const bool refserverScenarios = refserver::registerSettingValues(
    "scenario",
    {"result", "stream", "many", "echo", "service_code", "msg_failed", "state", "exception", "missing_field", "undecodable", "drop",
     "write_close", "garbage", "oversized", "push_without_task", "undeclared_method"});
// These are the keys passed to setting(), without "ref_"; a new key read there belongs in this
// list too.
REFSERVER_REGISTER_SETTINGS(GenericHandler, "scenario", "delay_ms", "interval_ms", "message", "code", "state", "count", "chunk_bytes",
                            "method");
