// The benchmark's assistant server: answers, holds or streams each copilotIpcCall as its action
// asks (see BenchWire::Action), over as many connections as come. A stream is encoded whole
// before the first byte is written, so that the server's own encoding never paces the receiver.
//
// Usage: tovibench-server SOCKET_PATH

#include "benchwire.h"

#include <lumolite/kframereader.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include <cstdio>
#include <exception>

using apache::thrift::protocol::TMessageType;
using lumo::toviipc::CopilotIpcArg;
using lumo::toviipc::CopilotIpcResult;

namespace {

class BenchServerConnection : public QObject
{
public:
    explicit BenchServerConnection(QLocalSocket *socket)
        : QObject(socket)
        , m_socket(socket)
    {
        connect(socket, &QLocalSocket::readyRead, this, &BenchServerConnection::onReadyRead);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void onReadyRead()
    {
        for (;;) {
            const qint64 available = m_socket->bytesAvailable();
            if (available <= 0)
                return;
            const qint64 got = m_socket->read(m_reader.prepare(available), available);
            if (got <= 0)
                return;
            m_reader.commit(got);
            KFrameReader::Status status;
            while ((status = m_reader.next()) == KFrameReader::FrameReady) {
                if (!serve(m_reader.frameData(), m_reader.frameSize()))
                    return;
            }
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
            // Replies to our pushes carry nothing the benchmark needs.
            if (type != apache::thrift::protocol::T_CALL || name != "copilotIpcCall")
                return true;
            lumo::toviipc::ToviServices_copilotIpcCall_args args;
            args.read(m_decoder.protocol());
            m_decoder.end();
            arg = args.arg;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "tovibench-server: unreadable message: %s\n", e.what());
            m_socket->abort();
            return false;
        }

        const std::string taskId = arg.argMap["taskId"];
        const int count = std::atoi(arg.argMap["count"].c_str());
        if (arg.action == BenchWire::Action::Echo) {
            CopilotIpcResult result;
            result.state = 0;
            result.resultMap = BenchWire::chunk(taskId, 0, true).argMap;
            m_socket->write(m_encoder.reply("copilotIpcCall", result, seqid));
        } else if (arg.action == BenchWire::Action::Stream) {
            CopilotIpcResult accepted;
            accepted.state = 0;
            accepted.resultMap["taskId"] = taskId;
            accepted.resultMap["msg_finished"] = "false";
            QByteArray out = m_encoder.reply("copilotIpcCall", accepted, seqid);
            appendChunks(&out, taskId, count);
            m_socket->write(out);
        } else if (arg.action == BenchWire::Action::Push) {
            QByteArray out;
            appendChunks(&out, taskId, count);
            m_socket->write(out);
        } else if (arg.action == BenchWire::Action::Drop) {
            m_socket->disconnectFromServer();
            return false;
        }
        // Hold, and anything else: no answer.
        return true;
    }

    void appendChunks(QByteArray *out, const std::string &taskId, int count)
    {
        for (int i = 1; i <= count; ++i)
            out->append(m_encoder.call("newChatMsg", BenchWire::chunk(taskId, i, i == count), ++m_seqid));
    }

    QLocalSocket *m_socket;
    KFrameReader m_reader;
    BenchWire::Decoder m_decoder;
    BenchWire::Encoder m_encoder;
    int32_t m_seqid = 0;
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
    QLocalServer::removeServer(args.at(1));
    if (!server.listen(args.at(1))) {
        std::fprintf(stderr, "tovibench-server: cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server]() {
        while (QLocalSocket *socket = server.nextPendingConnection())
            new BenchServerConnection(socket);
    });
    // The benchmark waits for this line, and ends the server when it is done.
    std::printf("listening\n");
    std::fflush(stdout);
    return app.exec();
}
