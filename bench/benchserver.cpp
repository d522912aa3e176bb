// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The benchmark's assistant server: answers, holds or streams each copilotIpcCall as its action
// asks (see BenchWire::Action), over as many connections as come. A stream is encoded whole
// before its first chunk is written (on the go that follows), so that the server's own encoding
// never paces the receiver.
//
// Usage: tovibench-server SOCKET_PATH

#include "benchwire.h"

#include <lumolite/kframereader.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <vector>

using apache::thrift::protocol::TMessageType;
using lumo::toviipc::CopilotIpcArg;
using lumo::toviipc::CopilotIpcResult;

namespace {

int intArg(const CopilotIpcArg &arg, const char *key, int fallback = 0)
{
    // The fallback covers a missing key only: a value that is present but not a number comes out
    // of atoi as 0.
    const auto it = arg.argMap.find(key);
    return it == arg.argMap.end() ? fallback : std::atoi(it->second.c_str());
}

// One client's connection. It is a child of its socket, so it lives exactly as long as the socket
// does, and all stream state is kept per connection.
class BenchServerConnection : public QObject
{
public:
    explicit BenchServerConnection(QLocalSocket *socket)
        : QObject(socket)
        , m_socket(socket)
    {
        connect(socket, &QLocalSocket::readyRead, this, &BenchServerConnection::onReadyRead);
        // Deleting later matters: abort() below can emit disconnected while onReadyRead() is still
        // running on this object.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    /// A stream call waiting for the rest of its group.
    struct StreamCall {
        std::string taskId;
        int32_t seqid = 0;
        int count = 0;
        BenchWire::Payload payload;
        bool paced = false;
    };

    void onReadyRead()
    {
        // Reads until the socket is drained, since data may arrive while frames are being served.
        for (;;) {
            const qint64 available = m_socket->bytesAvailable();
            if (available <= 0)
                return;
            const qint64 got = m_socket->read(m_reader.prepare(available), available);
            if (got <= 0)
                return;
            m_reader.commit(got);
            KFrameReader::Status status;
            // One read may hold several frames or only part of one; an unfinished frame stays in
            // the reader until more bytes are committed.
            while ((status = m_reader.next()) == KFrameReader::FrameReady) {
                if (!serve(m_reader.frameData(), m_reader.frameSize()))
                    return;
            }
            // Without a usable length there is no way to find where the next frame starts, so the
            // connection ends.
            if (status == KFrameReader::Oversized) {
                m_socket->abort();
                return;
            }
        }
    }

    /// False when the connection was closed.
    bool serve(const char *data, quint32 size)
    {
        std::string name;
        TMessageType type;
        int32_t seqid = 0;
        CopilotIpcArg arg;
        try {
            m_decoder.begin(data, size, name, type, seqid);
            // The reply's body is left unread and its seqid unchecked: any reply counts as the
            // cue.
            if (type == apache::thrift::protocol::T_REPLY) {
                // A reply to one of our pushes: in a paced stream, the cue for the next piece.
                m_decoder.end();
                sendNextPaced();
                return true;
            }
            // Other messages are dropped without an answer and the connection stays open.
            if (type != apache::thrift::protocol::T_CALL || name != "copilotIpcCall")
                return true;
            lumo::toviipc::ToviServices_copilotIpcCall_args args;
            args.read(m_decoder.protocol());
            m_decoder.end();
            arg = std::move(args.arg);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "tovibench-server: unreadable message: %s\n", e.what());
            m_socket->abort();
            return false;
        }

        const std::string taskId = arg.argMap["taskId"];
        BenchWire::Payload payload;
        payload.bytes = intArg(arg, "size", 300);
        payload.envelope = intArg(arg, "envelope") != 0;
        // The answer borrows the fields of a final chunk with index 0, so an echo carries the same
        // kind of data as a pushed piece.
        if (arg.action == BenchWire::Action::Echo) {
            CopilotIpcResult result;
            result.state = 0;
            result.resultMap = BenchWire::chunk(taskId, 0, true, payload).argMap;
            m_socket->write(m_encoder.reply("copilotIpcCall", result, seqid));
        } else if (arg.action == BenchWire::Action::Stream) {
            // At least 1, because the list already holds this call when its size is compared: a
            // group of 0 would never be complete.
            const int group = std::max(1, intArg(arg, "group", 1));
            // Calls are collected by group size, so a group of 2 and a group of 3 can fill up side
            // by side.
            std::vector<StreamCall> &waiting = m_groups[group];
            waiting.push_back(StreamCall{taskId, seqid, intArg(arg, "count"), payload, intArg(arg, "paced") != 0});
            if (int(waiting.size()) == group) {
                std::vector<StreamCall> calls;
                // The swap empties the stored list, so the next call with this size starts a new
                // group.
                calls.swap(waiting);
                startStreams(calls);
            }
        } else if (arg.action == BenchWire::Action::Go) {
            const QByteArray answer = m_encoder.reply("copilotIpcCall", finalResult(taskId), seqid);
            // With no stream encoded there is nothing to wait for, and the go is answered at once.
            if (m_paced.empty() && m_prepared.isEmpty()) {
                m_socket->write(answer);
            } else if (m_paced.empty()) {
                // Appending the answer to the flood puts it behind the last chunk, and everything
                // leaves in a single write.
                m_prepared.append(answer);
                m_socket->write(m_prepared);
                m_prepared.clear();
            } else {
                // The answer queues as the last paced frame. With 3 chunks, the go sends chunk 1,
                // the replies to chunks 1 and 2 send chunks 2 and 3, and the reply to chunk 3
                // sends this answer.
                m_paced.push_back(answer);
                sendNextPaced();
            }
        } else if (arg.action == BenchWire::Action::Push) {
            QByteArray out;
            const int count = intArg(arg, "count");
            for (int i = 1; i <= count; ++i)
                out.append(m_encoder.call("newChatMsg", BenchWire::chunk(taskId, i, i == count, payload), ++m_seqid));
            m_socket->write(out);
            // Its reply waits with the held calls: a channel matches replies to calls in order.
            m_held.push_back(taskId);
        } else if (arg.action == BenchWire::Action::Hold) {
            m_held.push_back(taskId);
        } else if (arg.action == BenchWire::Action::Release) {
            QByteArray out;
            // Only task ids were kept, so these replies carry seqid 0 and rely on their order to
            // reach the right calls. The release's own reply must therefore come last.
            for (const std::string &held : m_held)
                out.append(m_encoder.reply("copilotIpcCall", finalResult(held), 0));
            m_held.clear();
            out.append(m_encoder.reply("copilotIpcCall", finalResult(taskId), seqid));
            m_socket->write(out);
        }
        return true;
    }

