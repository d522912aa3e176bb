// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "kapptranslators.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <memory>
#include <string>

#ifndef LUMORT_TRANSLATIONS_RELDIR
// Finds, loads and removes the translation catalogues of plug-ins. A request is kept in
// m_installed under plug-in name and module token, so that setLocale() can unload and load it
// again. Loading turns the token into the path of a library file, derives the search folders from
// that path and installs the translators it finds into QCoreApplication. The installation owns
// those translators until unload() takes them out and deletes them.
#define LUMORT_TRANSLATIONS_RELDIR "../share/toviclient/translations"
#endif

namespace {
/// The file of the library or program that holds address; empty when the loader cannot tell.
QString moduleFileOf(const void *address)
{
    if (!address)
        return QString();
#ifdef Q_OS_WIN
    HMODULE module = nullptr;
    // The flags look the module up by an address inside it and leave its reference count alone, so
    // no FreeLibrary() call is due.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return QString();
    // Paths may be longer than MAX_PATH: grow until the name fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, &buffer[0], DWORD(buffer.size()));
        if (length == 0)
            return QString();
        // A name that does not fit is cut and the buffer size returned, so only a smaller length
        // proves the path complete. With 260 characters of room, a 300-character path returns 260;
        // the buffer grows to 520 and the next call returns 300.
        if (length < buffer.size())
            return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), int(length)));
        buffer.resize(buffer.size() * 2);
    }
#else
    Dl_info info;
    // Unlike most C calls, dladdr() returns 0 on failure.
    if (dladdr(address, &info) == 0 || !info.dli_fname)
        return QString();
    return QFile::decodeName(info.dli_fname);
#endif
}

// The token is part of the key, written in hex: "tovisdk" with address 0x1000 becomes
// "tovisdk@1000". Two libraries may thus use one plug-in name, but removal needs the very address
// used to install; another function of the same library gives another key.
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
    // The translators are created without a QObject parent, so nothing else would delete them.
    for (Installation &installation : m_installed)
        unload(installation);
}

QLocale KAppTranslators::locale() const
{
    return m_locale;
}

void KAppTranslators::setLocale(const QLocale &locale)
{
    // Must be set before the loop, because load() reads m_locale.
    m_locale = locale;
    for (Installation &installation : m_installed) {
        unload(installation);
        load(installation);
    }
}

bool KAppTranslators::isInstalled(const QString &pluginName, const void *moduleToken) const
{
    return m_installed.contains(keyOf(pluginName, moduleToken));
}

QStringList KAppTranslators::searchFolders(const void *moduleToken)
{
    const QString file = moduleFileOf(moduleToken);
    if (file.isEmpty())
        return {};
    const QDir dir = QFileInfo(file).absoluteDir();
    QStringList folders{dir.absolutePath(), dir.absoluteFilePath(QStringLiteral("translations"))};
    // Cleaning resolves the "..", so that the comparison below works on plain paths: a library in
    // /usr/lib gives /usr/share/toviclient/translations with the default setting.
    const QString installed = QDir::cleanPath(dir.absoluteFilePath(QStringLiteral(LUMORT_TRANSLATIONS_RELDIR)));
    if (!folders.contains(installed))
        folders.append(installed);
    return folders;
}

// Expects installation.translators to be empty, as unload() leaves it, since new translators are
// appended. Returns true if at least one catalogue was installed, even when others were not found.
bool KAppTranslators::load(Installation &installation)
{
    if (!QCoreApplication::instance())
        return false;
    const QStringList folders = searchFolders(installation.moduleToken);
    bool any = false;
    for (const QString &catalogue : qAsConst(installation.catalogues)) {
        for (const QString &folder : folders) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(m_locale, catalogue, QStringLiteral("_"), folder) &&
                QCoreApplication::installTranslator(translator.get())) {
                // Ownership passes to the list only after both loading and installing succeeded;
                // on failure the unique_ptr deletes the translator.
                installation.translators.append(translator.release());
                any = true;
                // Ends the folder search for this catalogue only; the outer loop goes on with the
                // next one.
                break;
            }
        }
    }
    return any;
}

void KAppTranslators::unload(Installation &installation)
{
    for (QTranslator *t : qAsConst(installation.translators)) {
        // While the application object is going away there is nothing left to remove it from.
        if (QCoreApplication::instance())
            QCoreApplication::removeTranslator(t);
        delete t;
    }
    // Drops the deleted pointers, so that a second unload() does nothing and load() can fill the
    // list afresh.
    installation.translators.clear();
}

bool KAppTranslators::installPluginTranslation(const QString &pluginName, const QStringList &catalogues, const void *moduleToken)
{
    if (!QCoreApplication::instance())
        return false;
    // Creates an empty entry for a new key or finds the earlier request, whose translators must be
    // unloaded before its fields are replaced. The entry stays even when load() finds no
    // catalogue, so a later setLocale() tries again.
    Installation &installation = m_installed[keyOf(pluginName, moduleToken)];
    unload(installation);
    installation.catalogues = catalogues;
    installation.moduleToken = moduleToken;
    return load(installation);
}

void KAppTranslators::uninstallPluginTranslation(const QString &pluginName, const void *moduleToken)
{
    auto it = m_installed.find(keyOf(pluginName, moduleToken));
    if (it == m_installed.end())
        return;
    // Has to come before erase(): an Installation holds raw pointers and does not delete them
    // itself.
    unload(*it);
    m_installed.erase(it);
}
