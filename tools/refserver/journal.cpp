// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "journal.h"

#include "callmatcher.h"
#include "modelhandler.h"
#include "scenariohandler.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace refserver {

namespace {

// Records each call and what became of its answer as lines of JSON. JournalHandler tries its
// handlers in order, giving them a CountingResponder that passes everything on and keeps an
// AnswerSummary. It then writes a call line and, unless the answer was kept open, the answer line.
// For a kept-open answer, JournalLateResults carries on with a copy of the summary and writes the
// line itself, once, when the answer is finished, its connection closes or the object goes away.
// Journal owns the file and flushes each line.
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

/// What an answer was, counted as the handler made it.
struct AnswerSummary {
    QString task;
    QString action;
    qint64 pieces = 0;
    bool final = false;
    int state = 0;
    QString errorCode;
    QString fault;
    bool closed = false;

    // Adds n pieces of which map is the last. "final" follows the latest piece, so it is true only
    // if that one said so, while an error code stays once seen, even if later pieces carry none.
    void count(const TextMap &map, qint64 n = 1)
    {
        pieces += n;
        final = map.value(QStringLiteral("msg_finished")) == QLatin1String("true");
        const QJsonObject data = QJsonDocument::fromJson(map.value(QStringLiteral("data")).toUtf8()).object();
        // Only a numeric "code" counts. Data that is no JSON object, or has no code, gives 0 and
        // leaves errorCode as it was.
        const int code = data.value(QLatin1String("code")).toInt();
        if (code != 0)
            errorCode = QString::number(code);
    }

    // The members error_code, fault and connection_closed are present only when there is something
    // to tell.
    QJsonObject line() const
    {
        QJsonObject out{{QStringLiteral("event"), QStringLiteral("answer")},
                        {QStringLiteral("time"), now()},
                        {QStringLiteral("task"), task},
                        {QStringLiteral("action"), action},
                        {QStringLiteral("pieces"), double(pieces)},
                        {QStringLiteral("final"), final},
                        {QStringLiteral("state"), state}};
        if (!errorCode.isEmpty())
            out.insert(QStringLiteral("error_code"), errorCode);
        if (!fault.isEmpty())
            out.insert(QStringLiteral("fault"), fault);
        if (closed)
            out.insert(QStringLiteral("connection_closed"), true);
        return out;
    }
};

/// Pieces pushed later, counted and written once the last is out.
class JournalLateResults : public LateResults
{
public:
    JournalLateResults(std::shared_ptr<LateResults> inner, std::shared_ptr<Journal> journal, AnswerSummary summary)
        : m_inner(std::move(inner))
        , m_journal(std::move(journal))
        , m_summary(std::move(summary))
    {
        // The connection went first: the answer ends unfinished.
        m_inner->setClosedHandler([this] { closed(); });
    }
    // The handler captures this, and m_inner is shared and may live longer, so it is taken off
    // first. An answer dropped without finish() still gets its line.
    ~JournalLateResults() override
    {
        m_inner->setClosedHandler(nullptr);
        if (!m_written) {
            m_written = true;
            m_journal->write(m_summary.line());
        }
    }

    bool isOpen() const override { return m_inner->isOpen(); }
    void push(const TextMap &argMap) override
    {
        // A piece that comes after the connection has closed is neither counted nor sent, so the
        // count holds what was passed on.
        if (!m_inner->isOpen())
            return;
        m_summary.count(argMap);
        m_inner->push(argMap);
    }
    void finish() override
    {
        // Marked as written before m_inner->finish(), so a close that this sets off adds no second
        // line. If the connection is already gone, the line is left to closed() or the destructor.
        if (!m_written && m_inner->isOpen()) {
            m_written = true;
            m_journal->write(m_summary.line());
        }
        m_inner->finish();
    }
    void setClosedHandler(std::function<void()> fn) override { m_closedHandler = std::move(fn); }

private:
    // Writes the line with connection_closed set, unless finish() wrote it already, and then tells
    // the handler's own callback, whose place in m_inner this class has taken.
    void closed()
    {
        if (!m_written) {
            m_written = true;
            m_summary.closed = true;
            m_journal->write(m_summary.line());
        }
        // Moved to a local first, so the function stays alive while it runs even if it replaces
        // the handler or lets go of this object.
        if (auto fn = std::move(m_closedHandler))
            fn();
    }

