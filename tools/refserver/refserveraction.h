#ifndef TOVI_REFSERVER_REFSERVERACTION_H
#define TOVI_REFSERVER_REFSERVERACTION_H

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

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

} // namespace refserver

#define REFSERVER_REGISTER_HANDLER(order, name, Type)                                                                                     \
    static const bool refserverRegistered_##Type = refserver::registerHandler(                                                           \
        order, name, [](const refserver::Options &options) -> std::unique_ptr<refserver::ActionHandler> {                                \
            return std::make_unique<Type>(options);                                                                                      \
        })

#endif
