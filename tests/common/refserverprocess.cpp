// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "refserverprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

// Runs the server as a child process whose endpoint derives from a temporary directory with a
// unique name. start() ends an earlier child, launches a new one with the endpoint in its
// environment, and waits in a local event loop for the server's line, its exit or a timeout.
// Output then keeps collecting in the same buffer until stop() or kill() ends the child and drops
// the QProcess. runOnce() uses none of this state and blocks instead.
RefServerProcess::RefServerProcess(QObject *parent)
    : QObject(parent)
    , m_dir(QDir::tempPath() + QStringLiteral("/tovirs-XXXXXX"))
{
}

RefServerProcess::~RefServerProcess()
{
    stop();
}

QString RefServerProcess::program()
{
    const QString fromEnv = qEnvironmentVariable("TOVI_REFSERVER");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tovi-reference-server"));
}

QString RefServerProcess::runtimeDir() const
{
    return m_dir.path();
}

QString RefServerProcess::socketPath() const
{
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\pipe\\") + QString::fromLocal8Bit(endpointValue());
#else
    return QDir(m_dir.path()).filePath(QStringLiteral("_TOVI_SERVER_IPC_"));
#endif
}

// With runtimeDir "/tmp/tovirs-Ab12Cd" and name "other" this gives "/tmp/tovirs-Ab12Cd/other" on
// Unix, and the pipe "other-tovirs-Ab12Cd" on Windows.
QString RefServerProcess::namedEndpoint(const QString &runtimeDir, const QString &name)
{
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\pipe\\") + name + QLatin1Char('-') + QFileInfo(runtimeDir).fileName();
#else
    return QDir(runtimeDir).filePath(name);
#endif
}

QByteArray RefServerProcess::endpointValueFor(const QString &runtimeDir)
{
#ifdef Q_OS_WIN
    // Pipe names are one namespace for the machine: the folder's unique name makes the pipe's.
    return QFileInfo(runtimeDir).fileName().toLocal8Bit();
#else
    return runtimeDir.toLocal8Bit();
#endif
}

void RefServerProcess::exportEndpoint() const
{
    // The variable stays set after this object is gone.
    qputenv(endpointVariable().constData(), endpointValue());
}

bool RefServerProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 RefServerProcess::pid() const
{
    return m_process ? m_process->processId() : 0;
}

bool RefServerProcess::start(const Options &options)
{
    stop();
    m_options = options;
    m_error.clear();
    // An old "listening on" left in the buffer would make the new server look ready at once.
    m_output.clear();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    // The server goes with the test, also when the test crashes.
    QStringList args{QStringLiteral("--exit-with-parent")};
    for (const QString &s : options.settings)
        args << QStringLiteral("--set") << s;
    args << options.extraArguments;

    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the child alone, so start() does not depend on exportEndpoint().
    env.insert(QString::fromLatin1(endpointVariable()), QString::fromLocal8Bit(endpointValue()));
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(program(), args);

    // Waits in an event loop, so that objects of the test keep running meanwhile.
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    bool listening = false;
    connect(m_process.get(), &QProcess::readyRead, &loop, [&]() {
        m_output += m_process->readAll();
        // The whole buffer is searched, not just the new bytes, because one read may end in
        // "listen" and the next begin with "ing on".
        if (m_output.contains("listening on")) {
            listening = true;
            loop.quit();
        }
    });
    connect(m_process.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    // A program that fails to start emits no finished(), so without this the loop would run until
    // the timeout.
    connect(m_process.get(), &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(options.startTimeoutMs);
    // A quit() before exec() has no effect: if the start has already failed, entering the loop
    // would wait out the whole timeout.
    if (m_process->state() != QProcess::NotRunning)
        loop.exec();
    // The first lambda refers to locals of this function, and from here on another connection
    // reads the output.
    QObject::disconnect(m_process.get(), nullptr, &loop, nullptr);
    if (!listening) {
        // The last output must be read before kill(), which destroys the process object.
        m_output += m_process->readAll();
        m_error = QStringLiteral("%1 did not start listening: %2").arg(program(), QString::fromLocal8Bit(m_output));
        kill();
        return false;
    }
    // Keep collecting what the server says.
    connect(m_process.get(), &QProcess::readyRead, this, [this]() { m_output += m_process->readAll(); });
    return true;
}

// Returns on exit and on timeout alike, so a caller that cares checks the state again. Slots of
// other objects run meanwhile.
void RefServerProcess::wait(int timeoutMs)
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    QEventLoop loop;
    QTimer timeout;
    connect(m_process.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs);
    if (m_process->state() != QProcess::NotRunning)
        loop.exec();
}

void RefServerProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
#ifdef Q_OS_WIN
        // A console program has no termination request on Windows: it would only time out.
        m_process->kill();
#else
        m_process->terminate();
#endif
        // With both waits a stubborn server can hold stop() for about ten seconds.
        wait(5000);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            wait(5000);
        }
    }
    // reset() clears the pointer before it deletes the QProcess, so a readyRead during destruction
    // would reach the lambda with m_process already null.
    m_process->disconnect(this);
    m_process.reset();
}

void RefServerProcess::kill()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        wait(5000);
    }
    m_process->disconnect(this);
    m_process.reset();
}

bool RefServerProcess::restart()
{
    const Options options = m_options;
    stop();
    return start(options);
}

int RefServerProcess::runOnce(const QStringList &arguments, const QString &runtimeDir, QByteArray *output, int timeoutMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(endpointVariable()), QString::fromLocal8Bit(endpointValueFor(runtimeDir)));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program(), arguments);
    // Blocks without an event loop, so objects of this thread handle no events meanwhile. False
    // also covers a program that could not start, hence -1 for that too.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        if (output)
            *output = p.readAll();
        return -1;
    }
    if (output) {
        *output = p.readAll();
#ifdef Q_OS_WIN
        // Text on a Windows program's standard streams ends its lines with CR LF.
        output->replace("\r\n", "\n");
#endif
    }
    // A crash gives -1 as well, since its exit code means nothing.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
