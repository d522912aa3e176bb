#ifndef TOVI_BENCH_BENCHCLIENTS_H
#define TOVI_BENCH_BENCHCLIENTS_H

#include "bench/benchwire.h"

#include <lumolite/kframereader.h>

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>

#include <vector>

class BenchReceiver;

/// The measurements the library is held against: clients of the benchmark server over their own
/// QLocalSocket, reading frames the way the host channel reads them.
class BenchSocketClient : public QObject
{
public:
    explicit BenchSocketClient(const QElapsedTimer *clock);
    ~BenchSocketClient() override;

    /// Connects at once (a local connect does not wait); false when no server is there.
    bool open(const QString &socketPath);
    void close();
    void send(const QByteArray &frame);

protected:
    /// One frame from the server; false stops reading.
    virtual bool onFrame(const char *data, quint32 size) = 0;

    const QElapsedTimer *m_clock;
    BenchWire::Encoder m_encoder;
    BenchWire::Decoder m_decoder;

private:
    void onReadyRead();

    QLocalSocket m_socket;
    KFrameReader m_reader;
};

/// The floor: every frame decoded with Thrift into a CopilotIpcArg (or the first reply into a
/// CopilotIpcResult), and nothing else.
class FloorStreamClient : public BenchSocketClient
{
public:
    using BenchSocketClient::BenchSocketClient;

    /// Asks for a stream of count chunks; the run is done when count + 1 messages arrived.
    void start(const std::string &taskId, int count);

    int messages = 0;
    int expected = 0;
    qint64 firstNs = -1;
    qint64 lastNs = -1;
    size_t checksum = 0; // keeps the decoded strings alive in the compiler's eyes

protected:
    bool onFrame(const char *data, quint32 size) override;
};

/// What a user could write by hand: Thrift decode, Qt's JSON parse of "data" (for the failure
/// flag), the map converted to a QVariantMap of strings, and one queued slot call by name.
class PlainStreamClient : public BenchSocketClient
{
public:
    PlainStreamClient(const QElapsedTimer *clock, BenchReceiver *receiver);

    void start(const std::string &taskId, int count);

protected:
    bool onFrame(const char *data, quint32 size) override;

private:
    QPointer<BenchReceiver> m_receiver;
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
