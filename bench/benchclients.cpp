// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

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

std::map<std::string, std::string> streamOptions(const StreamSpec &spec)
{
    return {{"count", std::to_string(spec.count)},
            {"size", std::to_string(spec.payload.bytes)},
            {"envelope", spec.payload.envelope ? "1" : "0"},
            {"paced", spec.paced ? "1" : "0"},
            {"group", std::to_string(spec.group)}};
}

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

void BenchSocketClient::call(const char *action, const std::string &taskId, std::map<std::string, std::string> argMap)
{
    CopilotIpcArg arg;
    arg.action = action;
    arg.argMap = std::move(argMap);
    arg.argMap["taskId"] = taskId;
    send(m_encoder.call("copilotIpcCall", arg, 0));
}

void BenchSocketClient::answerPush(int32_t seqid)
{
    CopilotIpcResult answer;
    answer.state = 0;
    m_socket.write(m_encoder.reply("newChatMsg", answer, seqid));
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

void FloorStreamClient::start(const std::string &taskPrefix, const StreamSpec &spec)
{
    accepted = pushes = 0;
    expected = spec.group * spec.count;
    lastNs = -1;
    for (int i = 0; i < spec.group; ++i)
        call(BenchWire::Action::Stream, taskPrefix + "-" + std::to_string(i), streamOptions(spec));
}

void FloorStreamClient::go()
{
    call(BenchWire::Action::Go, "floor-go");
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
        m_decoder.end();
        checksum += args.arg.argMap.size();
        answerPush(seqid);
        lastNs = m_clock->nsecsElapsed();
        ++pushes;
    } else {
        CopilotIpcResult result;
        lumo::toviipc::ToviServices_copilotIpcCall_presult reply;
        reply.success = &result;
        reply.read(m_decoder.protocol());
        m_decoder.end();
        checksum += result.resultMap.size();
        ++accepted;
    }
    return true;
}

// ---- PipelineClient ----

PipelineClient::PipelineClient(const QElapsedTimer *clock, bool extractEnvelope)
    : BenchSocketClient(clock)
    , m_extractEnvelope(extractEnvelope)
{
}

void PipelineClient::start(const std::string &taskPrefix, const StreamSpec &spec, const std::vector<BenchReceiver *> &receivers)
{
    for (size_t i = 0; i < receivers.size(); ++i) {
        const std::string taskId = taskPrefix + "-" + std::to_string(i);
        m_receivers.insert(QString::fromStdString(taskId), receivers[i]);
        call(BenchWire::Action::Stream, taskId, streamOptions(spec));
    }
}

void PipelineClient::go()
{
    call(BenchWire::Action::Go, "pipeline-go");
}

bool PipelineClient::onFrame(const char *data, quint32 size)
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
        m_decoder.end();
        answerPush(seqid);
        result.state = 0;
        map.swap(args.arg.argMap);
    } else {
        CopilotIpcResult reply;
        lumo::toviipc::ToviServices_copilotIpcCall_presult presult;
        presult.success = &reply;
        presult.read(m_decoder.protocol());
        m_decoder.end();
        result.state = reply.state;
        map.swap(reply.resultMap);
    }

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
        QJsonObject payload = doc.object();
        if (m_extractEnvelope && payload.contains(QLatin1String("code"))) {
            const int code = payload.value(QLatin1String("code")).toInt();
            if (code != 0) {
                result.resultMap.insert(QStringLiteral("error_code"), QString::number(code));
                result.resultMap.insert(QStringLiteral("error_message"), payload.value(QLatin1String("msg")).toString());
            }
            payload = payload.value(QLatin1String("data")).toObject();
            result.resultMap.insert(QStringLiteral("data"), QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
        }
        if (payload.value(QLatin1String("msg_failed")).toBool())
            result.resultMap.insert(QStringLiteral("error_code"), QStringLiteral("500"));
    }
    BenchReceiver *receiver = m_receivers.value(taskId);
    if (receiver)
        QMetaObject::invokeMethod(receiver, "onResult", Qt::QueuedConnection, Q_ARG(QString, taskId), Q_ARG(tovi::ToviIpcResult, result));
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
    call(BenchWire::Action::Echo, "bare-rt-" + std::to_string(++m_serial));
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
