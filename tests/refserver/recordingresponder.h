// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_REFSERVER_RECORDINGRESPONDER_H
#define TOVI_TESTS_REFSERVER_RECORDINGRESPONDER_H

#include "refserveraction.h"

#include <QJsonObject>
#include <QStringList>

/// A responder that writes down what a handler asked of it, one line per step:
///     reply 0 {"status":"accepted"}            (the "data" as given; " final" when it ends the task)
///     push after 20 ms {"index":1,"text":"A "}
///     delay 50 ms | exception TEXT | raw | probe METHOD | untagged ... | many N | bytes N | drop
///     late push ... | late finish                (through the handle of keepOpen())
class RecordingResponder : public refserver::Responder
{
public:
    QStringList steps;
    /// False makes the late handle report the connection gone.
    bool open = true;

    void reply(int state, const refserver::TextMap &resultMap) override;
    void push(const refserver::TextMap &argMap, int delayMs) override;
    void delayReply(int delayMs) override;
    void replyException(const QString &message) override;
    void replyRaw(const QByteArray &thriftMessage) override;
    void replyAfterProbe(const QString &method) override;
    void pushUntagged(const refserver::TextMap &argMap, int delayMs) override;
    void pushMany(qint64 count, std::function<refserver::TextMap(qint64 index)> make) override;
    void sendRawBytes(const QByteArray &bytes, int delayMs) override;
    void dropConnection(int delayMs) override;
    std::shared_ptr<refserver::LateResults> keepOpen() override;

    /// The connection goes: the late handle's closed handler runs.
    void closeConnection();

    /// A step's map as one line: its "data" text, " final" when "msg_finished" is "true".
    static QString describe(const refserver::TextMap &map);

private:
    std::function<void()> m_closed;
    friend class RecordingLateResults;
};

#endif