    static CopilotIpcResult finalResult(const std::string &taskId)
    {
        CopilotIpcResult result;
        result.state = 0;
        result.resultMap["taskId"] = taskId;
        result.resultMap["msg_finished"] = "true";
        return result;
    }

    // Accepts every call of a full group and encodes all their chunks, to be sent by a later go.
    // The list must not be empty: the first call decides for the whole group whether it is paced.
    void startStreams(const std::vector<StreamCall> &calls)
    {
        QByteArray out;
        for (const StreamCall &c : calls) {
            CopilotIpcResult accepted;
            accepted.state = 0;
            accepted.resultMap["taskId"] = c.taskId;
            accepted.resultMap["msg_finished"] = "false";
            out.append(m_encoder.reply("copilotIpcCall", accepted, c.seqid));
        }
        // Round robin over the group's tasks, as answers that run at the same time arrive.
        const bool paced = calls.front().paced;
        int longest = 0;
        for (const StreamCall &c : calls)
            longest = std::max(longest, c.count);
        // Chunks count from 1, and a task that has run out is skipped. Tasks A with 2 chunks and B
        // with 3 give A1, B1, A2, B2, B3, where A2 and B3 are marked final.
        for (int i = 1; i <= longest; ++i) {
            for (const StreamCall &c : calls) {
                if (i > c.count)
                    continue;
                QByteArray frame = m_encoder.call("newChatMsg", BenchWire::chunk(c.taskId, i, i == c.count, c.payload), ++m_seqid);
                if (paced)
                    m_paced.push_back(std::move(frame));
                else
                    m_prepared.append(frame);
            }
        }
        // Written only now, after the encoding, so that a client holding its first result knows
        // the stream is ready for a go.
        m_socket->write(out);
    }

    void sendNextPaced()
    {
        // Replies to flooded or plainly pushed chunks also lead here and find nothing queued.
        if (m_paced.empty())
            return;
        m_socket->write(m_paced.front());
        m_paced.pop_front();
    }

    QLocalSocket *m_socket;
    KFrameReader m_reader;
    BenchWire::Decoder m_decoder;
    BenchWire::Encoder m_encoder;
    // Numbers the server's own calls, apart from the seqids of the client, which are echoed in
    // replies.
    int32_t m_seqid = 0;
    std::map<int, std::vector<StreamCall>> m_groups;
    std::deque<std::string> m_held;
    QByteArray m_prepared; // a flood waiting for its go
    std::deque<QByteArray> m_paced; // a paced stream: one frame per reply from the client
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: tovibench-server SOCKET_PATH\n");
        return 2;
    }
    QLocalServer server;
    // A socket file left behind by an earlier run would make listen() fail.
    QLocalServer::removeServer(args.at(1));
    if (!server.listen(args.at(1))) {
        std::fprintf(stderr, "tovibench-server: cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server]() {
        // One signal may stand for several pending connections, so all are taken. Each new object
        // is owned by its socket.
        while (QLocalSocket *socket = server.nextPendingConnection())
            new BenchServerConnection(socket);
    });
    // The benchmark waits for this line, and ends the server when it is done.
    std::printf("listening\n");
    // Into a pipe stdout is normally block-buffered; without the flush the line would not arrive
    // and the benchmark would keep waiting.
    std::fflush(stdout);
    return app.exec();
}
