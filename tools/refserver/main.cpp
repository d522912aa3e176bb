// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// tovi-reference-server: a server of the assistant protocol for people and tests.

#include "exitwithparent.h"
#include "recordingproxy.h"
#include "refserver.h"
#include "refservercommandline.h"
#include "replayhandler.h"
#include "serverlifecycle.h"
#include "serverpidfile.h"
#include "terminationsignals.h"

#include <lumolite/kcloudsvrproxy.h>

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// Works through the event loop: it only arms the server's idle time and connects the signal, so it
// must run before app.exec(), which the quit then ends with status 0.
void exitWhenIdle(refserver::RefServer &server, int idleMs)
{
    // Zero or less means the server stays up however long it is idle.
    if (idleMs <= 0)
        return;
    server.exitWhenIdle(idleMs);
    // Closing the server removes its socket file, so the endpoint is free for the next one.
    QObject::connect(&server, &refserver::RefServer::idleTimeReached, &server, [&server] {
        server.close();
        QCoreApplication::quit();
    });
}

// Beside the socket while the server lives, so that --stop and --status find it. A server
// without one still serves; only --stop cannot tell it is the one to stop. A named pipe has no
// folder to keep it in (--stop and --status say so on Windows).
std::unique_ptr<refserver::ServerPidFile> keepPidFile(const QString &socketPath)
{
#ifdef Q_OS_WIN
    Q_UNUSED(socketPath);
    return nullptr;
#else
    auto pidFile = std::make_unique<refserver::ServerPidFile>(socketPath);
    QString error;
    // A failed write is only reported. The object is returned all the same, and callers go on to
    // serve without checking it.
    if (!pidFile->write(&error))
        std::fprintf(stderr, "tovi-reference-server: cannot write the pid file %s (--stop will not stop this server): %s\n",
                     qPrintable(pidFile->path()), qPrintable(error));
    return pidFile;
#endif
}

// A template because both RefServer and RecordingProxy are passed here; the two need only offer
// socketPath(), refusal() and errorString(). Each failure prints its own reason and gives false,
// which the callers turn into exit status 1.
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
    // The switch names its cases without a default, so a compiler that warns about unhandled
    // enumerators can point out a newly added result.
    case refserver::RefServer::Listening:
        break;
    }
    return true;
}

