// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "stampingresponder.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace refserver {

namespace {
// Answers one request through another responder and marks its results with the request's task and
// tag. The calls that carry a map pass through stamped(), which rewrites the map's "data";
// exceptions, raw messages, raw bytes, delays and drops go to the inner responder unchanged. The
// piece counter is shared by reply(), push(), the maps made for pushMany() and the late results of
// keepOpen(), so one numbering runs through them all. The inner responder is held by reference and
// has to outlive this one.
const QString kTagArgument = QStringLiteral("ref_tag");
} // namespace

StampingResponder::StampingResponder(Responder &inner, const Request &request)
    : m_inner(inner)
    , m_task(request.taskId())
    , m_tag(request.args.value(kTagArgument))
    , m_pieces(std::make_shared<qint64>(0))
{
}

bool StampingResponder::wanted(const Request &request)
{
    return request.args.contains(kTagArgument);
}

TextMap StampingResponder::stamped(TextMap map, const QString &task, const QString &tag)
{
    // Without a counter the result gets the task and the tag but no piece number.
    return stamped(std::move(map), task, tag, nullptr);
}

TextMap StampingResponder::stamped(TextMap map, const QString &task, const QString &tag, qint64 *pieces)
{
    const QString text = map.value(QStringLiteral("data"));
    QJsonObject outer;
    // A missing or empty "data" is not an error: the stamp then becomes the whole object.
    if (!text.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        // Returns before the counter moves, so a result left unstamped takes no number and leaves
        // no gap.
        if (!doc.isObject())
            return map;
        outer = doc.object();
    }
    // A "code" member marks the envelope: {"code":0,"data":{"x":1}} is stamped beside "x", while
    // {"x":1} is stamped at the top.
    const bool envelope = outer.contains(QLatin1String("code"));
    QJsonObject payload = envelope ? outer.value(QLatin1String("data")).toObject() : outer;
    payload.insert(QStringLiteral("ref_task"), task);
    payload.insert(QStringLiteral("ref_tag"), tag);
    if (pieces) {
        // The old value is the piece's number and the raised one the count so far: a third piece
        // that ends the task gets "ref_piece" 2 and "ref_pieces" 3.
        const qint64 piece = (*pieces)++;
        payload.insert(QStringLiteral("ref_piece"), piece);
        if (map.value(QStringLiteral("msg_finished")) == QLatin1String("true"))
            payload.insert(QStringLiteral("ref_pieces"), piece + 1);
    }
    if (envelope)
        outer.insert(QStringLiteral("data"), payload);
    else
        outer = payload;
    map.insert(QStringLiteral("data"), QString::fromUtf8(QJsonDocument(outer).toJson(QJsonDocument::Compact)));
    return map;
}

void StampingResponder::reply(int state, const TextMap &resultMap)
{
    m_inner.reply(state, stamped(resultMap, m_task, m_tag, m_pieces.get()));
}

void StampingResponder::push(const TextMap &argMap, int delayMs)
{
    m_inner.push(stamped(argMap, m_task, m_tag, m_pieces.get()), delayMs);
}

void StampingResponder::delayReply(int delayMs)
{
    m_inner.delayReply(delayMs);
}

void StampingResponder::replyException(const QString &message)
{
    m_inner.replyException(message);
}

void StampingResponder::replyRaw(const QByteArray &thriftMessage)
{
    m_inner.replyRaw(thriftMessage);
}

void StampingResponder::replyAfterProbe(const QString &method)
{
    m_inner.replyAfterProbe(method);
}

void StampingResponder::pushUntagged(const TextMap &argMap, int delayMs)
{
    // No counter is passed, so these results do not shift the numbers of the others.
    m_inner.pushUntagged(stamped(argMap, m_task, m_tag), delayMs);
}

void StampingResponder::pushMany(qint64 count, std::function<TextMap(qint64 index)> make)
{
    // The lambda holds copies and a share of the counter instead of this, so it stays valid if the
    // inner responder calls it after this object is gone.
    m_inner.pushMany(count, [make = std::move(make), task = m_task, tag = m_tag, pieces = m_pieces](qint64 index) {
        return stamped(make(index), task, tag, pieces.get());
    });
}

void StampingResponder::sendRawBytes(const QByteArray &bytes, int delayMs)
{
    m_inner.sendRawBytes(bytes, delayMs);
}

void StampingResponder::dropConnection(int delayMs)
{
    m_inner.dropConnection(delayMs);
}

namespace {

/// Late results stamped as the others of their request are.
class StampedLateResults : public LateResults
{
public:
    StampedLateResults(std::shared_ptr<LateResults> inner, QString task, QString tag, std::shared_ptr<qint64> pieces)
        : m_inner(std::move(inner))
        , m_task(std::move(task))
        , m_tag(std::move(tag))
        , m_pieces(std::move(pieces))
    {
    }
    bool isOpen() const override { return m_inner->isOpen(); }
    void push(const TextMap &argMap) override { m_inner->push(StampingResponder::stamped(argMap, m_task, m_tag, m_pieces.get())); }
    void finish() override { m_inner->finish(); }
    void setClosedHandler(std::function<void()> fn) override { m_inner->setClosedHandler(std::move(fn)); }

private:
    const std::shared_ptr<LateResults> m_inner;
    const QString m_task;
    const QString m_tag;
    // Shared with the responder: after a reply 0 and a push 1, the first late result is 2.
    const std::shared_ptr<qint64> m_pieces;
};

} // namespace

std::shared_ptr<LateResults> StampingResponder::keepOpen()
{
    return std::make_shared<StampedLateResults>(m_inner.keepOpen(), m_task, m_tag, m_pieces);
}

} // namespace refserver
