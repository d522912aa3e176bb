// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_STAMPINGRESPONDER_H
#define TOVI_REFSERVER_STAMPINGRESPONDER_H

#include "refserveraction.h"

namespace refserver {

/// Answers through another responder, writing into the "data" object of every result of the
/// request (reply and pushes) which request it answers: "ref_task", the taskId the server
/// received, and "ref_tag", the request's "ref_tag" argument. A client that tags each request
/// can then prove that every result it got belongs to the request it was delivered for. In a
/// service envelope ({"code", "msg", "data"}) the stamp goes into the inner "data", which is
/// what the client keeps. A "data" that is text but not a JSON object is left as it is.
class StampingResponder : public Responder
{
public:
    StampingResponder(Responder &inner, const Request &request);

    /// True when the request asks for stamps (it carries "ref_tag").
    static bool wanted(const Request &request);

    void reply(int state, const TextMap &resultMap) override;
    void push(const TextMap &argMap, int delayMs = 0) override;
    void delayReply(int delayMs) override;
    void replyException(const QString &message) override;
    void replyRaw(const QByteArray &thriftMessage) override;
    void replyAfterProbe(const QString &method) override;
    void pushUntagged(const TextMap &argMap, int delayMs = 0) override;
    void pushMany(qint64 count, std::function<TextMap(qint64 index)> make) override;
    void sendRawBytes(const QByteArray &bytes, int delayMs = 0) override;
    void dropConnection(int delayMs = 0) override;
    std::shared_ptr<LateResults> keepOpen() override;

    /// map with the stamp written into its "data".
    static TextMap stamped(TextMap map, const QString &task, const QString &tag);
    /// The same, and which piece of the request's answer it is: "ref_piece" (0 for the first, in
    /// the order the server writes them) and, on the piece that ends the task ("msg_finished"
    /// "true"), "ref_pieces", how many the server wrote in all.
    static TextMap stamped(TextMap map, const QString &task, const QString &tag, qint64 *pieces);

private:
    Responder &m_inner;
    const QString m_task;
    const QString m_tag;
    const std::shared_ptr<qint64> m_pieces; // the pieces stamped so far, late ones included
};

} // namespace refserver

#endif
