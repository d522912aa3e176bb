// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The chat-window example as a user meets it, on the offscreen platform against the reference
// server: a question typed and sent, the answer growing as it streams and rendered from
// Markdown, Stop, the status line (connected, answering, not connected, cut to the width, in the
// window's own catalogue), every new line scrolled into view, the localised message when the
// server is gone. It leaves its screenshots in the build folder (screenshots/): chatwindow.png,
// a conversation, is copied to doc/chatwindow.png with TOVI_REFRESH_SCREENSHOTS=1.

#include "chatwindow.h"

#include <lumolitewidgets/kapplication.h>

#include "refserverprocess.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextList>

namespace {

// The reference server's answer to every chat of the conversation test, as Markdown.
const char markdownAnswer[] = "**Pivot tables** sum up a range in three steps for \"%1\":\n\n"
                              "1. Select the range.\n"
                              "2. Choose *Insert* and then *Pivot table*.\n"
                              "3. Drag fields into `Rows` and `Values`.\n\n"
                              "> Refresh the table when the data change.";

const QColor errorColor(0xb0, 0x20, 0x20);

QString saveShot(const QImage &shot, const char *name)
{
    QDir().mkpath(QStringLiteral(TOVI_TEST_BINARY_DIR "/screenshots"));
    const QString path = QStringLiteral(TOVI_TEST_BINARY_DIR "/screenshots/") + QLatin1String(name);
    return shot.save(path) ? path : QString();
}

/// The rows of the image, from the bottom of rect upwards, that hold a pixel of the error colour.
int lowestRowOfColour(const QImage &image, const QRect &rect, const QColor &colour)
{
    for (int y = rect.bottom(); y >= rect.top(); --y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Antialiased text: near the colour, not exactly it.
            if (qAbs(pixel.red() - colour.red()) < 40 && qAbs(pixel.green() - colour.green()) < 40 &&
                qAbs(pixel.blue() - colour.blue()) < 40)
                return y;
        }
    }
    return -1;
}

} // namespace

class ChatWindowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void answerGrowsAsItStreams();
    void closingTheWindowClosesTheSession();
    void stopEndsTheAnswer();
    void windowWordsFollowTheLocale();
    void lostServerShowsTheLocalisedMessage();
    void failedStartIsSaidInTheStatusLineOnce();
    void statusIsCutToTheWidth();
    void conversationIsRenderedFromMarkdown();
    void everyNewLineScrollsIntoView();

private:
    static void typeAndAsk(ChatWindow &window, const QString &question);
    static QPushButton *button(ChatWindow &window, const char *name) { return window.findChild<QPushButton *>(QLatin1String(name)); }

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
    QTest::mouseClick(button(window, "ask"), Qt::LeftButton);
}

void ChatWindowTest::answerGrowsAsItStreams()
{
    ChatWindow window;
    window.resize(560, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.statusText(), QStringLiteral("Connected"));

    QSignalSpy grew(&window, &ChatWindow::answerGrew);
    QSignalSpy finished(&window, &ChatWindow::answerFinished);
    typeAndAsk(window, QStringLiteral("what is a pivot table"));
    QVERIFY(window.findChild<QLineEdit *>(QStringLiteral("question"))->text().isEmpty());
    // While the answer comes: the status says so, and only Stop takes a click.
    QCOMPARE(window.statusText(), QStringLiteral("Answering…"));
    QVERIFY(!button(window, "ask")->isEnabled());
    QVERIFY(button(window, "stop")->isEnabled());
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
    // What a user needs to know, and no identifier of the session.
    QCOMPARE(window.statusText(), QStringLiteral("Connected"));
    QVERIFY(button(window, "ask")->isEnabled());
    QVERIFY(!button(window, "stop")->isEnabled());

    const QImage shot = window.grab().toImage();
    QCOMPARE(shot.size(), window.size() * window.devicePixelRatioF());
    QVERIFY(!saveShot(shot, "chatwindow-answer.png").isEmpty());
}

