// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The chat-window example as a user meets it, on the offscreen platform against the reference
// server: a question typed and sent, the answer growing as it streams, the connection's state in
// the status line, the localised message when the server is gone. It leaves a screenshot of the
// answered question in the build folder (screenshots/chatwindow.png).

#include "chatwindow.h"

#include <lumolitewidgets/kapplication.h>

#include "refserverprocess.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

class ChatWindowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void answerGrowsAsItStreams();
    void closingTheWindowClosesTheSession();
    void lostServerShowsTheLocalisedMessage();

private:
    static void typeAndAsk(ChatWindow &window, const QString &question);

    RefServerProcess m_server;
};

void ChatWindowTest::initTestCase()
{
    RefServerOptions options;
    // Pieces apart in time, so that the window shows the answer before it is complete.
    options.settings << QStringLiteral("session_push_delay_ms=15");
    QVERIFY2(m_server.start(options), qPrintable(m_server.errorString()));
    m_server.exportEndpoint();
}

void ChatWindowTest::typeAndAsk(ChatWindow &window, const QString &question)
{
    auto *box = window.findChild<QLineEdit *>(QStringLiteral("question"));
    QVERIFY(box);
    QTest::keyClicks(box, question);
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("ask")), Qt::LeftButton);
}

void ChatWindowTest::answerGrowsAsItStreams()
{
    ChatWindow window;
    window.resize(560, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY2(window.statusText().startsWith(QLatin1String("Connected to the assistant (session ")), qPrintable(window.statusText()));

    QSignalSpy grew(&window, &ChatWindow::answerGrew);
    QSignalSpy finished(&window, &ChatWindow::answerFinished);
    typeAndAsk(window, QStringLiteral("what is a pivot table"));
    QVERIFY(window.findChild<QLineEdit *>(QStringLiteral("question"))->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);

    // The reference server's answer, as its own text says it.
    const QString answer = finished.first().first().toString();
    QVERIFY2(answer.startsWith(QLatin1String("You asked: \"what is a pivot table\".")), qPrintable(answer));
    QVERIFY2(answer.endsWith(QLatin1String("so that you can see a streamed answer arrive.")), qPrintable(answer));
    // It grew piece by piece, each time keeping what was there.
    QVERIFY2(grew.count() > 3, qPrintable(QString::number(grew.count())));
    for (int i = 1; i < grew.count(); ++i)
        QVERIFY(grew.at(i).first().toString().startsWith(grew.at(i - 1).first().toString()));
    QCOMPARE(grew.last().first().toString(), answer);
    QVERIFY2(window.transcriptText().contains(QStringLiteral("You: what is a pivot table\nAssistant: ") + answer),
             qPrintable(window.transcriptText()));
    QCOMPARE(window.statusText(), QStringLiteral("Connected: answered in %1 pieces").arg(grew.count()));

    const QImage shot = window.grab().toImage();
    QCOMPARE(shot.size(), window.size() * window.devicePixelRatioF());
    QVERIFY(QDir().mkpath(QStringLiteral(TOVI_TEST_BINARY_DIR "/screenshots")));
    QVERIFY(shot.save(QStringLiteral(TOVI_TEST_BINARY_DIR "/screenshots/chatwindow.png")));
}

// The server keeps a session until it is told to end it: the window tells it before it closes.
void ChatWindowTest::closingTheWindowClosesTheSession()
{
    ChatWindow window;
    window.show();
    QTRY_VERIFY2(window.statusText().startsWith(QLatin1String("Connected")), qPrintable(window.statusText()));
    QSignalSpy closed(&window, &ChatWindow::sessionClosed);
    QVERIFY(!window.close()); // waits for the server
    QVERIFY(!window.isVisible());
    QCOMPARE(window.statusText(), QStringLiteral("Closing the session"));
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(window.close());
}

void ChatWindowTest::lostServerShowsTheLocalisedMessage()
{
    ChatWindow window;
    window.show();
    QTRY_VERIFY2(window.statusText().startsWith(QLatin1String("Connected")), qPrintable(window.statusText()));
    m_server.stop();

    QSignalSpy failed(&window, &ChatWindow::requestFailed);
    typeAndAsk(window, QStringLiteral("hello"));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    const QString code = failed.first().at(0).toString();
    QVERIFY(!code.isEmpty());
    QString expected;
    GetErrorMessage(code, expected, 0);
    QCOMPARE(failed.first().at(1).toString(), expected);
    QVERIFY2(window.transcriptText().endsWith(expected), qPrintable(window.transcriptText()));
    QCOMPARE(window.statusText(), QStringLiteral("Not connected to the assistant server"));
    QVERIFY(window.findChild<QPushButton *>(QStringLiteral("ask"))->isEnabled());
}

int main(int argc, char *argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    // Never a server of its own through the host's start when the test's server is gone.
    if (!qEnvironmentVariableIsSet("TOVI_ASSISTANT_SERVER"))
        qputenv("TOVI_ASSISTANT_SERVER", "/nonexistent/tovi-assistant-server");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    KApplication app(argc, argv);
    ChatWindowTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "chatwindowtest.moc"
