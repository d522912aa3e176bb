// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_BENCH_BENCHCLIENTS_H
#define TOVI_BENCH_BENCHCLIENTS_H

#include "bench/benchwire.h"
#include "ipc/tovipushreader.h"

#include <toviclient/tovitypes.h>

#include <lumolite/kframereader.h>

#include <QElapsedTimer>
#include <QHash>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>

#include <map>
#include <string>
#include <string_view>
#include <vector>

class BenchReceiver;

/// One stream as the benchmark asks the server for it.
struct StreamSpec {
    int count = 1000; ///< pushed chunks after the first result
    BenchWire::Payload payload;
    bool paced = false; ///< one chunk per read, the next only after the reply to the last
    int group = 1; ///< streams of this many tasks, interleaved
};

/// The argument map of a stream request, as text.
std::map<std::string, std::string> streamOptions(const StreamSpec &spec);

/// The measurements the library is held against: clients of the benchmark server over their own
/// QLocalSocket, reading frames the way the host channel reads them: in place, the socket reading
/// ahead at most one block while small frames arrive, the answers to pushes written and flushed
/// once per read, a request flushed as it is sent.
class BenchSocketClient : public QObject
{
public:
    explicit BenchSocketClient(const QElapsedTimer *clock);
    ~BenchSocketClient() override;

    /// Connects at once (a local connect does not wait); false when no server is there.
    bool open(const QString &socketPath);
    void close();
    void send(const QByteArray &frame);
    /// Sends a copilotIpcCall of action with the given argument map (plus "taskId").
    void call(const char *action, const std::string &taskId, std::map<std::string, std::string> argMap = {});

protected:
    /// One frame from the server; false stops reading.
    virtual bool onFrame(const char *data, quint32 size) = 0;
    /// Answers a pushed newChatMsg as the library must (state 0, an empty map), with the other
    /// answers of this read.
    void answerPush(int32_t seqid);

    const QElapsedTimer *m_clock;
    BenchWire::Encoder m_encoder;
    BenchWire::Decoder m_decoder;
    ToviPushedPiece m_piece; // a pushed piece read in place, its members' memory reused

private:
    void onReadyRead();
    void setReadAhead(qint64 size);
    void flushAnswers();

    QLocalSocket m_socket;
    KFrameReader m_reader;
    qint64 m_readAhead = -1;
    std::string m_answers; // this read's answers to pushes
};

/// The floor: every frame decoded with Thrift into a CopilotIpcArg (or a reply into a
/// CopilotIpcResult) and each push answered, nothing else.
class FloorStreamClient : public BenchSocketClient
{
public:
    using BenchSocketClient::BenchSocketClient;

    /// Asks for spec.group streams; they are ready when accepted == spec.group.
    void start(const std::string &taskPrefix, const StreamSpec &spec);
    /// Lets the streams flow; the run is done when pushes == expected.
    void go();

    int accepted = 0;
    int pushes = 0;
    int expected = 0;
    qint64 lastNs = -1;
    size_t checksum = 0; // keeps the decoded strings alive in the compiler's eyes

protected:
    bool onFrame(const char *data, quint32 size) override;
};

/// A competent client written by hand for the library's work under the library's contract: each
/// frame decoded where it lies, the map converted to a QVariantMap of strings (the keys every
/// result carries shared, not decoded again), the error shape added ("error_code",
/// "error_message", "msg_finished" on an error), "data" parsed with Qt's JSON parser only when it
/// can hold "code", "msg_failed" or an escape that could spell one (an envelope's inner object
/// then written back as compact text), the receiver's slot found once per receiver, and one
/// queued invocation of it per result. It keeps no statistics, makes no report and writes no log
/// line, which the library does for every result.
class CompetentClient : public BenchSocketClient
{
public:
    using BenchSocketClient::BenchSocketClient;

    /// Streams for every receiver, task identifiers taskPrefix-0, -1, ...; each receiver gets
    /// its first result when its stream is ready.
    void start(const std::string &taskPrefix, const StreamSpec &spec, const std::vector<BenchReceiver *> &receivers);
    /// Lets the streams flow.
    void go();

protected:
    bool onFrame(const char *data, quint32 size) override;

private:
    struct Route {
        QPointer<QObject> receiver;
        int slot = -1;
    };
    /// The result of a message's members: converted, normalised and delivered.
    bool deliverMap(const std::map<std::string_view, std::string_view> &map, tovi::ToviIpcResult &&result);
    void deliver(const QString &taskId, tovi::ToviIpcResult &&result) const;

    QHash<QString, Route> m_routes;
};

/// A bare Thrift round trip: one copilotIpcCall frame out, its reply read back and decoded,
/// then the next call. Samples are nanoseconds from send to decoded reply.
class BareRoundTripClient : public BenchSocketClient
{
public:
    using BenchSocketClient::BenchSocketClient;

    void start(int calls);

    std::vector<qint64> samples;
    int remaining = 0;

protected:
    bool onFrame(const char *data, quint32 size) override;

private:
    void sendNext();

    qint64 m_sentNs = 0;
    int m_serial = 0;
};

#endif
