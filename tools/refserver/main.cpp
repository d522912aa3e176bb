// tovi-reference-server: a server of the assistant protocol for people and tests.

#include "recordingproxy.h"
#include "refserver.h"
#include "replayhandler.h"

#include <lumolite/kcloudsvrproxy.h>

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

const char kUsage[] = R"(Usage: tovi-reference-server [--name NAME] [--set KEY=VALUE ...]
       tovi-reference-server [--name NAME] --record FILE --upstream NAME
       tovi-reference-server [--name NAME] --replay FILE [--speed X]

A small, deterministic assistant server speaking the toviclient protocol (Thrift compact
protocol, one 4-byte big-endian length frame per message) on a local socket. It answers every
copilotIpcCall and streams results back as newChatMsg calls on the same connection.

The endpoint is NAME (default _TOVI_SERVER_IPC_) in $XDG_RUNTIME_DIR when that names a
directory, else in the private folder tovi-<uid> of the temporary directory (created with mode
0700; refused when it is a symlink, another user's or open to others); a NAME holding a '/' is
used as the socket path. The server never takes over an endpoint another live server answers
on (it says so and exits with status 1); a socket nobody answers on is stale and replaced;
anything else at the path (a file, a symlink, a folder) is left untouched and refused (status
1). It accepts clients of its own user only.

Options:
  --name NAME        endpoint name or socket path
  --set KEY=VALUE    server-wide setting (repeatable); the scenario settings below are the
                     defaults of every request, which may override them with "ref_KEY"
  --exit-with-parent end when the process that started the server ends (for test fixtures)
  --record FILE      be a transparent proxy instead: forward every frame, unchanged, to the
                     server listening on the endpoint given by --upstream and back, and
                     write every call, reply and push, content included, with its time, to
                     FILE (JSON lines)
  --upstream NAME    the endpoint name or socket path of the server --record forwards to
  --replay FILE      answer every call from a recording: by the recorded exchange with the
                     same action and arguments (task and session identifiers and points in
                     time aside), at the recorded pace, with the live task and session
                     identifiers; a call without a match gets the service error 404
  --speed X          replay X times as fast as recorded (default 1)
  --help             this text

Plain mode (no scenario): every action gets one final result whose "data" is
{"action": ACTION, "text": ANSWER}; ANSWER is the assistant's deterministic reply to the
request's "question", "text", "prompt", "content" or "query" argument. Other handlers
(sessions, message history, instruction centre) answer their own actions first.

Scenarios (argument "ref_scenario" of a request, or --set scenario=NAME):
  result             the plain answer above (default)
  stream             the answer in ref_count pieces (default: as many as it has), the reply
                     first, then newChatMsg pushes every ref_interval_ms; the last is final;
                     "data" is {"index": N, "text": PIECE}
  many               ref_count results (default 1000) of about ref_chunk_bytes (300) each,
                     pushed as fast as the client takes them (benchmarks, soak runs)
  echo               one final result whose "data" is {"action": ACTION, "args": ARGMAP},
                     the request exactly as the server received it
  service_code       a service envelope {"code": ref_code (50016), "msg": ref_message}
  msg_failed         {"code": 0, "msg_fail_reason": ref_message, "data": {"msg_failed": true}}
  state              a reply with state ref_state (default 3) and an empty map
  exception          a Thrift exception reply (TApplicationException, text ref_message)
  missing_field      a reply whose result lacks its required "resultMap", then ref_count
                     (default 2) pushes, the last final
  drop               a reply and ref_count (2) pushes, none final, then the connection closes
  garbage            a reply (not final), then a frame that holds no Thrift message
  oversized          a reply (not final), then a frame header claiming about 2 GB
  push_without_task  a reply (not final), a final push without "taskId", then a final push
  undeclared_method  calls ref_method (default refUndeclaredMethod), which the service does
                     not declare, on the client, and replies with what the client answered:
                     "data" {"probe_type": "exception", "probe_message": TEXT}
Every scenario: ref_delay_ms holds the reply back; ref_interval_ms spaces the steps after it.
A request carrying ref_tag (any scenario, any handler) gets into the "data" object of each of
its results "ref_tag" (its value) and "ref_task" (the taskId it was received with).
The server answers the calls of one connection in the order they came.

Chat sessions ("get_chat_session", "send_completion_msg", "close_session" and the v5 paths):
  session_lifetime          classic seconds (3600) / v5 milliseconds (600000); <= 0 never expires
  session_create_error      fail every creation with this error code
  session_create_error_from fail the N-th and later creations
  session_expired           comma list of session ids (or "*") answered "50101"
  session_chunks            pushes after a chat reply (default one per piece of the answer)
  session_push_delay_ms     spacing of those pushes (1)
Message history ("createMsgHistory" and friends):
  history_create_failures   the first N creations of every session fail ("500")
Each of these is a --set KEY=VALUE default that a request may override with "ref_KEY".
)";

void usage(FILE *to)
{
    std::fputs(kUsage, to);
}

