#include "kapptranslators.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>

#include <dlfcn.h>

namespace {
QString keyOf(const QString &pluginName, const void *token)
{
    return pluginName + QLatin1Char('@') + QString::number(reinterpret_cast<quintptr>(token), 16);
}
} // namespace

KAppTranslators::KAppTranslators(QObject *parent)
    : QObject(parent)
{
}

KAppTranslators::~KAppTranslators()
{
    const auto all = m_installed;
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        for (QTranslator *t : it.value()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
}

void KAppTranslators::setLocale(const QLocale &locale)
{
    m_locale = locale;
}

QStringList KAppTranslators::searchFolders(const void *moduleToken)
{
    Dl_info info;
    if (!moduleToken || dladdr(moduleToken, &info) == 0 || !info.dli_fname)
        return {};
    const QDir dir = QFileInfo(QFile::decodeName(info.dli_fname)).absoluteDir();
    return {dir.absolutePath(), dir.absoluteFilePath(QStringLiteral("translations")),
            QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../share/toviclient/translations")))};
}

bool KAppTranslators::installPluginTranslation(const QString &pluginName, const QStringList &catalogues, const void *moduleToken)
{
    if (!QCoreApplication::instance())
        return false;
    const QStringList folders = searchFolders(moduleToken);
    QList<QTranslator *> &installed = m_installed[keyOf(pluginName, moduleToken)];
    bool any = false;
    for (const QString &catalogue : catalogues) {
        for (const QString &folder : folders) {
            auto *translator = new QTranslator(this);
            if (translator->load(m_locale, catalogue, QStringLiteral("_"), folder) && QCoreApplication::installTranslator(translator)) {
                installed.append(translator);
                any = true;
                break;
            }
            delete translator;
        }
    }
    return any;
}

void KAppTranslators::uninstallPluginTranslation(const QString &pluginName, const void *moduleToken)
{
    const QList<QTranslator *> installed = m_installed.take(keyOf(pluginName, moduleToken));
    for (QTranslator *t : installed) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}
