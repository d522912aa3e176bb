// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include <lumolite/kxloggerlite.h>

#include "tovilog.h"

#include "logcapture.h"
#include "tovitestmain.h"

#include <QLoggingCategory>
#include <QTest>

// Each module writes through a logging category of its own name, so that a host's rules and
// message handler decide what is written and where.
Q_DECLARE_METATYPE(std::wstring)

class KxLoggerLiteTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void infoIsOffUntilTurnedOn();
    void levelsAndCategories();
    void textPassesUnchanged_data();
    void textPassesUnchanged();
    void wideTextAsQtDecodesIt_data();
    void wideTextAsQtDecodesIt();
    void libraryFormats();
    void libraryTextToTheHostLogger_data();
    void libraryTextToTheHostLogger();
};

void KxLoggerLiteTest::infoIsOffUntilTurnedOn()
{
    // Rules from these variables take precedence over setFilterRules(), so the defaults and
    // switches checked below could not be relied on.
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES") || qEnvironmentVariableIsSet("QT_LOGGING_CONF"))
        QSKIP("the environment sets logging rules of its own");
    QVERIFY(!KxLoggerLite::isEnabled(L"tovisdk", KxLoggerLite::Info));
    QVERIFY(KxLoggerLite::isEnabled(L"tovisdk", KxLoggerLite::Warning));
    QVERIFY(!tovilog::sdkInfoEnabled());
    QLoggingCategory::setFilterRules(QStringLiteral("tovisdk.info=true"));
    QVERIFY(tovilog::sdkInfoEnabled());
    QVERIFY(!tovilog::clientEnabled(KxLoggerLite::Info));
    // Each call replaces the rules set before it, so the tovisdk rule is gone now. The new rule
    // names the warning level alone, which is why errors stay on.
    QLoggingCategory::setFilterRules(QStringLiteral("toviclient.warning=false"));
    QVERIFY(!tovilog::clientEnabled(KxLoggerLite::Warning));
    QVERIFY(tovilog::clientEnabled(KxLoggerLite::Error));
    // Cleared so that the warnings of toviclient are on again for the tests that follow.
    QLoggingCategory::setFilterRules(QString());
}

void KxLoggerLiteTest::levelsAndCategories()
{
    // The info line of tovisdk arrives in this test although that level is off by default, so it
    // depends on LogCapture being in place before the first write.
    LogCapture log;
    KxLoggerLite::writeInfo(L"tovisdk", L"one \u4f60\u597d");
    KxLoggerLite::writeWarning(L"toviclient", L"two");
    KxLoggerLite::writeError(L"toviclient", L"three");
    KxLoggerLite::writeInfo(L"othermodule", L"not on"); // info of a module without a rule stays off
    const QList<LogCapture::Line> lines = log.lines();
    // Four writes give three lines, because the info of othermodule is not written.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).category, QStringLiteral("tovisdk"));
    QCOMPARE(lines.at(0).type, QtInfoMsg);
    QCOMPARE(lines.at(0).text, QStringLiteral("one \u4f60\u597d"));
    QCOMPARE(lines.at(1).category, QStringLiteral("toviclient"));
    QCOMPARE(lines.at(1).type, QtWarningMsg);
    QCOMPARE(lines.at(2).type, QtCriticalMsg);
    // Compares addresses, not names: asking twice for a module must give the same category object.
    QCOMPARE(&KxLoggerLite::category(L"tovisdk"), &KxLoggerLite::category(L"tovisdk"));
}

// Each row would come out changed under some common way of logging: directives if the text were
// used as a printf format, quotes and line breaks if QDebug escaped them, and outer spaces if it
// were trimmed.
void KxLoggerLiteTest::textPassesUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("format directives") << QStringLiteral("100% of %s, %d, %n");
    QTest::newRow("quotes and backslashes") << QStringLiteral("\"data\": \"a\\\"b\"");
    QTest::newRow("spaces at both ends") << QStringLiteral("  two before, one after ");
    QTest::newRow("line breaks and tabs") << QStringLiteral("one\n\ttwo\r\n");
    QTest::newRow("beyond the basic plane") << QString::fromUtf8("\xf0\x9f\x98\x80 \xe4\xbd\xa0");
    // Empty text must still produce a line for each write, as the count of two requires.
    QTest::newRow("empty") << QString();
}

void KxLoggerLiteTest::textPassesUnchanged()
{
    QFETCH(QString, text);
    LogCapture log;
    KxLoggerLite::writeWarning(L"toviclient", text.toStdWString());
    KxLoggerLite::writeError(L"toviclient", text.toStdWString());
    const QList<LogCapture::Line> lines = log.lines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).text, text);
    QCOMPARE(lines.at(1).text, text);
}