template <typename Server> bool reportStart(Server &server, refserver::RefServer::StartResult result)
{
    switch (result) {
    case refserver::RefServer::EndpointInUse:
        std::fprintf(stderr, "tovi-reference-server: a server already answers on %s; leaving it alone\n", qPrintable(server.socketPath()));
        return false;
    case refserver::RefServer::EndpointNotASocket:
        std::fprintf(stderr, "tovi-reference-server: %s is %s, not a socket; leaving it alone (choose another --name)\n",
                     qPrintable(server.socketPath()), qPrintable(server.refusal()));
        return false;
    case refserver::RefServer::UnsafeFolder:
        std::fprintf(stderr, "tovi-reference-server: no safe folder for the endpoint: %s\n", qPrintable(server.refusal()));
        return false;
    case refserver::RefServer::ListenFailed:
        std::fprintf(stderr, "tovi-reference-server: cannot listen on %s: %s\n", qPrintable(server.socketPath()),
                     qPrintable(server.errorString()));
        return false;
    case refserver::RefServer::Listening:
        break;
    }
    return true;
}

/// --record (a recording proxy) or --replay (a server answering from a recording).
int runRecordOrReplay(QCoreApplication &app, const QString &name, const QMap<QString, QString> &modeArgs)
{
    const QString record = modeArgs.value(QStringLiteral("--record"));
    const QString upstream = modeArgs.value(QStringLiteral("--upstream"));
    const QString replay = modeArgs.value(QStringLiteral("--replay"));
    const bool recording = modeArgs.contains(QStringLiteral("--record"));
    const bool replaying = modeArgs.contains(QStringLiteral("--replay"));
    bool speedOk = true;
    const double speed = modeArgs.value(QStringLiteral("--speed"), QStringLiteral("1")).toDouble(&speedOk);
    const char *misuse = nullptr;
    if (recording == replaying)
        misuse = "give either --record FILE --upstream NAME or --replay FILE";
    else if (recording && (upstream.isEmpty() || modeArgs.contains(QStringLiteral("--speed"))))
        misuse = "--record wants --upstream NAME (and takes no --speed)";
    else if (replaying && modeArgs.contains(QStringLiteral("--upstream")))
        misuse = "--replay takes no --upstream";
    else if (!speedOk || !(speed > 0))
        misuse = "--speed wants a number above 0";
    if (misuse) {
        std::fprintf(stderr, "tovi-reference-server: %s\n\n", misuse);
        usage(stderr);
        return 2;
    }

    QString error;
    if (recording) {
        refserver::RecordingProxy proxy(upstream);
        if (!proxy.openRecording(record, &error)) {
            std::fprintf(stderr, "tovi-reference-server: cannot write the recording %s: %s\n", qPrintable(record), qPrintable(error));
            return 1;
        }
        if (!reportStart(proxy, proxy.start(name)))
            return 1;
        std::fprintf(stdout, "tovi-reference-server: listening on %s, recording to %s what %s answers\n", qPrintable(proxy.socketPath()),
                     qPrintable(record), qPrintable(proxy.upstreamPath()));
        std::fflush(stdout);
        return app.exec();
    }

    std::unique_ptr<refserver::ReplayHandler> handler = refserver::ReplayHandler::load(replay, speed, &error);
    if (!handler) {
        std::fprintf(stderr, "tovi-reference-server: cannot replay %s: %s\n", qPrintable(replay), qPrintable(error));
        return 1;
    }
    std::vector<std::unique_ptr<refserver::ActionHandler>> handlers;
    handlers.push_back(std::move(handler));
    refserver::RefServer server(std::move(handlers));
    if (!reportStart(server, server.start(name)))
        return 1;
    std::fprintf(stdout, "tovi-reference-server: listening on %s, replaying %s\n", qPrintable(server.socketPath()), qPrintable(replay));
    std::fflush(stdout);
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovi-reference-server"));

    QString name = KCloudSvrProxy::serverName();
    refserver::Options options;
    QMap<QString, QString> modeArgs;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            usage(stdout);
            return 0;
        }
        if (arg == QLatin1String("--exit-with-parent")) {
            const pid_t parent = ::getppid();
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                return 1; // the parent is already gone
            continue;
        }
        if ((arg == QLatin1String("--name") || arg == QLatin1String("--set") || arg == QLatin1String("--record") ||
             arg == QLatin1String("--upstream") || arg == QLatin1String("--replay") || arg == QLatin1String("--speed")) &&
            i + 1 < args.size()) {
            const QString value = args.at(++i);
            if (arg == QLatin1String("--name")) {
                name = value;
                continue;
            }
            if (arg == QLatin1String("--record") || arg == QLatin1String("--upstream") || arg == QLatin1String("--replay") ||
                arg == QLatin1String("--speed")) {
                modeArgs.insert(arg, value);
                continue;
            }
            const int eq = value.indexOf(QLatin1Char('='));
            if (eq <= 0) {
                std::fprintf(stderr, "tovi-reference-server: --set wants KEY=VALUE, got \"%s\"\n", qPrintable(value));
                return 2;
            }
            options.insert(value.left(eq), value.mid(eq + 1));
            continue;
        }
        std::fprintf(stderr, "tovi-reference-server: unknown argument \"%s\"\n\n", qPrintable(arg));
        usage(stderr);
        return 2;
    }

    if (modeArgs.contains(QStringLiteral("--record")) || modeArgs.contains(QStringLiteral("--replay")) ||
        modeArgs.contains(QStringLiteral("--upstream")) || modeArgs.contains(QStringLiteral("--speed")))
        return runRecordOrReplay(app, name, modeArgs);

    refserver::RefServer server(options);
    if (!reportStart(server, server.start(name)))
        return 1;
    std::fprintf(stdout, "tovi-reference-server: listening on %s\n", qPrintable(server.socketPath()));
    std::fflush(stdout);
    return app.exec();
}
