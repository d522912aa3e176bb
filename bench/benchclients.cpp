#include "benchclients.h"

#include "bench/benchreceiver.h"

#include <toviclient/tovitypes.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QVariantMap>

#include <cstdio>
#include <exception>

using apache::thrift::protocol::TMessageType;
using lumo::toviipc::CopilotIpcArg;
using lumo::toviipc::CopilotIpcResult;

BenchSocketClient::BenchSocketClient(const QElapsedTimer *clock)
    : m_clock(clock)
{
    connect(&m_socket, &QLocalSocket::readyRead, this, &BenchSocketClient::onReadyRead);
}

BenchSocketClient::~BenchSocketClient()
{
    close();
}

bool BenchSocketClient::open(const QString &socketPath)
{
    m_reader.clear();
    m_socket.connectToServer(socketPath);
    return m_socket.state() == QLocalSocket::ConnectedState;
}

void BenchSocketClient::close()
{
    disconnect(&m_socket, nullptr, this, nullptr);
    m_socket.abort();
    connect(&m_socket, &QLocalSocket::readyRead, this, &BenchSocketClient::onReadyRead);
}

void BenchSocketClient::send(const QByteArray &frame)
{
    m_socket.write(frame);
}

void BenchSocketClient::onReadyRead()
{
    for (;;) {
        const qint64 available = m_socket.bytesAvailable();
        if (available <= 0)
            return;
        const qint64 got = m_socket.read(m_reader.prepare(available), available);
        if (got <= 0)
            return;
        m_reader.commit(got);
        try {
            while (m_reader.next() == KFrameReader::FrameReady) {
                if (!onFrame(m_reader.frameData(), m_reader.frameSize()))
                    return;
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "tovibench: unreadable message from the server: %s\n", e.what());
            close();
            return;
        }
    }
}

// ---- FloorStreamClient ----

void FloorStreamClient::start(const std::string &taskId, int count)
{
    messages = 0;
    expected = count + 1;
    firstNs = lastNs = -1;
    send(m_encoder.call("copilotIpcCall", BenchWire::request(BenchWire::Action::Stream, taskId, count), 0));
}

bool FloorStreamClient::onFrame(const char *data, quint32 size)
{
    std::string name;
    TMessageType type;
    int32_t seqid = 0;
    m_decoder.begin(data, size, name, type, seqid);
    if (type == apache::thrift::protocol::T_CALL) {
        lumo::toviipc::ToviServices_newChatMsg_args args;
        args.read(m_decoder.protocol());
        checksum += args.arg.argMap.size();
    } else {
        CopilotIpcResult result;
        lumo::toviipc::ToviServices_copilotIpcCall_presult reply;
        reply.success = &result;
        reply.read(m_decoder.protocol());
        checksum += result.resultMap.size();
    }
    m_decoder.end();
    lastNs = m_clock->nsecsElapsed();
    if (firstNs < 0)
        firstNs = lastNs;
    return ++messages < expected;
}

// ---- PlainStreamClient ----

PlainStreamClient::PlainStreamClient(const QElapsedTimer *clock, BenchReceiver *receiver)
    : BenchSocketClient(clock)
    , m_receiver(receiver)
{
}

void PlainStreamClient::start(const std::string &taskId, int count)
{
    send(m_encoder.call("copilotIpcCall", BenchWire::request(BenchWire::Action::Stream, taskId, count), 0));
}

bool PlainStreamClient::onFrame(const char *data, quint32 size)
{
    std::string name;
    TMessageType type;
    int32_t seqid = 0;
    tovi::ToviIpcResult result;
    std::map<std::string, std::string> map;
    m_decoder.begin(data, size, name, type, seqid);
    if (type == apache::thrift::protocol::T_CALL) {
        lumo::toviipc::ToviServices_newChatMsg_args args;
        args.read(m_decoder.protocol());
        result.state = 0;
        map.swap(args.arg.argMap);
    } else {
        CopilotIpcResult reply;
        lumo::toviipc::ToviServices_copilotIpcCall_presult presult;
        presult.success = &reply;
        presult.read(m_decoder.protocol());
        result.state = reply.state;
        map.swap(reply.resultMap);
    }
    m_decoder.end();

    QString taskId;
    for (const auto &entry : map) {
        const QString key = QString::fromUtf8(entry.first.data(), int(entry.first.size()));
        const QString value = QString::fromUtf8(entry.second.data(), int(entry.second.size()));
        if (key == QLatin1String("taskId"))
            taskId = value;
        result.resultMap.insert(key, value);
    }
    const auto dataIt = map.find("data");
    if (dataIt != map.end()) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(dataIt->second.data(), int(dataIt->second.size())));
        if (doc.isObject() && doc.object().value(QLatin1String("msg_failed")).toBool())
            result.resultMap.insert(QStringLiteral("error_code"), QStringLiteral("500"));
    }
    if (m_receiver)
        QMetaObject::invokeMethod(m_receiver.data(), "onResult", Qt::QueuedConnection, Q_ARG(QString, taskId),
                                  Q_ARG(tovi::ToviIpcResult, result));
    return true;
}

// ---- BareRoundTripClient ----

void BareRoundTripClient::start(int calls)
{
    samples.clear();
    samples.reserve(size_t(calls));
    remaining = calls;
    sendNext();
}

void BareRoundTripClient::sendNext()
{
    // Timed from before the request is built, as the library's round trip is timed from asyncCall.
    m_sentNs = m_clock->nsecsElapsed();
    const std::string taskId = "bare-rt-" + std::to_string(++m_serial);
    send(m_encoder.call("copilotIpcCall", BenchWire::request(BenchWire::Action::Echo, taskId), 0));
}

bool BareRoundTripClient::onFrame(const char *data, quint32 size)
{
    std::string name;
    TMessageType type;
    int32_t seqid = 0;
    CopilotIpcResult result;
    m_decoder.begin(data, size, name, type, seqid);
    lumo::toviipc::ToviServices_copilotIpcCall_presult reply;
    reply.success = &result;
    reply.read(m_decoder.protocol());
    m_decoder.end();
    samples.push_back(m_clock->nsecsElapsed() - m_sentNs);
    if (--remaining > 0)
        sendNext();
    return true;
}
