// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "serverpidfile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace refserver {

namespace {

// A pid file is three short lines; anything longer is not one.
constexpr qint64 MaxPidFileBytes = 256;

QString recordText(const PidRecord &record)
{
    return QStringLiteral("%1\nstart-ticks %2\nsince %3\n")
        .arg(record.pid)
        .arg(record.startTicks)
        .arg(record.since.toUTC().toString(Qt::ISODate));
}

} // namespace

ServerPidFile::ServerPidFile(const QString &socketPath)
    : m_path(pathFor(socketPath))
{
}

ServerPidFile::~ServerPidFile()
{
    if (!m_written)
        return;
    PidRecord record;
    QString why;
    if (read(m_path, &record, &why) && record.pid == qint64(::getpid()))
        QFile::remove(m_path);
}

bool ServerPidFile::write(QString *error)
{
    PidRecord record;
    record.pid = qint64(::getpid());
    record.startTicks = startTicksOf(record.pid);
    record.since = QDateTime::currentDateTimeUtc();
    // Written aside and renamed into place: a reader never sees half a file, and a symlink at the
    // path is replaced, never followed.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(recordText(record).toUtf8());
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    m_written = true;
    return true;
}

bool ServerPidFile::read(const QString &path, PidRecord *record, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ENOENT ? QStringLiteral("there is no pid file") : QStringLiteral("the pid file cannot be read (a symbolic link?)");
        return false;
    }
    struct stat st;
    QByteArray text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_size <= MaxPidFileBytes) {
        text.resize(int(st.st_size));
        const ssize_t got = ::read(fd, text.data(), size_t(text.size()));
        text.truncate(got < 0 ? 0 : int(got));
    } else {
        *why = QStringLiteral("the pid file is not a small regular file of this user");
        ::close(fd);
        return false;
    }
    ::close(fd);

    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    bool pidOk = false;
    bool ticksOk = false;
    PidRecord out;
    if (lines.size() == 3 && lines.at(1).startsWith(QLatin1String("start-ticks ")) && lines.at(2).startsWith(QLatin1String("since "))) {
        out.pid = lines.at(0).toLongLong(&pidOk);
        out.startTicks = lines.at(1).mid(12).toULongLong(&ticksOk);
        out.since = QDateTime::fromString(lines.at(2).mid(6), Qt::ISODate);
    }
    if (!pidOk || !ticksOk || out.pid <= 1 || out.startTicks == 0 || !out.since.isValid()) {
        *why = QStringLiteral("the pid file does not hold a server's record");
        return false;
    }
    *record = out;
    return true;
}

quint64 ServerPidFile::startTicksOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold spaces and parentheses itself: fields are counted
    // from the last ')', which ends it; the state is field 3, the start time field 22.
    const int end = line.lastIndexOf(')');
    if (end < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(end + 1).simplified().split(' ');
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return 0;
    return fields.at(19).toULongLong();
}

} // namespace refserver
