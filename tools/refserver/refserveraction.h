// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_REFSERVERACTION_H
#define TOVI_REFSERVER_REFSERVERACTION_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// How the reference assistant server answers actions. Each group of actions (generic requests,
// chat sessions, message history, the instruction centre, ...) is one ActionHandler in
// handlers/, registered with REFSERVER_REGISTER_HANDLER. The server offers every request to the
// handlers in registration order until one answers it.

namespace refserver {

using TextMap = QMap<QString, QString>;

/// One request as the server received it (copilotIpcCall).
struct Request {
    QString action;
    TextMap args; ///< argMap; every value is text, as it travels
    QString taskId() const { return args.value(QStringLiteral("taskId")); }
};

/// The results of a request that come after its handler returned: an answer made elsewhere,
/// pushed as it arrives. Whoever makes them holds the handle; every call is safe, and does
/// nothing, once the connection is gone.
class LateResults
{
public:
    virtual ~LateResults() = default;
    /// False once the connection is gone: nobody takes the results any more.
    virtual bool isOpen() const = 0;
    /// Pushes a newChatMsg for the request's task, after everything scheduled before it.
    virtual void push(const TextMap &argMap) = 0;
    /// No more results: the request is done with.
    virtual void finish() = 0;
    /// fn runs once if the connection goes before finish(); not after finish().
    virtual void setClosedHandler(std::function<void()> fn) = 0;
};

/// How a handler answers one request.
class Responder
{
public:
    virtual ~Responder() = default;
    /// Sends the reply of the copilotIpcCall; call it exactly once. The client delivers the
    /// reply as a result of the task too: a reply without "msg_finished" "true" leaves the task
    /// open for pushed messages.
    virtual void reply(int state, const TextMap &resultMap) = 0;
    /// Pushes a newChatMsg for the request's task (its "taskId" is added), delayMs after the
    /// previous push of this request (or after the reply).
    virtual void push(const TextMap &argMap, int delayMs = 0) = 0;

    // Controls for misbehaving on purpose (scenarios the tests use). Each step runs after the
    // previous one, in the order given, like push().

    /// Holds the reply (and everything after it) back by delayMs. Call before reply().
    virtual void delayReply(int delayMs) = 0;
    /// Answers with a Thrift exception message (TApplicationException) instead of a result.
    virtual void replyException(const QString &message) = 0;
    /// Answers with a reply message of the caller's making (see replyMessageBytes()).
    virtual void replyRaw(const QByteArray &thriftMessage) = 0;
    /// Answers only once the client has answered a call of an undeclared method `method`; the
    /// reply carries what the client answered ("probe_type", "probe_message" in "data").
    virtual void replyAfterProbe(const QString &method) = 0;
    /// Pushes a newChatMsg without adding the request's "taskId".
    virtual void pushUntagged(const TextMap &argMap, int delayMs = 0) = 0;
    /// Pushes count messages made by make(index), as fast as the client takes them.
    virtual void pushMany(qint64 count, std::function<TextMap(qint64 index)> make) = 0;
    /// Writes bytes exactly as given (no frame added): garbage, a bogus length.
    virtual void sendRawBytes(const QByteArray &bytes, int delayMs = 0) = 0;
    /// Closes the connection.
    virtual void dropConnection(int delayMs = 0) = 0;
    /// Keeps the request open after the handler returned, for results pushed later through the
    /// handle (the steps scheduled before go out first). Call after reply(), as the last step.
    virtual std::shared_ptr<LateResults> keepOpen() = 0;
};

/// Server-wide settings given on the command line (--set KEY=VALUE) or by a test.
using Options = QVariantMap;

class ActionHandler
{
public:
    virtual ~ActionHandler() = default;
    /// True when this handler answered the request (it then called reply()).
    virtual bool handle(const Request &request, Responder &responder) = 0;
};

using HandlerFactory = std::function<std::unique_ptr<ActionHandler>(const Options &options)>;

/// Registers a handler group; `order` sorts the groups (lower first), the generic handler last.
bool registerHandler(int order, const char *name, HandlerFactory factory);

/// The handlers registered so far, made with options, in order.
std::vector<std::unique_ptr<ActionHandler>> createHandlers(const Options &options);
/// Names of the registered groups, in order.
QStringList handlerNames();

/// Registers the server-wide settings (--set KEY=VALUE) a handler group reads, so that the
/// command line can refuse a key nobody reads: a mistyped key would otherwise change nothing.
bool registerSettings(std::initializer_list<const char *> keys);
/// Every registered setting key, sorted.
QStringList knownSettings();
/// Registers the only values a setting key takes (the scenario names of "scenario"), so that
/// the command line refuses any other at start rather than each request failing later.
bool registerSettingValues(const char *key, std::initializer_list<const char *> values);
/// The values registered for key, in registration order; empty for a key that takes any value.
QStringList settingValues(const QString &key);

/// The small deterministic assistant: the answer to a question (or prompt), cut into pieces for
/// streaming. The same question always gives the same pieces.
QStringList assistantAnswer(const QString &question);
/// A text cut into the pieces of a streamed answer, of about three words each; joined they give
/// the text back.
QStringList answerPieces(const QString &text);

/// A copilotIpcCall reply message, compact protocol, for replyRaw(): with resultMap == nullptr
/// the result struct lacks its required field 2.
QByteArray replyMessageBytes(int state, const TextMap *resultMap, int seqid = 0);
/// A JSON object as compact text, for "data" values.
QString jsonText(const QVariantMap &object);

} // namespace refserver

#define REFSERVER_REGISTER_HANDLER(order, name, Type)                                                                                      \
    static const bool refserverRegistered_##Type =                                                                                         \
        refserver::registerHandler(order, name, [](const refserver::Options &options) -> std::unique_ptr<refserver::ActionHandler> {       \
            return std::make_unique<Type>(options);                                                                                        \
        })

#define REFSERVER_REGISTER_SETTINGS(Type, ...) static const bool refserverSettings_##Type = refserver::registerSettings({__VA_ARGS__})

#endif