void KxLoggerLiteTest::wideTextAsQtDecodesIt_data()
{
    QTest::addColumn<std::wstring>("text");
    QTest::addRow("ASCII") << std::wstring(L"plain words, 100%");
    QTest::addRow("below the surrogates") << std::wstring(L"caf\u00e9 \u4f60\u597d \ud7ff");
    QTest::addRow("beyond the basic plane") << std::wstring(L"a \U0001F600 b");
    QTest::addRow("byte order mark first") << std::wstring(L"\ufeffafter");
    QTest::addRow("byte order mark later") << std::wstring(L"before\ufeff");
    QTest::addRow("noncharacters") << std::wstring(L"\ufffe\uffff");
    QTest::addRow("lone surrogate") << std::wstring(1, wchar_t(0xd800)) + L"x";
    // 0x10ffff is the last Unicode code point, so this is one past the end; it takes a wchar_t
    // wider than 16 bits to hold it.
    QTest::addRow("beyond Unicode") << std::wstring(1, wchar_t(0x110000)) + L"x";
    // The length is given because a string built from the pointer alone would end at the NUL and
    // hold just "a".
    QTest::addRow("NUL inside") << std::wstring(L"a\0b", 3);
}

void KxLoggerLiteTest::wideTextAsQtDecodesIt()
{
    // A host's logger hands the text on as Qt decodes it, whatever the code points.
    QFETCH(std::wstring, text);
    LogCapture log;
    KxLoggerLite::writeWarning(L"toviclient", text);
    const QList<LogCapture::Line> lines = log.lines();
    QCOMPARE(lines.size(), 1);
    // The expected text is Qt's own conversion of the same input, so the rows with invalid values
    // need no fixed result: the logger only has to agree with Qt.
    QCOMPARE(lines.at(0).text, QString::fromStdWString(text));
}

void KxLoggerLiteTest::libraryFormats()
{
    LogCapture log;
    TOVI_SDK_INFO("ToviClientMgr::addAsyncCallback", QStringLiteral("taskId: %1").arg(7));
    TOVI_CLIENT_INFO("ToviClientMgr::asyncCall", QStringLiteral("request ipc service"));
    TOVI_CLIENT_WARNING("ToviClientUtil::getErrorMessage", QStringLiteral("w"));
    TOVI_CLIENT_ERROR("X::y", QStringLiteral("e"));
    // Text beyond ASCII, surrogate pairs included, arrives as it was given.
    const QString wide = QString::fromUtf8("caf\xc3\xa9 \xe4\xbd\xa0 \xf0\x9f\x98\x80 \xef\xbb\xbf end");
    TOVI_CLIENT_ERROR("X::z", wide);
    TOVI_SDK_INFO("X::z", wide);
    // Lines are compared per category, in the order written. Those of toviclient carry the
    // __ai_copilot__> prefix and those of tovisdk do not; the word before the colon follows the
    // level of the macro.
    QCOMPARE(log.texts(QStringLiteral("tovisdk")),
             (QStringList{QStringLiteral("func: ToviClientMgr::addAsyncCallback, info: taskId: 7"),
                          QStringLiteral("func: X::z, info: ") + wide}));
    QCOMPARE(
        log.texts(QStringLiteral("toviclient")),
        (QStringList{QStringLiteral("__ai_copilot__>func: ToviClientMgr::asyncCall, info: request ipc service"),
                     QStringLiteral("__ai_copilot__>func: ToviClientUtil::getErrorMessage, warning: w"),
                     QStringLiteral("__ai_copilot__>func: X::y, error: e"), QStringLiteral("__ai_copilot__>func: X::z, error: ") + wide}));
}

void KxLoggerLiteTest::libraryTextToTheHostLogger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addRow("ASCII") << QStringLiteral("taskId: 7");
    QTest::addRow("below the surrogates") << QString::fromUtf8("caf\xc3\xa9 \xe4\xbd\xa0 \xef\xbb\xbf");
    QTest::addRow("surrogate pair") << QString::fromUtf8("a \xf0\x9f\x98\x80 b");
    // Lone surrogates are made from QChar because valid UTF-8 cannot express them.
    QTest::addRow("lone high surrogate") << QString(QChar(0xd800)) + QLatin1Char('x');
    QTest::addRow("lone low surrogate") << QLatin1Char('x') + QString(QChar(0xdc00));
    QTest::addRow("empty") << QString();
}

void KxLoggerLiteTest::libraryTextToTheHostLogger()
{
    // The host's logger takes code points: a surrogate pair is one of them.
    QFETCH(QString, text);
    // Lone surrogates must also come out as Qt converts them. Where wchar_t has 32 bits, the pair
    // row shrinks from 6 UTF-16 units to 5 wide characters.
    QVERIFY(tovilog::toWide(text) == text.toStdWString());
}

TOVI_TEST_MAIN(KxLoggerLiteTest)
#include "kxloggerlitetest.moc"
