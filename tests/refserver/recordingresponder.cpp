// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "recordingresponder.h"

using refserver::TextMap;

// Turns the calls a handler makes on its responder into lines of text, in the order they come;
// delays are noted, not waited for. Late results are written to the same list by a handle that
// keeps a plain pointer to the responder, so the responder must live as long as the handle is
// used. News of a lost connection goes the other way, through the closed handler that the handle
// stores in the responder.
class RecordingLateResults : public refserver::LateResults
{
public:
    explicit RecordingLateResults(RecordingResponder *owner)
        : m_owner(owner)
    {
    }
    bool isOpen() const override { return m_owner->open && !m_finished; }
    void push(const TextMap &argMap) override
    {
        if (isOpen())
            m_owner->steps << QStringLiteral("late push %1").arg(RecordingResponder::describe(argMap));
    }
    void finish() override
    {
        if (isOpen())
            m_owner->steps << QStringLiteral("late finish");
        // Set even when the connection is gone, so later pushes are dropped. The closed handler is
        // cleared too, so closeConnection() after a finish calls nothing.
        m_finished = true;
        m_owner->m_closed = nullptr;
    }
    void setClosedHandler(std::function<void()> fn) override { m_owner->m_closed = std::move(fn); }

private:
    RecordingResponder *m_owner;
    bool m_finished = false;
};

QString RecordingResponder::describe(const TextMap &map)
{
    QString out = map.value(QStringLiteral("data"));
    if (map.value(QStringLiteral("msg_finished")) == QLatin1String("true"))
        out += QStringLiteral(" final");
    return out;
}

void RecordingResponder::reply(int state, const TextMap &resultMap)
{
    steps << QStringLiteral("reply %1 %2").arg(state).arg(describe(resultMap));
}

void RecordingResponder::push(const TextMap &argMap, int delayMs)
{
    steps << QStringLiteral("push after %1 ms %2").arg(delayMs).arg(describe(argMap));
}

void RecordingResponder::delayReply(int delayMs)
{
    steps << QStringLiteral("delay %1 ms").arg(delayMs);
}

void RecordingResponder::replyException(const QString &message)
{
    steps << QStringLiteral("exception %1").arg(message);
}

void RecordingResponder::replyRaw(const QByteArray &)
{
    steps << QStringLiteral("raw");
}

void RecordingResponder::replyAfterProbe(const QString &method)
{
    steps << QStringLiteral("probe %1").arg(method);
}

void RecordingResponder::pushUntagged(const TextMap &argMap, int delayMs)
{
    steps << QStringLiteral("untagged after %1 ms %2").arg(delayMs).arg(describe(argMap));
}

// The function that makes the messages is never called, so a huge count costs nothing here.
void RecordingResponder::pushMany(qint64 count, std::function<TextMap(qint64)>)
{
    steps << QStringLiteral("many %1").arg(count);
}

void RecordingResponder::sendRawBytes(const QByteArray &bytes, int delayMs)
{
    steps << QStringLiteral("bytes %1 after %2 ms").arg(bytes.size()).arg(delayMs);
}

void RecordingResponder::dropConnection(int delayMs)
{
    steps << QStringLiteral("drop after %1 ms").arg(delayMs);
}

std::shared_ptr<refserver::LateResults> RecordingResponder::keepOpen()
{
    steps << QStringLiteral("keep open");
    return std::make_shared<RecordingLateResults>(this);
}

void RecordingResponder::closeConnection()
{
    // Goes first, so whatever the closed handler still pushes is dropped.
    open = false;
    // Called from a local, so a finish() inside it, which clears m_closed, does not destroy the
    // function while it runs.
    if (auto fn = std::move(m_closed))
        fn();
}
