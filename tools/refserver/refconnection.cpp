// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "refconnection.h"

#include "ToviServices.h"
#include "stampingresponder.h"

#include <lumolite/kchannelnotifyhandler.h>
#include <lumolite/kcompactprotocolfactory.h>
#include <lumolite/kipcclientchannel.h>

#include <QPointer>
#include <QTimer>

#include <thrift/TApplicationException.h>
#include <thrift/async/TAsyncProtocolProcessor.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstdio>
#include <exception>

using apache::thrift::TApplicationException;
using apache::thrift::transport::TMemoryBuffer;
using lumo::toviipc::CopilotIpcArg;
using lumo::toviipc::CopilotIpcResult;
using lumo::toviipc::ToviServicesCobClient;

namespace refserver {

namespace {

std::string utf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

QString fromUtf8(const std::string &s)
{
    // A byte-order mark at the start is part of the value (QString::fromUtf8() would drop it).
    if (s.size() >= 3 && s.compare(0, 3, "\xef\xbb\xbf") == 0)
        return QChar(0xfeff) + QString::fromUtf8(s.data() + 3, int(s.size() - 3));
    return QString::fromUtf8(s.data(), int(s.size()));
}

std::map<std::string, std::string> toStd(const TextMap &map)
{
    std::map<std::string, std::string> out;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        out.emplace_hint(out.end(), utf8(it.key()), utf8(it.value()));
    return out;
}

QByteArray exceptionMessageBytes(const QString &message)
{
    using namespace apache::thrift::protocol;
    auto buffer = std::make_shared<TMemoryBuffer>();
    TCompactProtocolT<TMemoryBuffer> out(buffer);
    out.writeMessageBegin("copilotIpcCall", T_EXCEPTION, 0);
    TApplicationException(TApplicationException::INTERNAL_ERROR, utf8(message)).write(&out);
    out.writeMessageEnd();
    uint8_t *bytes = nullptr;
    uint32_t size = 0;
    buffer->getBuffer(&bytes, &size);
    return QByteArray(reinterpret_cast<const char *>(bytes), int(size));
}

/// The service as the generated processor sees it: every call goes to the connection.
class RefService : public lumo::toviipc::ToviServicesCobSvIf
{
public:
    explicit RefService(RefConnection *connection)
        : m_connection(connection)
    {
    }
    void newChatMsg(std::function<void(const CopilotIpcResult &)> cob, const CopilotIpcArg &) override
    {
        // Clients do not push to the server; answer so that nothing waits.
        CopilotIpcResult r;
        r.state = 0;
        cob(r);
    }
    void copilotIpcCall(std::function<void(const CopilotIpcResult &)> cob, const CopilotIpcArg &arg) override
    {
        if (m_connection)
            m_connection->onCall(std::move(cob), arg);
    }

private:
    QPointer<RefConnection> m_connection;
};

class RefNotify : public KChannelNotifyHandler
{
public:
    explicit RefNotify(RefConnection *connection)
        : m_connection(connection)
    {
    }
    void onDisConnected() override
    {
        if (m_connection)
            Q_EMIT m_connection->closed();
    }

private:
    QPointer<RefConnection> m_connection;
};

} // namespace

/// One request: what its handler asked for, recorded, then played out by the connection.
class RefCall : public Responder, public std::enable_shared_from_this<RefCall>
{
public:
    enum ReplyKind { NoReply, Result, Exception, Raw, Probe };
    struct Step {
        enum Kind { Push, PushUntagged, PushMany, RawBytes, Drop, AwaitLate } kind;
        int delayMs = 0;
        TextMap map;
        QByteArray bytes;
        qint64 count = 0;
        std::function<TextMap(qint64)> make;
        bool waited = false;
    };

    RefCall(quint64 callId, QString taskId)
        : id(callId)
        , task(std::move(taskId))
    {
    }
    ~RefCall() override
    {
        // The connection went while late results were still to come.
        if (auto closed = std::move(lateClosed))
            closed();
    }

