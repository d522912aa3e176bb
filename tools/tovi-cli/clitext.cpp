// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "clitext.h"

#include <QDir>
#include <QLocale>
#include <QTranslator>

bool CliText::installCatalogue()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    // Both folders relative to the program, so that the build tree and an installed tree (in any
    // prefix, or staged with DESTDIR) find their own catalogue.
    const QDir programFolder(QCoreApplication::applicationDirPath());
    for (const char *folder : {TOVI_CLI_TRANSLATIONS_BUILD_RELDIR, TOVI_CLI_TRANSLATIONS_INSTALL_RELDIR}) {
        auto *translator = new QTranslator(app);
        if (translator->load(QLocale(), QStringLiteral("tovicli"), QStringLiteral("_"),
                             QDir::cleanPath(programFolder.absoluteFilePath(QString::fromUtf8(folder)))) &&
            QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
    }
    return false;
}
