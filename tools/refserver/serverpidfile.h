// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_SERVERPIDFILE_H
#define TOVI_REFSERVER_SERVERPIDFILE_H

#include <QDateTime>
#include <QString>

namespace refserver {

/// Who listens at an endpoint, as the server wrote it beside its socket: "SOCKET.pid", in the
/// same (private) folder. The process's start time, as the kernel counts it, tells a later
/// reader whether the number still names that process and not one that got the number since.
struct PidRecord {
    qint64 pid = 0;
    /// Field 22 of /proc/PID/stat: clock ticks from boot to the start of the process.
    quint64 startTicks = 0;
    QDateTime since;
};

/// The pid file of a running server: written once it listens, removed when it ends (when the
/// file still names this process).
class ServerPidFile
{
public:
    explicit ServerPidFile(const QString &socketPath);
    ~ServerPidFile();
    ServerPidFile(const ServerPidFile &) = delete;
    ServerPidFile &operator=(const ServerPidFile &) = delete;

    /// Writes the record of this process; replaces the file a killed server left behind.
    bool write(QString *error);
    QString path() const { return m_path; }

    static QString pathFor(const QString &socketPath) { return socketPath + QStringLiteral(".pid"); }
    /// Reads a pid file. False, with the reason in why, for anything but a regular file of this
    /// user holding a record: a symlink, another user's file and a garbled text are never read.
    static bool read(const QString &path, PidRecord *record, QString *why);
    /// The start ticks of a live process, 0 when there is none of that number (or it has ended
    /// and waits to be reaped).
    static quint64 startTicksOf(qint64 pid);

private:
    const QString m_path;
    bool m_written = false;
};

} // namespace refserver

#endif
