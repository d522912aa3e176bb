// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The sending side, whole: an argument map of any content and size goes through a channel's
// asyncCall, the client manager, the IPC call handler and the wire to the reference server, and
// its results come back. Every call that got a task identifier must end with exactly one final
// result, every result must arrive under that identifier and carry the answer to this request
// (the server writes the request's "ref_tag" into each result), and nothing may come after the
// final one. Nothing may crash, hang or trip a sanitizer on the way.
//
// Input: byte 0 picks the channel (request or session) and the argument's spelling; then the
// action and the map, each entry a key and a value of a type the input picks (text of any bytes,
// numbers, booleans, byte arrays, nested maps and lists, invalid variants), with a repeat count
// that makes large values from short inputs. Keys that would pick a misbehaviour of the
// reference server ("ref_...") are left out: it must answer.

#include <toviclient/toviclient.h>

#include <lumolite/kcloudsvrproxy.h>
#include <lumolite/kcoreapplication.h>
#include <lumolite/kdcinfoc.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "tovi_fuzz_sending: %s\n", what);
        std::abort();
    }
}

/// Reads the fuzzer's bytes as the parts of a request.
class InputReader
{
public:
    InputReader(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool atEnd() const { return m_at >= m_size; }
    uint8_t byte() { return atEnd() ? 0 : m_data[m_at++]; }
    QByteArray bytes(size_t n)
    {
        n = std::min(n, m_size - std::min(m_at, m_size));
        QByteArray out(reinterpret_cast<const char *>(m_data + m_at), int(n));
        m_at += n;
        return out;
    }
    /// A short piece, repeated up to a few thousand times: values of up to megabytes.
    QByteArray grownBytes()
    {
        const QByteArray piece = bytes(byte() % 64);
        const uint8_t growth = byte();
        const int repeat = growth < 240 ? 1 : 1 << (growth - 240) % 14;
        return piece.repeated(repeat);
    }
    QString text()
    {
        const QByteArray raw = grownBytes();
        switch (byte() % 3) {
        case 0:
            return QString::fromUtf8(raw); // invalid sequences become replacement characters
        case 1:
            return QString::fromLatin1(raw);
        default: // raw UTF-16, unpaired surrogates included
            return QString(reinterpret_cast<const QChar *>(raw.constData()), raw.size() / 2);
        }
    }
    QVariant value(int depth)
    {
        switch (byte() % (depth < 3 ? 9 : 7)) {
        case 0:
        case 1:
            return text();
        case 2:
            return qint64(byte()) << (byte() % 56);
        case 3:
            return double(qint8(byte())) / double(byte() | 1);
        case 4:
            return bool(byte() & 1);
        case 5:
            return grownBytes();
        case 6:
            return QVariant();
        case 7:
            return map(depth + 1);
        default: {
            QVariantList list;
            for (int n = byte() % 8; n > 0 && !atEnd(); --n)
                list.append(value(depth + 1));
            return list;
        }
        }
    }
    QVariantMap map(int depth)
    {
        QVariantMap out;
        for (int n = byte() % 16; n > 0 && !atEnd(); --n) {
            const QString key = text().left(256);
            out.insert(key, value(depth));
        }
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

class Receiver : public QObject
{
    Q_OBJECT
public:
    struct Delivery {
        QString taskId;
        tovi::ToviIpcResult result;
    };
    QList<Delivery> deliveries;
    int finals = 0;

public Q_SLOTS:
    void onResult(QString taskId, tovi::ToviIpcResult result)
    {
        if (result.resultMap.value(QStringLiteral("msg_finished")).toString() == QLatin1String("true"))
            ++finals;
        deliveries.append(Delivery{taskId, result});
    }
};

struct Fixture {
    std::unique_ptr<QTemporaryDir> runtime;
    std::unique_ptr<KCoreApplication> app;
    std::unique_ptr<QProcess> server;
    tovi::ICopilotRequestNotify *requests = nullptr;
    tovi::ICopilotSessionNotify *session = nullptr;
};

Fixture *s_fixture = nullptr;
quint64 s_calls = 0;

void dropLogLine(QtMsgType, const QMessageLogContext &, const QString &) { }

void startServer(Fixture &f)
{
    f.server = std::make_unique<QProcess>();
    f.server->setProcessChannelMode(QProcess::MergedChannels);
    f.server->start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tovi-reference-server")),
                    {QStringLiteral("--exit-with-parent")});
    QByteArray out;
    const QDeadlineTimer deadline(10000);
    while (!out.contains("listening on") && f.server->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        f.server->waitForReadyRead(100);
        out += f.server->readAll();
    }
    require(out.contains("listening on"), "the reference server did not start");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Never destroyed: the application object must outlive whatever the exit handlers run.
    static Fixture &fixture = *new Fixture;
    fixture.runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tovifuzz-XXXXXX"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(fixture.runtime->path()));
    qputenv("TOVI_ASSISTANT_SERVER", "/nonexistent/tovi-assistant-server");
    qInstallMessageHandler(dropLogLine);
    fixture.app = std::make_unique<KCoreApplication>(*argc, *argv);
    fixture.app->getDcInfo()->setRetainedEventLimit(0);
    startServer(fixture);
    fixture.requests = CreateCopilotRequestChannel();
    fixture.session = CreateCopilotSessionChannel();
    s_fixture = &fixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fixture &f = *s_fixture;
    InputReader in(data, size);
    const uint8_t shape = in.byte();
    tovi::ICopilotNotify *channel = (shape & 1) ? static_cast<tovi::ICopilotNotify *>(f.session) : f.requests;
    tovi::ToviIpcArg arg;
    arg.action = in.text().left(1024);
    arg.argMap = in.map(0);
    for (auto it = arg.argMap.begin(); it != arg.argMap.end();) {
        if (it.key().startsWith(QLatin1String("ref_")))
            it = arg.argMap.erase(it);
        else
            ++it;
    }
    const QString tag = QStringLiteral("fuzz-%1").arg(++s_calls);
    arg.argMap.insert(QStringLiteral("ref_tag"), tag);

    Receiver receiver;
    const QString taskId = (shape & 2)
        ? channel->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(const tovi::ToviIpcArg &, arg), &receiver, QStringLiteral("onResult"))
        : channel->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), &receiver, QStringLiteral("onResult"));
    if (taskId.isEmpty()) {
        QCoreApplication::processEvents();
        require(receiver.deliveries.isEmpty(), "results for a call that was not taken");
        return 0;
    }
    const QDeadlineTimer deadline(8000); // within the runner's -timeout
    while (receiver.finals == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // One more turn of the loop: a duplicate final or a straggler would be queued by now.
    QCoreApplication::processEvents();
    require(receiver.finals == 1, receiver.finals == 0 ? "the call never ended" : "more than one final result");
    for (int i = 0; i < receiver.deliveries.size(); ++i) {
        const Receiver::Delivery &d = receiver.deliveries.at(i);
        require(d.taskId == taskId, "a result under another task identifier");
        const bool final = d.result.resultMap.value(QStringLiteral("msg_finished")).toString() == QLatin1String("true");
        require(!final || i == receiver.deliveries.size() - 1, "a result after the final one");
        const QJsonObject data = QJsonDocument::fromJson(d.result.resultMap.value(QStringLiteral("data")).toString().toUtf8()).object();
        if (data.contains(QLatin1String("ref_tag")))
            require(data.value(QLatin1String("ref_tag")).toString() == tag, "the answer to another request");
    }
    return 0;
}

#include "sendingfuzzer.moc"
