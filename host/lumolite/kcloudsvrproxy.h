// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KCLOUDSVRPROXY_H
#define LUMOLITE_KCLOUDSVRPROXY_H

#include <lumolite/lumolite_export.h>

#include <QObject>
#include <QString>

/// Proxy of the suite's cloud-service process, which hosts the assistant server.
///
/// checkCirroRunning() is true when a server accepts connections on the assistant server's local
/// endpoint. startCirroProcess() launches the assistant server program the host is configured
/// with, as a detached process: the program named by setServerProgram(), else by the environment
/// variable TOVI_ASSISTANT_SERVER, else "tovi-reference-server" beside the host executable.
/// A program named tovi-reference-server is told to end after ten idle minutes. A program that is
/// missing, not executable or fails to start is named in a warning (category "lumolite"), once
/// for as long as the cause stays the same.
///
/// The host services hand it out (KHostServices::cloudSvrProxy()); the library asks it whether a
/// server runs before it connects, and asks it to start one when none does (at most once every
/// 30 seconds).
///
/// \since 1.2
class LUMOLITE_EXPORT KCloudSvrProxy : public QObject
{
    Q_OBJECT
public:
    /// A proxy that starts the default program.
    /// \param parent The QObject parent.
    explicit KCloudSvrProxy(QObject *parent = nullptr);
    /// Destroys the proxy; a server it started keeps running.
    ~KCloudSvrProxy() override;

    /// Whether the assistant server runs.
    /// \return True when a server accepts connections on the endpoint serverName() right now.
    virtual bool checkCirroRunning();
    /// Starts the assistant server program, detached, with its standard input and output on the
    /// null device, so that it may outlive the host. Returns at once.
    /// \param args Unused; the program's arguments are those of setServerProgram().
    /// \param silent Unused.
    virtual void startCirroProcess(const QString &args, bool silent);

    /// Chooses the program startCirroProcess() starts.
    /// \param program The program's path; empty goes back to the default (TOVI_ASSISTANT_SERVER,
    ///        else tovi-reference-server beside the host executable).
    /// \param arguments The program's arguments.
    /// \since 1.2.1
    void setServerProgram(const QString &program, const QStringList &arguments = QStringList());
    /// The program startCirroProcess() starts.
    /// \return Its path; empty when none is set and there is no application object to find the
    ///         default beside.
    /// \since 1.2.1
    QString serverProgram() const;

    /// The local endpoint name of the assistant server.
    /// \return "_TOVI_SERVER_IPC_"; KIpcEndpoint::socketPath() gives its socket's path.
    static QString serverName();

    /// A tovi-reference-server started by startCirroProcess() gets "--idle-exit" with this many
    /// seconds, unless its arguments name their own.
    /// \return 600: ten minutes.
    /// \since 1.2.1
    static constexpr int referenceServerIdleSeconds() { return 600; }

private:
    void warnOnce(const QString &text);

    QString m_program;
    QStringList m_arguments;
    QString m_lastWarning;
};

#endif