// The server keeps a session until it is told to end it: the window tells it before it closes.
void ChatWindowTest::closingTheWindowClosesTheSession()
{
    ChatWindow window;
    window.show();
    QTRY_COMPARE(window.statusText(), QStringLiteral("Connected"));
    QSignalSpy closed(&window, &ChatWindow::sessionClosed);
    QVERIFY(!window.close()); // waits for the server
    QVERIFY(!window.isVisible());
    QCOMPARE(window.statusText(), QStringLiteral("Closing the session"));
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(window.close());
}

void ChatWindowTest::stopEndsTheAnswer()
{
    ChatWindow window;
    window.show();
    QTRY_COMPARE(window.statusText(), QStringLiteral("Connected"));
    QSignalSpy grew(&window, &ChatWindow::answerGrew);
    QSignalSpy stopped(&window, &ChatWindow::answerStopped);
    QSignalSpy finished(&window, &ChatWindow::answerFinished);
    typeAndAsk(window, QStringLiteral("tell me about charts"));
    QTRY_VERIFY(grew.count() >= 1);
    QTest::mouseClick(button(window, "stop"), Qt::LeftButton);
    QCOMPARE(stopped.count(), 1);
    const QString partial = stopped.first().first().toString();
    QVERIFY2(!partial.endsWith(QLatin1String("arrive.")), qPrintable(partial));
    QCOMPARE(window.statusText(), QStringLiteral("Connected: the answer was stopped"));
    QVERIFY(button(window, "ask")->isEnabled());
    QVERIFY(!button(window, "stop")->isEnabled());
    // Shown as rendered: without the space a piece ends with.
    QVERIFY2(window.transcriptText().endsWith(partial.trimmed() + QStringLiteral(" [stopped]")), qPrintable(window.transcriptText()));

    // The next question gets its whole answer, and nothing more of the stopped one shows: the
    // server answers the calls of a connection in order, so its rest came first.
    const int grownBefore = grew.count();
    typeAndAsk(window, QStringLiteral("and tables"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    const QString next = finished.first().first().toString();
    QVERIFY2(next.startsWith(QLatin1String("You asked: \"and tables\".")), qPrintable(next));
    QVERIFY(grew.count() > grownBefore);
    for (int i = grownBefore; i < grew.count(); ++i)
        QVERIFY2(next.startsWith(grew.at(i).first().toString()), qPrintable(grew.at(i).first().toString()));
    QVERIFY2(window.transcriptText().endsWith(
                 QStringLiteral("Assistant: %1 [stopped]\nYou: and tables\nAssistant: %2").arg(partial.trimmed(), next)),
             qPrintable(window.transcriptText()));
}

void ChatWindowTest::windowWordsFollowTheLocale()
{
    QVERIFY(ChatWindow::installCatalogue(QLocale(QStringLiteral("zh_CN"))));
    {
        ChatWindow window;
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("助手"));
        QCOMPARE(button(window, "ask")->text(), QStringLiteral("提问"));
        QCOMPARE(button(window, "stop")->text(), QStringLiteral("停止"));
        QTRY_COMPARE(window.statusText(), QStringLiteral("已连接"));
        typeAndAsk(window, QStringLiteral("hello"));
        QCOMPARE(window.statusText(), QStringLiteral("正在回答…"));
        QVERIFY2(window.transcriptText().startsWith(QStringLiteral("你: hello\n助手: ")), qPrintable(window.transcriptText()));
    }
    // A locale without a catalogue leaves the English words, and takes the other one away.
    QVERIFY(!ChatWindow::installCatalogue(QLocale(QStringLiteral("de_DE"))));
    ChatWindow window;
    QCOMPARE(button(window, "ask")->text(), QStringLiteral("Ask"));
}

// A long conversation in a small window, then the server dies in the middle of an answer: the
// red line of the failure is in view, at the bottom of the transcript, without scrolling. The
// server is the one of the conversation, started by the test before.
void ChatWindowTest::everyNewLineScrollsIntoView()
{
    ChatWindow window;
    window.resize(360, 240);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.statusText(), QStringLiteral("Connected"));
    auto *transcript = window.findChild<QTextBrowser *>(QStringLiteral("transcript"));
    QVERIFY(transcript);
    QScrollBar *bar = transcript->verticalScrollBar();

    QSignalSpy finished(&window, &ChatWindow::answerFinished);
    for (const char *question : {"one", "two", "three"}) {
        typeAndAsk(window, QLatin1String(question));
        // The question itself is in view at once.
        QCOMPARE(bar->value(), bar->maximum());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        finished.clear();
        QCOMPARE(bar->value(), bar->maximum());
    }
    QVERIFY2(bar->maximum() > 0, "the conversation fits; the test shows nothing");

    QSignalSpy grew(&window, &ChatWindow::answerGrew);
    QSignalSpy failed(&window, &ChatWindow::requestFailed);
    typeAndAsk(window, QStringLiteral("four"));
    QTRY_VERIFY(grew.count() >= 1);
    QCOMPARE(bar->value(), bar->maximum());
    m_server.kill();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY2(window.transcriptText().endsWith(failed.first().at(1).toString()), qPrintable(window.transcriptText()));

    // The screenshot shows the red line in the lowest lines of the transcript's view.
    const QImage shot = window.grab().toImage();
    QVERIFY(!saveShot(shot, "chatwindow-error.png").isEmpty());
    const qreal ratio = window.devicePixelRatioF();
    const QRect view(transcript->viewport()->mapTo(&window, QPoint(0, 0)) * ratio, transcript->viewport()->size() * ratio);
    const int red = lowestRowOfColour(shot, view, errorColor);
    QVERIFY2(red >= 0, "no error line in view");
    const int lineHeight = int(transcript->fontMetrics().height() * ratio);
    QVERIFY2(red > view.bottom() - 3 * lineHeight, qPrintable(QStringLiteral("%1 in %2..%3").arg(red).arg(view.top()).arg(view.bottom())));
}