/// --record (a recording proxy) or --replay (a server answering from a recording).
int runRecordOrReplay(QCoreApplication &app, const QString &name, const refserver::Invocation &invocation)
{
    const QString &record = invocation.record;
    const QString &upstream = invocation.upstream;
    const QString &replay = invocation.replay;
    // Recording wins when both paths are set, as the replay path is not looked at in that branch.
    const bool recording = !record.isEmpty();
    const double speed = invocation.speed;

    QString error;
    if (recording) {
        refserver::RecordingProxy proxy(upstream);
        // The recording is opened before the proxy starts listening, so a path that cannot be
        // written ends the run before any client could connect.
        if (!proxy.openRecording(record, &error)) {
            std::fprintf(stderr, "tovi-reference-server: cannot write the recording %s: %s\n", qPrintable(record), qPrintable(error));
            return 1;
        }
        if (!reportStart(proxy, proxy.start(name)))
            return 1;
        // Held in a named local so that it lives until exec() returns. As it is declared after the
        // proxy, it is destroyed before it.
        const auto pidFile = keepPidFile(proxy.socketPath());
        std::fprintf(stdout, "tovi-reference-server: listening on %s, recording to %s what %s answers\n", qPrintable(proxy.socketPath()),
                     qPrintable(record), qPrintable(proxy.upstreamPath()));
        // Output to a pipe or file is normally buffered in full, so without the flush a program
        // waiting for this line would not see it while the server runs.
        std::fflush(stdout);
        return app.exec();
    }

    // Exit statuses differ by cause: 2 when the matchers or answer sources given cannot be used, 1
    // when the recording cannot be loaded or the server cannot start.
    std::vector<refserver::CallMatcher> loose;
    if (!invocation.sources.replayMatchers(&loose, &error)) {
        std::fprintf(stderr, "tovi-reference-server: %s\n", qPrintable(error));
        return 2;
    }
    std::unique_ptr<refserver::ReplayHandler> handler = refserver::ReplayHandler::load(replay, speed, &error);
    if (!handler) {
        std::fprintf(stderr, "tovi-reference-server: cannot replay %s: %s\n", qPrintable(replay), qPrintable(error));
        return 1;
    }
    // Has to come before the handler is moved into the list below, after which this pointer is
    // null.
    handler->setLooseMatches(std::move(loose));
    std::vector<std::unique_ptr<refserver::ActionHandler>> handlers;
    handlers.push_back(std::move(handler));
    // An empty list is the sign of failure here, with the reason in error; a usable result holds
    // at least one handler.
    handlers = refserver::answeringHandlers(invocation.sources, std::move(handlers), &error);
    if (handlers.empty()) {
        std::fprintf(stderr, "tovi-reference-server: %s\n", qPrintable(error));
        return 2;
    }
    refserver::RefServer server(std::move(handlers));
    if (!reportStart(server, server.start(name)))
        return 1;
    const auto pidFile = keepPidFile(server.socketPath());
    exitWhenIdle(server, invocation.idleExitMs);
    std::fprintf(stdout, "tovi-reference-server: listening on %s, replaying %s\n", qPrintable(server.socketPath()), qPrintable(replay));
    std::fflush(stdout);
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef SIGPIPE
    // Writing to a connection whose other end has closed would otherwise kill the whole process on
    // POSIX systems. With the signal ignored, the write fails with an error instead. The guard is
    // for platforms that do not define it.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovi-reference-server"));

    // arguments() needs the application object, so parsing comes after its construction; mid(1)
    // drops the program's own name.
    const refserver::ParseResult parsed = refserver::parseCommandLine(QCoreApplication::arguments().mid(1), refserver::knownSettings());
    switch (parsed.outcome) {
    case refserver::ParseResult::Outcome::PrintAndExit:
        // fputs rather than fprintf, so a percent sign in the text is printed as it is. Requested
        // text goes to stdout with status 0, a usage error to stderr with status 2.
        std::fputs(qPrintable(parsed.text), stdout);
        return 0;
    case refserver::ParseResult::Outcome::UsageError:
        std::fputs(qPrintable(parsed.text), stderr);
        return 2;
    case refserver::ParseResult::Outcome::Run:
        break;
    }
    const refserver::Invocation &invocation = parsed.invocation;
    // The call is made only when the option asks for it, and before any endpoint is touched.
    if (invocation.exitWithParent && !refserver::exitWithParent())
        return 1; // the parent is already gone
    // Serving, --stop and --status share this one name, so leaving it out in each case addresses
    // the same default endpoint.
    const QString name = invocation.name.isEmpty() ? KCloudSvrProxy::serverName() : invocation.name;
    // Stop and status act on another server and return their own exit status; neither starts one
    // here.
    if (invocation.lifecycle == refserver::Invocation::Lifecycle::Stop)
        return refserver::stopServer(name);
    if (invocation.lifecycle == refserver::Invocation::Lifecycle::Status)
        return refserver::reportStatus(name);
    // Set up before any server starts, so the record, replay and ordinary modes are all covered.
    refserver::quitOnTerminationSignals();
    if (!invocation.record.isEmpty() || !invocation.replay.isEmpty())
        return runRecordOrReplay(app, name, invocation);

    QString error;
    auto handlers = refserver::answeringHandlers(invocation.sources, refserver::createHandlers(invocation.options), &error);
    if (handlers.empty()) {
        std::fprintf(stderr, "tovi-reference-server: %s\n", qPrintable(error));
        return 2;
    }
    // The server takes over the handlers, and as a local of main it outlives the event loop that
    // serves its connections.
    refserver::RefServer server(std::move(handlers));
    if (!reportStart(server, server.start(name)))
        return 1;
    const auto pidFile = keepPidFile(server.socketPath());
    exitWhenIdle(server, invocation.idleExitMs);
    std::fprintf(stdout, "tovi-reference-server: listening on %s\n", qPrintable(server.socketPath()));
    std::fflush(stdout);
    return app.exec();
}
