// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "klibraries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcLibraries, "lumolite.libraries", QtWarningMsg)

struct KLibrariesHolder {
    // The loader's constructor and destructor are private; as a friend, the holder can own it as a
    // plain member.
    KLibraries loader;
};

KLibraries *KLibraries::getInstance()
{
    static KLibrariesHolder holder;
    return &holder.loader;
}

KLibraries::KLibraries() = default;

// The QLibrary objects are children of the loader. Deleting a QLibrary does not unload it, so
// code of a kept library (its threads, callbacks held elsewhere) may still run while the process
// winds down.
KLibraries::~KLibraries() = default;

QString KLibraries::resolvePath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    if (!QCoreApplication::instance())
        return QString();
    // With the executable in /opt/app, "./addons/x" becomes "/opt/app/addons/x".
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(path));
}

QStringList KLibraries::libraryFileNames(const QString &libName)
{
#if defined(Q_OS_WIN)
    return {libName + QStringLiteral(".dll")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("lib") + libName + QStringLiteral(".dylib"), QStringLiteral("lib") + libName + QStringLiteral(".so"),
            libName + QStringLiteral(".so")};
#else
    return {QStringLiteral("lib") + libName + QStringLiteral(".so"), libName + QStringLiteral(".so")};
#endif
}

bool KLibraries::load(const QString &path, const QString &name)
{
    QMutexLocker locker(&m_mutex);
    // The name decides, not the path: another path under a kept name loads nothing. The lock is
    // held until the insert, so two threads cannot both load the same name.
    if (QLibrary *kept = m_libraries.value(name))
        return kept->isLoaded();

    const QString file = resolvePath(path);
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        qCInfo(lcLibraries, "no library file at %s", qUtf8Printable(path));
        return false;
    }
    // The exact file: QLibrary is not left to try other names or the system's search path.
    auto *library = new QLibrary(this);
    library->setFileName(file);
    if (!library->load()) {
        qCWarning(lcLibraries, "cannot load %s: %s", qUtf8Printable(file), qUtf8Printable(library->errorString()));
        delete library;
        return false;
    }
    m_libraries.insert(name, library);
    return true;
}

bool KLibraries::loadPluginByDllName(const QString &pluginName, const QString &libName, const QString &folderPath)
{
    if (libName.isEmpty())
        return false;
    const QString folder = folderPath.contains(QLatin1String("%1")) ? folderPath.arg(pluginName) : folderPath;
    const QString resolved = resolvePath(folder);
    if (resolved.isEmpty())
        return false;
    const QDir dir(resolved);
    const QStringList names = libraryFileNames(libName);
    for (const QString &fileName : names) {
        const QString file = dir.filePath(fileName);
        // The first file that exists settles the result; if it fails to load, the next name is not
        // tried.
        if (QFileInfo(file).isFile())
            return load(file, libName);
    }
    qCInfo(lcLibraries, "no library %s of plug-in %s in %s", qUtf8Printable(libName), qUtf8Printable(pluginName), qUtf8Printable(resolved));
    return false;
}

QLibrary *KLibraries::item(const QString &name) const
{
    QMutexLocker locker(&m_mutex);
    return m_libraries.value(name);
}
