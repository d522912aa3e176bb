// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The library as a host loads it: opened at run time, its entry points looked up by their plain
// names, and unloaded again.

#include <toviclient/toviclient.h>

#include <lumolite/kcoreapplication.h>
#include <lumort/kapptranslators.h>

#include "tovitestmain.h"

#include <QLibrary>
#include <QTest>

namespace {
// The bare source text, "%1" included, is the key looked up in the context "ToviClientUtil".
// GetErrorMessage puts the code in place of "%1", so code 50016 gives kPagesEnglish or
// kPagesChinese.
const char kPagesSource[] = "Please upload documents within 500 pages(%1)";
const QString kPagesEnglish = QStringLiteral("Please upload documents within 500 pages(50016)");
const QString kPagesChinese = QStringLiteral("请上传500页以内的文档(50016)");
const QLocale kChinese(QLocale::Chinese, QLocale::China);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
} // namespace

// Qt Test runs the slots in the order of their declaration, and they share one loaded library. The
// order matters at the end: unloadRemovesTheCatalogue needs the catalogue and the Chinese locale
// that catalogueFollowsTheHostLocale leaves behind, and no function pointer resolved earlier may
// be called after it.
class ToviExportsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void resolvesEveryExport_data();
    void resolvesEveryExport();
    void requestChannelThroughResolvedFunctions();
    void catalogueFollowsTheHostLocale();
    void unloadRemovesTheCatalogue();

private:
    // A name the library lacks gives a null pointer, and the cast checks nothing: F has to match
    // the signature of the export.
    template <typename F> F resolve(const char *name) { return reinterpret_cast<F>(m_library.resolve(name)); }
    QString errorMessage(const QString &code, int kind = 0)
    {
        QString message;
        resolve<tovi::GetErrorMessageFunc>("GetErrorMessage")(code, message, kind);
        return message;
    }

    QLibrary m_library;
};

void ToviExportsTest::initTestCase()
{
    m_library.setFileName(QStringLiteral(TOVICLIENT_LIBRARY_FILE));
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
}

void ToviExportsTest::resolvesEveryExport_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"CreateCopilotRequestChannel", "CreateCopilotSessionChannel", "CreateCopilotMsgHistoryChannel",
                             "CreateInstructionCenterChannel", "DestroyCopilotChannel", "GetErrorMessage", "InitErrorMessageResource"})
        QTest::addRow("%s", name) << QString::fromLatin1(name);
}

void ToviExportsTest::resolvesEveryExport()
{
    QFETCH(QString, name);
    QVERIFY2(m_library.resolve(name.toLatin1().constData()), qPrintable(m_library.errorString()));
}

void ToviExportsTest::requestChannelThroughResolvedFunctions()
{
    auto create = resolve<tovi::CreateCopilotRequestChannelFunc>("CreateCopilotRequestChannel");
    auto destroy = resolve<tovi::DestroyCopilotChannelFunc>("DestroyCopilotChannel");
    QVERIFY(create && destroy);
    tovi::ICopilotRequestNotify *first = create();
    tovi::ICopilotRequestNotify *second = create();
    QVERIFY(first && second && first != second);
    bool called = false;
    // The assignment in the callback both sets the flag and supplies the return value.
    QVERIFY(
        first->request(tovi::ToviIpcArg(), [&called](const QString &, const tovi::ToviIpcResult &) { return called = true; }).isEmpty());
    destroy(first);
    destroy(second);
    destroy(nullptr);
    // Events still queued are delivered here, after both channels are gone, so a late callback
    // would set the flag while it is still in scope.
    QCoreApplication::processEvents();
    QVERIFY(!called);
}

void ToviExportsTest::catalogueFollowsTheHostLocale()
{
    KAppTranslators *translator = KCoreApplication::instance()->translator();
    QVERIFY(translator);
    // Set explicitly, so that the result does not depend on the machine's language. This test has
    // not called init yet: the expected text is the source text with the code filled in.
    translator->setLocale(kEnglish);
    QCOMPARE(errorMessage(QStringLiteral("50016")), kPagesEnglish);

    translator->setLocale(kChinese);
    auto init = resolve<tovi::InitErrorMessageResourceFunc>("InitErrorMessageResource");
    init();
    QCOMPARE(errorMessage(QStringLiteral("50016")), kPagesChinese);
    QCOMPARE(errorMessage(QStringLiteral("51006"), 1), QStringLiteral("我还在学习中，暂时无法分析该文档，请尝试调整内容或更换文档(51006)"));
    // "abc" is not a number, yet it gets a general message that keeps the code in its brackets.
    QCOMPARE(errorMessage(QStringLiteral("abc")), QStringLiteral("服务出现异常，请稍后重试或联系客服(abc)"));
    init(); // once per process: nothing installed twice
    QCOMPARE(errorMessage(QStringLiteral("50016")), kPagesChinese);

    // Neither switch is followed by init: the catalogue installed once has to follow the locale by
    // itself.
    translator->setLocale(kEnglish);
    QCOMPARE(errorMessage(QStringLiteral("50016")), kPagesEnglish);
    translator->setLocale(kChinese);
    QCOMPARE(errorMessage(QStringLiteral("50016")), kPagesChinese);
}

void ToviExportsTest::unloadRemovesTheCatalogue()
{
    // Asks Qt directly, so "%1" stays unfilled and the same check can be repeated once the
    // library's own functions are gone.
    QCOMPARE(QCoreApplication::translate("ToviClientUtil", kPagesSource), QStringLiteral("请上传500页以内的文档(%1)"));
    QVERIFY2(m_library.unload(), qPrintable(m_library.errorString()));
    QCOMPARE(QCoreApplication::translate("ToviClientUtil", kPagesSource), QString::fromLatin1(kPagesSource));
}

TOVI_TEST_MAIN(ToviExportsTest)
#include "toviexportstest.moc"
