// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KLIBRARIES_H
#define LUMOLITE_KLIBRARIES_H

#include <lumolite/lumolite_export.h>

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLibrary;

/// The host's library loader: loads shared libraries once and keeps them, loaded, under a name.
///
/// A relative path or folder ("./addons/tovisdk") is taken relative to the folder of the host
/// executable (QCoreApplication::applicationDirPath()), never to the working directory, so that
/// a library cannot be slipped in by starting the host from a folder of the attacker's choosing.
/// Without an application object a relative path is refused.
///
/// Thread-safe. The QLibrary objects belong to the loader; a library, once loaded, stays loaded
/// for the life of the process.
class LUMOLITE_EXPORT KLibraries : public QObject
{
    Q_OBJECT
public:
    /// The process's loader.
    static KLibraries *getInstance();

    /// Loads the library file at path and keeps it under name. True when it is loaded, also when
    /// a library was already kept under that name.
    bool load(const QString &path, const QString &name);

    /// Loads the library libName of the plug-in pluginName from folderPath, in which "%1" stands
    /// for the plug-in name. The file looked for is the platform's file name for libName: on
    /// Windows "<libName>.dll"; elsewhere "lib<libName>.so" first, then "<libName>.so" (as CMake
    /// and plain compiler builds name it). The library is kept under libName.
    bool loadPluginByDllName(const QString &pluginName, const QString &libName, const QString &folderPath);

    /// The library kept under name, or null.
    QLibrary *item(const QString &name) const;

    /// Absolute form of a path given to the loader, empty when it cannot be resolved.
    static QString resolvePath(const QString &path);
    /// The file names tried for a library name, in order.
    static QStringList libraryFileNames(const QString &libName);

private:
    KLibraries();
    ~KLibraries() override;
    friend struct KLibrariesHolder;

    mutable QMutex m_mutex;
    QHash<QString, QPointer<QLibrary>> m_libraries;
};

#endif