void ChatWindowTest::lostServerShowsTheLocalisedMessage()
{
    ChatWindow window;
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(window.statusText(), QStringLiteral("Connected"), 10000);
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
    QVERIFY2(window.statusText().startsWith(QStringLiteral("Not connected to the assistant server: ") + expected),
             qPrintable(window.statusText()));
    QVERIFY(button(window, "ask")->isEnabled());
    QVERIFY(!button(window, "stop")->isEnabled());
}

// No server when the window opens: the status line says so, with the failure's name, and the
// transcript stays empty, since nothing was asked.
void ChatWindowTest::failedStartIsSaidInTheStatusLineOnce()
{
    m_server.stop();
    ChatWindow window;
    window.show();
    QSignalSpy failed(&window, &ChatWindow::requestFailed);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    QString expected;
    GetErrorMessage(failed.first().at(0).toString(), expected, 0);
    QCOMPARE(window.statusText(), QStringLiteral("Not connected to the assistant server: %1 (FailedOnIpcUnconnected)").arg(expected));
    QCOMPARE(window.transcriptText(), QString());
    QVERIFY(button(window, "ask")->isEnabled());
}

// The long status of a failed start in a narrow window: cut with an ellipsis, never wider than
// the label, whole in the tooltip; the status never makes the window wider.
void ChatWindowTest::statusIsCutToTheWidth()
{
    QVERIFY(!m_server.isRunning());
    ChatWindow window;
    window.resize(560, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(window.statusText().startsWith(QLatin1String("Not connected")), 10000);
    auto *status = window.findChild<QLabel *>(QStringLiteral("status"));
    QVERIFY(status);
    QVERIFY(window.minimumSizeHint().width() < status->fontMetrics().horizontalAdvance(window.statusText()));
    const QString wide = status->text();

    window.resize(window.minimumSizeHint().width(), 300);
    QTRY_COMPARE(window.width(), window.minimumSizeHint().width());
    QTRY_VERIFY(status->text().endsWith(QChar(0x2026)));
    QVERIFY2(status->fontMetrics().horizontalAdvance(status->text()) <= status->contentsRect().width(), qPrintable(status->text()));
    QVERIFY2(window.statusText().startsWith(status->text().chopped(1)), qPrintable(status->text()));
    QCOMPARE(status->toolTip(), window.statusText());
    QVERIFY2(status->text().size() < wide.size(), qPrintable(wide));
    // Wide again, longer again.
    window.resize(560, 400);
    QTRY_COMPARE(status->text(), wide);
}

// The conversation of the README's picture: two questions, each answer rendered from the
// Markdown the server writes (bold, a numbered list, code, a quote), space between the turns.
void ChatWindowTest::conversationIsRenderedFromMarkdown()
{
    RefServerOptions options;
    options.settings << QStringLiteral("session_push_delay_ms=5") << QStringLiteral("session_answer=") + QLatin1String(markdownAnswer);
    QVERIFY2(m_server.start(options), qPrintable(m_server.errorString()));
    ChatWindow window;
    window.resize(560, 520);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(window.statusText(), QStringLiteral("Connected"), 10000);
    QSignalSpy finished(&window, &ChatWindow::answerFinished);
    typeAndAsk(window, QStringLiteral("how do I sum up sales by region"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    typeAndAsk(window, QStringLiteral("and by month"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);

    // Shown as text, without the Markdown's marks.
    const QString text = window.transcriptText();
    QVERIFY2(text.startsWith(QLatin1String("You: how do I sum up sales by region\nAssistant: Pivot tables sum up a range")),
             qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("**")) && !text.contains(QLatin1Char('`')), qPrintable(text));
    QCOMPARE(text.count(QLatin1String("Select the range.")), 2);

    auto *transcript = window.findChild<QTextBrowser *>(QStringLiteral("transcript"));
    int listItems = 0;
    int quotes = 0;
    int spacedTurns = 0;
    bool bold = false;
    bool code = false;
    bool italic = false;
    for (QTextBlock block = transcript->document()->begin(); block.isValid(); block = block.next()) {
        if (block.textList() && block.textList()->format().style() == QTextListFormat::ListDecimal)
            ++listItems;
        if (block.blockFormat().hasProperty(QTextFormat::BlockQuoteLevel))
            ++quotes;
        if (block.text().startsWith(QLatin1String("You: ")) && block.blockFormat().topMargin() > 0)
            ++spacedTurns;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            bold = bold || (fragment.text() == QLatin1String("Pivot tables") && fragment.charFormat().fontWeight() == QFont::Bold);
            italic = italic || (fragment.text() == QLatin1String("Insert") && fragment.charFormat().fontItalic());
            // A code span takes the system's fixed font.
            code = code ||
                (fragment.text() == QLatin1String("Rows") &&
                 fragment.charFormat().fontFamily() == QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        }
    }
    QCOMPARE(listItems, 6);
    QCOMPARE(quotes, 2);
    QCOMPARE(spacedTurns, 1);
    QVERIFY(bold);
    QVERIFY(italic);
    QVERIFY(code);

    const QImage shot = window.grab().toImage();
    const QString path = saveShot(shot, "chatwindow.png");
    QVERIFY(!path.isEmpty());
    if (qEnvironmentVariableIntValue("TOVI_REFRESH_SCREENSHOTS") == 1) {
        const QString doc = QStringLiteral(TOVI_SOURCE_DIR "/doc/chatwindow.png");
        QFile::remove(doc);
        QVERIFY(QFile::copy(path, doc));
    }
}

int main(int argc, char *argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    // Never a server of its own through the host's start when the test's server is gone.
    if (!qEnvironmentVariableIsSet("TOVI_ASSISTANT_SERVER"))
        qputenv("TOVI_ASSISTANT_SERVER", "/nonexistent/tovi-assistant-server");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's words in English, whatever the machine's locale; windowWordsFollowTheLocale
    // picks another.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    KApplication app(argc, argv);
    ChatWindowTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "chatwindowtest.moc"
