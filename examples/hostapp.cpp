// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// A host application of toviclient: what an office application does to use the assistant.
//
//   1. Error messages: install the catalogue once, then turn error codes into sentences.
//   2. A request channel: one request; its results arrive, queued, at a slot of ours.
//   3. A session channel: create a chat session, ask a question once the session exists, show
//      the answer as it streams in, close the session.
//
// Run it while an assistant server listens on the local endpoint; when none does, the host's
// cloud-service start launches tovi-reference-server from beside this program. It exits with 0
// when the request and the chat both ended without an error code.

#include <lumolite/kcoreapplication.h>
#include <toviclient/toviclient.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

bool isFinal(const tovi::ToviIpcResult &result)
{
    return result.resultMap.value(QStringLiteral("msg_finished")).toBool();
}

QString errorCode(const tovi::ToviIpcResult &result)
{
    return result.resultMap.value(QStringLiteral("error_code")).toString();
}

/// The sentence to show a user for a failed result.
QString userMessage(const tovi::ToviIpcResult &result)
{
    QString message;
    GetErrorMessage(errorCode(result), message, 0);
    return message;
}

/// The text of one piece of an answer; the reference server puts it in the "text" member of "data".
QString pieceText(const tovi::ToviIpcResult &result)
{
    const QByteArray data = result.resultMap.value(QStringLiteral("data")).toString().toUtf8();
    return QJsonDocument::fromJson(data).object().value(QStringLiteral("text")).toString();
}

} // namespace

class AssistantDemo : public QObject
{
    Q_OBJECT
public:
    AssistantDemo()
        : m_requests(CreateCopilotRequestChannel())
        , m_session(CreateCopilotSessionChannel())
    {
    }

    ~AssistantDemo() override
    {
        // The caller owns its channels.
        DestroyCopilotChannel(m_requests);
        DestroyCopilotChannel(m_session);
    }

    void showErrorMessages()
    {
        InitErrorMessageResource();
        for (const QString &code : {QStringLiteral("50016"), QStringLiteral("42901"), QStringLiteral("500426001")}) {
            QString message;
            GetErrorMessage(code, message, 0);
            out() << "error " << code << ": " << message << '\n';
        }
        out().flush();
    }

    void sendRequest()
    {
        if (!m_requests) {
            out() << "request: this library offers no request channel\n";
            out().flush();
            createSession();
            return;
        }
        // Results go to the slot named here, with the arguments (QString taskId, tovi::ToviIpcResult).
        const tovi::ToviIpcArg arg{QStringLiteral("ping"), {{QStringLiteral("question"), QStringLiteral("Are you there?")}}};
        m_requestTask =
            m_requests->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), this, QStringLiteral("onRequestResult"));
    }

Q_SIGNALS:
    void finished(int exitCode);

public Q_SLOTS:
    void onRequestResult(QString taskId, tovi::ToviIpcResult result)
    {
        if (taskId != m_requestTask || !isFinal(result))
            return;
        if (errorCode(result).isEmpty()) {
            out() << "request: " << pieceText(result) << '\n';
        } else {
            out() << "request failed: " << userMessage(result) << '\n';
            m_failed = true;
        }
        out().flush();
        createSession();
    }

    void onChatResult(QString taskId, tovi::ToviIpcResult result)
    {
        if (!errorCode(result).isEmpty()) {
            out() << "\nchat failed: " << userMessage(result) << '\n';
            out().flush();
            m_failed = true;
            if (taskId != m_closeTask)
                closeSession();
            else
                Q_EMIT finished(1);
            return;
        }
        if (taskId == m_createTask) {
            // The session channel read the session from this result before handing it to us.
            if (!m_session->sessionManager() || m_session->sessionManager()->sessionId().isEmpty())
                return;
            m_createTask.clear();
            out() << "chat: ";
            m_askTask = sendChat(QStringLiteral("send_completion_msg"), {{QStringLiteral("content"), QStringLiteral("hello")}});
        } else if (taskId == m_askTask) {
            out() << pieceText(result);
            out().flush();
            if (isFinal(result)) {
                out() << '\n';
                closeSession();
            }
        } else if (taskId == m_closeTask && isFinal(result)) {
            out() << "session closed\n";
            out().flush();
            Q_EMIT finished(m_failed ? 1 : 0);
        }
    }

private:
    void createSession()
    {
        if (!m_session) {
            out() << "chat: this library offers no session channel\n";
            out().flush();
            Q_EMIT finished(1);
            return;
        }
        // A chat request made before the session exists would fail, so the question waits for this.
        m_createTask = sendChat(QStringLiteral("get_chat_session"), {});
    }

    void closeSession() { m_closeTask = sendChat(QStringLiteral("close_session"), {}); }

    QString sendChat(const QString &action, const QJsonObject &data)
    {
        const tovi::ToviIpcArg arg{action, {{QStringLiteral("data"), data}}};
        return m_session->asyncCall(QStringLiteral("copilotIpcCall"), Q_ARG(tovi::ToviIpcArg, arg), this, QStringLiteral("onChatResult"));
    }

    tovi::ICopilotRequestNotify *m_requests;
    tovi::ICopilotSessionNotify *m_session;
    QString m_requestTask;
    QString m_createTask;
    QString m_askTask;
    QString m_closeTask;
    bool m_failed = false;
};

int main(int argc, char *argv[])
{
    // The host's application object: the library finds the host's services through it.
    KCoreApplication app(argc, argv);
    qRegisterMetaType<tovi::ToviIpcResult>("tovi::ToviIpcResult");

    AssistantDemo demo;
    demo.showErrorMessages();
    QObject::connect(&demo, &AssistantDemo::finished, &app, &QCoreApplication::exit);
    QTimer::singleShot(30000, &app, [] {
        out() << "no answer within 30 s\n";
        QCoreApplication::exit(3);
    });
    QTimer::singleShot(0, &demo, &AssistantDemo::sendRequest);
    return app.exec();
}

#include "hostapp.moc"