    const std::shared_ptr<LateResults> m_inner;
    // Shared, so the journal stays open for as long as an answer is still being pushed.
    const std::shared_ptr<Journal> m_journal;
    AnswerSummary m_summary;
    std::function<void()> m_closedHandler;
    bool m_written = false;
};

/// Passes everything on and counts what the answer is made of.
class CountingResponder : public Responder
{
public:
    CountingResponder(Responder &inner, std::shared_ptr<Journal> journal, AnswerSummary &summary)
        : m_inner(inner)
        , m_journal(std::move(journal))
        , m_summary(summary)
    {
    }
    // Set by keepOpen(); tells JournalHandler::handle() to leave the answer line to
    // JournalLateResults.
    bool late = false;

    void reply(int state, const TextMap &resultMap) override
    {
        m_summary.state = state;
        m_summary.count(resultMap);
        m_inner.reply(state, resultMap);
    }
    void push(const TextMap &argMap, int delayMs) override
    {
        m_summary.count(argMap);
        m_inner.push(argMap, delayMs);
    }
    void delayReply(int delayMs) override { m_inner.delayReply(delayMs); }
    void replyException(const QString &message) override
    {
        // There is no map to read here, so the piece is counted by hand; the same goes for the raw
        // reply and the probe below.
        m_summary.pieces += 1;
        m_summary.fault = QStringLiteral("exception");
        m_inner.replyException(message);
    }
    void replyRaw(const QByteArray &thriftMessage) override
    {
        m_summary.pieces += 1;
        m_summary.fault = QStringLiteral("raw_reply");
        m_inner.replyRaw(thriftMessage);
    }
    void replyAfterProbe(const QString &method) override
    {
        m_summary.pieces += 1;
        m_summary.final = true;
        m_inner.replyAfterProbe(method);
    }
    void pushUntagged(const TextMap &argMap, int delayMs) override
    {
        m_summary.count(argMap);
        m_inner.pushUntagged(argMap, delayMs);
    }
    void pushMany(qint64 count, std::function<TextMap(qint64 index)> make) override
    {
        // Makes only the last piece for the summary and counts it for all: with a count of 1000,
        // make(999) is called once here, besides the calls for sending. "final" and the error code
        // therefore come from that last piece.
        if (count > 0)
            m_summary.count(make(count - 1), count);
        m_inner.pushMany(count, std::move(make));
    }
    void sendRawBytes(const QByteArray &bytes, int delayMs) override
    {
        // Raw bytes are no piece of an answer, so only the fault is noted; a later fault replaces
        // an earlier one.
        m_summary.fault = QStringLiteral("garbage");
        m_inner.sendRawBytes(bytes, delayMs);
    }
    void dropConnection(int delayMs) override
    {
        m_summary.fault = QStringLiteral("drop");
        m_inner.dropConnection(delayMs);
    }
    std::shared_ptr<LateResults> keepOpen() override
    {
        late = true;
        // The summary is copied, because the original is a local of JournalHandler::handle() and
        // is gone when the late pieces come. What was counted so far goes along.
        return std::make_shared<JournalLateResults>(m_inner.keepOpen(), m_journal, m_summary);
    }

private:
    Responder &m_inner;
    std::shared_ptr<Journal> m_journal;
    AnswerSummary &m_summary;
};

} // namespace

