// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_RECORDINGPROXY_H
#define TOVI_REFSERVER_RECORDINGPROXY_H

#include "refserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLocalServer>

#include <map>
#include <string>

namespace refserver {

/// A transparent proxy in front of another assistant server: every connection made to it is
/// joined to a connection of its own to the upstream endpoint, every byte goes across unchanged
/// both ways, and every call, reply and push is written to a recording (see recording.h) with
/// the time it crossed.
///
/// Either end must run as this user, as for the server itself. Neither direction buffers more
/// than a few megabytes beyond the frame in flight: a side that stops reading stops the other
/// from being read. A frame is held once more to be recorded; one larger than a megabyte is
/// written to the recording straight from its decoded message, so that one request of 90 MB
/// raises the proxy's resident memory by about four times its size (340 MB, measured), not ten.
class RecordingProxy : public QLocalServer
{
    Q_OBJECT
public:
    RecordingProxy(const QString &upstreamName, QObject *parent = nullptr);
    ~RecordingProxy() override;

    /// Creates (or empties) the recording and writes its header. False with *error set when the
    /// file cannot be written.
    bool openRecording(const QString &path, QString *error);
    RefServer::StartResult start(const QString &serverName);
    QString socketPath() const { return m_path; }
    QString upstreamPath() const { return m_upstreamPath; }
    QString refusal() const { return m_refusal; }

    /// Writes one line of connection conn, stamped with the time since the recording began.
    void record(int conn, QJsonObject line);
    /// The same for a large message: head's members, then mapKey holding map (see
    /// recording::writeLargeLine()).
    void recordLarge(int conn, QJsonObject head, const char *mapKey, const std::map<std::string, std::string> &map);
    /// The identifier the next call line gets.
    int nextCallId() { return ++m_lastCallId; }

protected:
    void incomingConnection(quintptr socketDescriptor) override;

private:
    QString m_upstreamName;
    QString m_upstreamPath;
    QString m_path;
    QString m_refusal;
    QFile m_file;
    QElapsedTimer m_clock;
    int m_lastConnection = 0;
    int m_lastCallId = 0;
};

} // namespace refserver

#endif
