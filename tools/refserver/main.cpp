// tovi-reference-server: a server of the assistant protocol for people and tests.

#include "refserver.h"
#include "refservercommandline.h"

#include <lumolite/kcloudsvrproxy.h>

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovi-reference-server"));

    const refserver::ParseResult parsed = refserver::parseCommandLine(QCoreApplication::arguments().mid(1), refserver::knownSettings());
    switch (parsed.outcome) {
    case refserver::ParseResult::Outcome::PrintAndExit:
        std::fputs(qPrintable(parsed.text), stdout);
        return 0;
    case refserver::ParseResult::Outcome::UsageError:
        std::fputs(qPrintable(parsed.text), stderr);
        return 2;
    case refserver::ParseResult::Outcome::Run:
        break;
    }
    const refserver::Invocation &invocation = parsed.invocation;
    if (invocation.exitWithParent) {
        const pid_t parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            return 1; // the parent is already gone
    }

    refserver::RefServer server(invocation.options);
    switch (server.start(invocation.name.isEmpty() ? KCloudSvrProxy::serverName() : invocation.name)) {
    case refserver::RefServer::EndpointInUse:
        std::fprintf(stderr, "tovi-reference-server: a server already answers on %s; leaving it alone\n", qPrintable(server.socketPath()));
        return 1;
    case refserver::RefServer::ListenFailed:
        std::fprintf(stderr, "tovi-reference-server: cannot listen on %s: %s\n", qPrintable(server.socketPath()),
                     qPrintable(server.errorString()));
        return 1;
    case refserver::RefServer::EndpointNotASocket:
        std::fprintf(stderr, "tovi-reference-server: %s is %s, not a socket; leaving it alone (choose another --name)\n",
                     qPrintable(server.socketPath()), qPrintable(server.refusal()));
        return 1;
    case refserver::RefServer::UnsafeFolder:
        std::fprintf(stderr, "tovi-reference-server: no safe folder for the endpoint: %s\n", qPrintable(server.refusal()));
        return 1;
    case refserver::RefServer::Listening:
        break;
    }
    if (invocation.idleExitMs > 0) {
        server.exitWhenIdle(invocation.idleExitMs);
        // Closing the server removes its socket file, so the endpoint is free for the next one.
        QObject::connect(&server, &refserver::RefServer::idleTimeReached, &app, [&server] {
            server.close();
            QCoreApplication::quit();
        });
    }
    std::fprintf(stdout, "tovi-reference-server: listening on %s\n", qPrintable(server.socketPath()));
    std::fflush(stdout);
    return app.exec();
}