std::unique_ptr<Journal> Journal::open(const QString &path, QString *error)
{
#ifdef Q_OS_WIN
    // A new file takes the access rules of its folder (the user's own for a profile's).
    std::unique_ptr<Journal> journal(new Journal);
    journal->m_file.setFileName(path);
    if (!journal->m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = journal->m_file.errorString();
        return nullptr;
    }
    return journal;
#else
    // O_NOFOLLOW makes the open fail if the path itself is a symbolic link, O_TRUNC empties the
    // journal of an earlier run, and O_CLOEXEC keeps the descriptor from programs started later.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(::strerror(errno));
        return nullptr;
    }
    struct stat st;
    // An existing file keeps its mode through open(): it is made private as a new one is.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, 0600) != 0) {
        *error = QStringLiteral("not a regular file that can be made private");
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<Journal> journal(new Journal);
    // With AutoCloseHandle the QFile closes the descriptor from here on; when open() fails it has
    // not taken it over, so it is closed by hand.
    if (!journal->m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        *error = journal->m_file.errorString();
        ::close(fd);
        return nullptr;
    }
    return journal;
#endif
}

void Journal::write(const QJsonObject &line)
{
    // Compact JSON holds no line breaks, so every entry is exactly one line. The flush lets a
    // reader see it while the server is still running.
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    if ((m_file.write(text) != text.size() || !m_file.flush()) && !m_failed) {
        // Said once: a test that reads the journal would otherwise miss calls without a word.
        m_failed = true;
        std::fprintf(stderr, "tovi-reference-server: cannot write the journal: %s\n", qPrintable(m_file.errorString()));
    }
}

// Takes over the journal, but holds plain pointers to the handlers, the scenario and the model,
// which must outlive this object.
JournalHandler::JournalHandler(std::unique_ptr<Journal> journal, std::vector<std::pair<QString, ActionHandler *>> handlers,
                               const ScenarioHandler *scenario, const ModelHandler *model)
    : m_journal(std::move(journal))
    , m_handlers(std::move(handlers))
    , m_scenario(scenario)
    , m_model(model)
{
}

JournalHandler::~JournalHandler() = default;

// Always returns true, as a call that no handler takes is answered here too. The call line is
// written after the handlers have run, because only then is it known who answered; its time is
// taken before.
bool JournalHandler::handle(const Request &request, Responder &responder)
{
    QJsonObject call{{QStringLiteral("event"), QStringLiteral("call")},
                     {QStringLiteral("time"), now()},
                     {QStringLiteral("channel"), channelOf(request)},
                     {QStringLiteral("action"), request.action},
                     {QStringLiteral("task"), request.taskId()}};
    QJsonObject args;
    for (auto it = request.args.constBegin(); it != request.args.constEnd(); ++it)
        args.insert(it.key(), it.value());
    call.insert(QStringLiteral("args"), args);

    AnswerSummary summary;
    summary.task = request.taskId();
    summary.action = request.action;
    CountingResponder counting(responder, m_journal, summary);
    QJsonValue answeredBy(QJsonValue::Null);
    // The order of the list decides: the first handler to return true ends the search.
    for (const auto &handler : m_handlers) {
        if (handler.second->handle(request, counting)) {
            answeredBy = handler.first;
            break;
        }
    }
    // Sent through the counting responder, so the answer line shows state 4 and one final piece,
    // while answered_by stays null.
    if (answeredBy.isNull()) // as the connection answers a call nobody took
        counting.reply(4, TextMap{{QStringLiteral("msg_finished"), QStringLiteral("true")}});
    QJsonValue rule(QJsonValue::Null);
    const bool byRule = answeredBy.toString() == QLatin1String("rule");
    // The number of the rule is noted only when a rule gave the answer. When the scenario or the
    // model turned the call down over its session, answered_by says "session" instead and the rule
    // stays null.
    if (m_scenario && byRule && m_scenario->lastRule() > 0) {
        rule = m_scenario->lastRule();
        if (!m_scenario->lastRuleName().isEmpty())
            call.insert(QStringLiteral("rule_name"), m_scenario->lastRuleName());
    } else if ((m_scenario && byRule && m_scenario->lastRefusedBySession()) ||
               (m_model && answeredBy.toString() == QLatin1String("model") && m_model->lastRefusedBySession())) {
        answeredBy = QStringLiteral("session");
    }
    call.insert(QStringLiteral("answered_by"), answeredBy);
    call.insert(QStringLiteral("rule"), rule);
    m_journal->write(call);
    if (!counting.late)
        m_journal->write(summary.line());
    return true;
}

} // namespace refserver