    void reply(int state, const TextMap &resultMap) override
    {
        kind = Result;
        replyState = state;
        replyMap = resultMap;
    }
    void push(const TextMap &argMap, int delayMs) override { addStep(Step::Push, delayMs, argMap); }
    void delayReply(int delayMs) override { replyDelayMs = delayMs; }
    void replyException(const QString &message) override
    {
        kind = Exception;
        raw = exceptionMessageBytes(message);
    }
    void replyRaw(const QByteArray &thriftMessage) override
    {
        kind = Raw;
        raw = thriftMessage;
    }
    void replyAfterProbe(const QString &method) override
    {
        kind = Probe;
        probeMethod = method;
    }
    void pushUntagged(const TextMap &argMap, int delayMs) override { addStep(Step::PushUntagged, delayMs, argMap); }
    void pushMany(qint64 count, std::function<TextMap(qint64)> make) override
    {
        Step s{Step::PushMany};
        s.count = count;
        s.make = std::move(make);
        steps.push_back(std::move(s));
    }
    void sendRawBytes(const QByteArray &bytes, int delayMs) override
    {
        Step s{Step::RawBytes};
        s.delayMs = delayMs;
        s.bytes = bytes;
        steps.push_back(std::move(s));
    }
    void dropConnection(int delayMs) override
    {
        Step s{Step::Drop};
        s.delayMs = delayMs;
        steps.push_back(std::move(s));
    }

    std::shared_ptr<LateResults> keepOpen() override;

    void addStep(Step::Kind k, int delayMs, const TextMap &map)
    {
        Step s{k};
        s.delayMs = delayMs;
        s.map = map;
        steps.push_back(std::move(s));
    }

    const quint64 id;
    const QString task;
    ReplyKind kind = NoReply;
    int replyState = 0;
    TextMap replyMap;
    QByteArray raw;
    QString probeMethod;
    int replyDelayMs = 0;
    bool ready = false;
    std::function<void(const CopilotIpcResult &)> cob;
    std::deque<Step> steps;
    qint64 manyNext = 0;
    int inFlight = 0;
    std::shared_ptr<TMemoryBuffer> probeOut;
    std::shared_ptr<TMemoryBuffer> probeIn;
    QPointer<RefConnection> connection;
    bool awaitingLate = false; ///< the steps stopped at AwaitLate
    bool lateFinished = false;
    std::function<void()> lateClosed;
};

namespace {

/// Results pushed after the handler returned: each goes in before the call's AwaitLate step,
/// its last; finish() lets the call end.
class ConnectionLateResults : public LateResults
{
public:
    explicit ConnectionLateResults(const std::shared_ptr<RefCall> &call)
        : m_call(call)
    {
    }
    // A handle let go of without finish() would keep its call open for ever.
    ~ConnectionLateResults() override { finish(); }
    bool isOpen() const override
    {
        const auto call = m_call.lock();
        return call && call->connection && !call->lateFinished;
    }
    void push(const TextMap &argMap) override
    {
        const auto call = m_call.lock();
        if (!call || !call->connection || call->lateFinished)
            return;
        RefCall::Step step{RefCall::Step::Push};
        step.map = argMap;
        call->steps.insert(call->steps.end() - 1, std::move(step));
        resume(*call);
    }
    void finish() override
    {
        const auto call = m_call.lock();
        if (!call || call->lateFinished)
            return;
        call->lateFinished = true;
        call->lateClosed = nullptr;
        resume(*call);
    }
    void setClosedHandler(std::function<void()> fn) override
    {
        if (const auto call = m_call.lock())
            call->lateClosed = std::move(fn);
    }

private:
    static void resume(RefCall &call)
    {
        if (!call.awaitingLate || !call.connection)
            return;
        call.awaitingLate = false;
        call.connection->runSteps(call.id);
    }

