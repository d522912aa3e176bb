// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_REFSERVERPROCESS_H
#define TOVI_TESTS_REFSERVERPROCESS_H

#include <QMap>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

/// How RefServerProcess starts the server.
struct RefServerOptions {
    /// --set KEY=VALUE settings, as "KEY=VALUE" strings.
    QStringList settings;
    /// Further arguments, e.g. {"--name", "other"}.
    QStringList extraArguments;
    int startTimeoutMs = 10000;
};

/// The reference assistant server (tovi-reference-server) as a child process of a test, with a
/// runtime directory of its own, so that every test has its own endpoint.
///
///     RefServerProcess server;
///     QVERIFY2(server.start(), qPrintable(server.errorString()));
///     server.exportEndpoint(); // this process's XDG_RUNTIME_DIR now points at the server
///
/// start() returns once the server listens. The destructor stops it.
class RefServerProcess : public QObject
{
    Q_OBJECT
public:
    using Options = RefServerOptions;

    explicit RefServerProcess(QObject *parent = nullptr);
    ~RefServerProcess() override;

    /// Starts the server and waits until it listens (or fails). Options are kept for restart().
    bool start(const Options &options);
    bool start() { return start(Options()); }
    /// Terminates the server (SIGTERM) and waits for it.
    void stop();
    /// Kills the server (SIGKILL) and waits for it: a crash, as far as clients can tell.
    void kill();
    /// stop() then start() with the same options and runtime directory.
    bool restart();

    bool isRunning() const;
    qint64 pid() const;
    /// The directory the server's endpoint lives in; also its XDG_RUNTIME_DIR.
    QString runtimeDir() const;
    QString socketPath() const;
    /// Environment variable and value that make the library find this server: its runtime
    /// directory as XDG_RUNTIME_DIR on Unix; on Windows, where pipes are not in folders, a pipe
    /// name of its own as TOVI_IPC_ENDPOINT.
#ifdef Q_OS_WIN
    static QByteArray endpointVariable()
    {
        return QByteArrayLiteral("TOVI_IPC_ENDPOINT");
    }
#else
    static QByteArray endpointVariable()
    {
        return QByteArrayLiteral("XDG_RUNTIME_DIR");
    }
#endif
    QByteArray endpointValue() const
    {
        return endpointValueFor(runtimeDir());
    }
    static QByteArray endpointValueFor(const QString &runtimeDir);
    /// The endpoint of a server of another name, of the test's own: in runtimeDir on Unix; a pipe
    /// named after runtimeDir too on Windows, where pipe names are one namespace for the machine.
    static QString namedEndpoint(const QString &runtimeDir, const QString &name);
    /// The variable and value for the environment of a program a test starts, for the server
    /// whose runtime directory is runtimeDir.
    static QMap<QString, QString> endpointEnvironment(const QString &runtimeDir)
    {
        return {{QString::fromLatin1(endpointVariable()), QString::fromLocal8Bit(endpointValueFor(runtimeDir))}};
    }
    /// Sets the endpoint variable of the test process to endpointValue().
    void exportEndpoint() const;

    /// Why start() failed, with the server's output.
    QString errorString() const
    {
        return m_error;
    }
    QByteArray output() const
    {
        return m_output;
    }
    /// The program started: $TOVI_REFSERVER, else tovi-reference-server beside the test.
    static QString program();

    /// Runs the program once with arguments in a runtime directory and returns its exit code
    /// (-1 when it did not end within timeoutMs); output gets stdout and stderr.
    static int runOnce(const QStringList &arguments, const QString &runtimeDir, QByteArray *output, int timeoutMs = 10000);

private:
    void wait(int timeoutMs);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    Options m_options;
    QString m_error;
    QByteArray m_output;
};

#endif
