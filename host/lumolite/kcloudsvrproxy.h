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
class LUMOLITE_EXPORT KCloudSvrProxy : public QObject
{
    Q_OBJECT
public:
    explicit KCloudSvrProxy(QObject *parent = nullptr);
    ~KCloudSvrProxy() override;

    virtual bool checkCirroRunning();
    virtual void startCirroProcess(const QString &args, bool silent);

    void setServerProgram(const QString &program, const QStringList &arguments = QStringList());
    QString serverProgram() const;

    /// The local endpoint name of the assistant server.
    static QString serverName();

    /// A tovi-reference-server started by startCirroProcess() gets "--idle-exit" with this many
    /// seconds, unless its arguments name their own.
    static constexpr int referenceServerIdleSeconds() { return 600; }

private:
    void warnOnce(const QString &text);

    QString m_program;
    QStringList m_arguments;
    QString m_lastWarning;
};

#endif