    std::weak_ptr<RefCall> m_call;
};

} // namespace

std::shared_ptr<LateResults> RefCall::keepOpen()
{
    steps.push_back(Step{Step::AwaitLate});
    return std::make_shared<ConnectionLateResults>(std::static_pointer_cast<RefCall>(shared_from_this()));
}

RefConnection::RefConnection(qintptr socketDescriptor, const std::vector<ActionHandler *> &handlers, QObject *parent)
    : QObject(parent)
    , m_handlers(handlers)
{
    auto factory = std::make_shared<KCompactProtocolFactory>();
    auto service = std::make_shared<RefService>(this);
    auto processor = std::make_shared<lumo::toviipc::ToviServicesAsyncProcessor>(service);
    m_channel = std::make_shared<KIPCClientChannel>(std::make_shared<RefNotify>(this));
    // A stream's pushes are written at once, whatever the client has read so far.
    m_channel->setUnsentBudget(4 * qint64(KIPCClientChannel::maxFrameSize()));
    m_channel->setServiceProcessor(std::make_shared<apache::thrift::async::TAsyncProtocolProcessor>(processor, factory));
    m_pusher = std::make_shared<ToviServicesCobClient>(m_channel, factory.get());
    m_channel->adoptSocketDescriptor(socketDescriptor);
    if (!m_channel->good())
        QMetaObject::invokeMethod(this, &RefConnection::closed, Qt::QueuedConnection);
}

RefConnection::~RefConnection()
{
    m_closed = true;
    m_calls.clear();
    m_pusher.reset();
    m_channel.reset();
}

void RefConnection::onCall(std::function<void(const CopilotIpcResult &)> cob, const CopilotIpcArg &arg)
{
    Request request;
    request.action = fromUtf8(arg.action);
    for (const auto &entry : arg.argMap)
        request.args.insert(fromUtf8(entry.first), fromUtf8(entry.second));

    const quint64 id = m_nextCallId++;
    auto call = std::make_shared<RefCall>(id, request.taskId());
    call->cob = std::move(cob);
    call->connection = this;
    bool answered = false;
    StampingResponder stamping(*call, request);
    Responder &responder = StampingResponder::wanted(request) ? static_cast<Responder &>(stamping) : *call;
    for (ActionHandler *handler : m_handlers) {
        try {
            if (handler->handle(request, responder)) {
                answered = true;
                break;
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "tovi-reference-server: handler failed on %s: %s\n", qPrintable(request.action), e.what());
            call->reply(5, TextMap{{QStringLiteral("msg_finished"), QStringLiteral("true")}});
            answered = true;
            break;
        }
    }
    if (!answered || call->kind == RefCall::NoReply)
        call->reply(4, TextMap{{QStringLiteral("msg_finished"), QStringLiteral("true")}});

    m_calls.emplace(id, call);
    m_replyOrder.push_back(id);
    if (call->kind == RefCall::Probe) {
        sendProbe(id, call->probeMethod);
        return;
    }
    if (call->replyDelayMs > 0) {
        QTimer::singleShot(call->replyDelayMs, this, [this, id]() { markReady(id); });
        return;
    }
    call->ready = true;
    flushReplies();
}

void RefConnection::markReady(quint64 callId)
{
    auto it = m_calls.find(callId);
    if (it == m_calls.end())
        return;
    it->second->ready = true;
    flushReplies();
}

void RefConnection::flushReplies()
{
    QPointer<RefConnection> self(this);
    while (self && !m_closed && !m_replyOrder.empty()) {
        auto it = m_calls.find(m_replyOrder.front());
        if (it == m_calls.end()) {
            m_replyOrder.pop_front();
            continue;
        }
        std::shared_ptr<RefCall> call = it->second;
        if (!call->ready)
            return;
        m_replyOrder.pop_front();
        sendReply(*call);
        if (self)
            runSteps(call->id);
    }
}

void RefConnection::sendReply(RefCall &call)
{
    std::function<void(const CopilotIpcResult &)> cob = std::move(call.cob);
    call.cob = nullptr;
    switch (call.kind) {
    case RefCall::Result:
    case RefCall::Probe:
    case RefCall::NoReply: {
        CopilotIpcResult result;
        result.state = call.replyState;
        result.resultMap = toStd(call.replyMap);
        if (cob)
            cob(result);
        break;
    }
    case RefCall::Exception:
    case RefCall::Raw:
        // Written in place of the generated reply, whose completion is dropped unused.
        m_channel->writeFrame(call.raw);
        break;
    }
}

void RefConnection::sendProbe(quint64 callId, const QString &method)
{
    auto it = m_calls.find(callId);
    if (it == m_calls.end())
        return;
    std::shared_ptr<RefCall> call = it->second;
    using namespace apache::thrift::protocol;
    call->probeOut = std::make_shared<TMemoryBuffer>();
    call->probeIn = std::make_shared<TMemoryBuffer>();
    {
        TCompactProtocolT<TMemoryBuffer> out(call->probeOut);
        out.writeMessageBegin(utf8(method), T_CALL, 0);
        out.writeStructBegin("args");
        out.writeFieldStop();
        out.writeStructEnd();
        out.writeMessageEnd();
    }
    std::weak_ptr<RefCall> weak = call;
    QPointer<RefConnection> self(this);
    m_channel->sendAndRecvMessage(
        [self, weak]() {
            auto c = weak.lock();
            if (!self || !c)
                return;
            QString type;
            QString message;
            try {
                KBoundedCompactProtocol in(c->probeIn);
                std::string name;
                TMessageType mtype;
                int32_t seqid = 0;
                in.readMessageBegin(name, mtype, seqid);
                if (mtype == T_EXCEPTION) {
                    TApplicationException x;
                    x.read(&in);
                    type = QStringLiteral("exception");
                    message = QString::fromUtf8(x.what());
                } else {
                    type = QString::number(int(mtype));
                }
            } catch (const std::exception &e) {
                type = QStringLiteral("unreadable");
                message = QString::fromUtf8(e.what());
            }
            c->reply(0,
                     TextMap{{QStringLiteral("data"),
                              jsonText({{QStringLiteral("probe_type"), type}, {QStringLiteral("probe_message"), message}})},
                             {QStringLiteral("msg_finished"), QStringLiteral("true")}});
            c->ready = true;
            self->flushReplies();
        },
        call->probeOut.get(), call->probeIn.get());
}

void RefConnection::push(quint64 callId, const TextMap &argMap, bool tagged)
{
    CopilotIpcArg arg;
    arg.action = "newChatMsg";
    arg.argMap = toStd(argMap);
    if (tagged) {
        auto it = m_calls.find(callId);
        if (it != m_calls.end() && !argMap.contains(QStringLiteral("taskId")))
            arg.argMap["taskId"] = utf8(it->second->task);
    }
    std::weak_ptr<RefCall> weak;
    auto it = m_calls.find(callId);
    if (it != m_calls.end()) {
        weak = it->second;
        ++it->second->inFlight;
    }
    QPointer<RefConnection> self(this);
    try {
        m_pusher->newChatMsg(
            [self, weak, callId](ToviServicesCobClient *client) {
                try {
                    CopilotIpcResult ignored;
                    client->recv_newChatMsg(ignored);
                } catch (const std::exception &) {
                }
                auto c = weak.lock();
                if (!self || !c)
                    return;
                --c->inFlight;
                if (c->steps.empty() || c->steps.front().kind == RefCall::Step::PushMany)
                    self->runSteps(callId);
            },
            arg);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tovi-reference-server: push failed: %s\n", e.what());
    }
}

void RefConnection::runSteps(quint64 callId)
{
    QPointer<RefConnection> self(this);
    for (;;) {
        if (!self || m_closed)
            return;
        auto it = m_calls.find(callId);
        if (it == m_calls.end())
            return;
        std::shared_ptr<RefCall> call = it->second;
        if (call->steps.empty()) {
            finishCall(callId);
            return;
        }
        RefCall::Step &step = call->steps.front();
        if (step.delayMs > 0 && !step.waited) {
            step.waited = true;
            QTimer::singleShot(step.delayMs, this, [this, callId]() { runSteps(callId); });
            return;
        }
        switch (step.kind) {
        case RefCall::Step::Push:
            push(callId, step.map, true);
            break;
        case RefCall::Step::PushUntagged:
            push(callId, step.map, false);
            break;
        case RefCall::Step::PushMany: {
            // A window of unanswered pushes keeps memory flat however long the stream is.
            const int window = 256;
            while (call->inFlight < window && call->manyNext < step.count && self && !m_closed)
                push(callId, step.make(call->manyNext++), true);
            if (call->manyNext < step.count)
                return; // continued by the push completions
            break;
        }
        case RefCall::Step::RawBytes:
            m_channel->writeRawBytes(step.bytes);
            break;
        case RefCall::Step::Drop:
            close();
            return;
        case RefCall::Step::AwaitLate:
            if (!call->lateFinished) {
                call->awaitingLate = true;
                return;
            }
            break;
        }
        if (self && !call->steps.empty())
            call->steps.pop_front();
    }
}

void RefConnection::finishCall(quint64 callId)
{
    auto it = m_calls.find(callId);
    if (it == m_calls.end() || it->second->inFlight > 0)
        return;
    if (it->second->ready && !it->second->cob)
        m_calls.erase(it);
}

void RefConnection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_channel->disconnectFromServer();
    Q_EMIT closed();
}

} // namespace refserver
