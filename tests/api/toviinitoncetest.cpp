// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// InitErrorMessageResource runs its body once per process: a host that had no translators at the
// first call gets no catalogue from a later call either.

#include <toviclient/toviclient.h>

#include <lumolite/kcoreapplication.h>
#include <lumort/kapptranslators.h>

#include "tovitestmain.h"

#include <QLibrary>
#include <QTest>

class ToviInitOnceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noTranslatorAtTheFirstCall();
};

void ToviInitOnceTest::noTranslatorAtTheFirstCall()
{
    KCoreApplication *app = KCoreApplication::instance();
    KAppTranslators *hostTranslators = app->translator();
    app->setTranslator(nullptr);
    InitErrorMessageResource(); // nothing to install into

    KAppTranslators later;
    later.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    app->setTranslator(&later);
    InitErrorMessageResource();
    QString message;
    GetErrorMessage(QStringLiteral("50016"), message, 0);
    QCOMPARE(message, QStringLiteral("Please upload documents within 500 pages(50016)"));

    // The catalogue itself would have been found: installed by hand, it translates.
    QLibrary library(QStringLiteral(TOVICLIENT_LIBRARY_FILE));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    const void *token = reinterpret_cast<const void *>(library.resolve("GetErrorMessage"));
    QVERIFY(later.installPluginTranslation(QStringLiteral("tovisdk"), {QStringLiteral("tovierrormsg")}, token));
    GetErrorMessage(QStringLiteral("50016"), message, 0);
    QCOMPARE(message, QStringLiteral("请上传500页以内的文档(50016)"));
    later.uninstallPluginTranslation(QStringLiteral("tovisdk"), token);
    app->setTranslator(hostTranslators);
}

TOVI_TEST_MAIN(ToviInitOnceTest)
#include "toviinitoncetest.moc"
