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
///
/// The library loads the suite's in-process assistant server through it (the plug-in "tovisdk",
/// library "toviserver", folder "./addons/%1"), and the remote-configuration component. Lines of
/// category "lumolite.libraries" say what was looked for and loaded.
///
/// \since 1.2
class LUMOLITE_EXPORT KLibraries : public QObject
{
    Q_OBJECT
public:
    /// The process's loader.
    /// \return The loader, made on first use.
    static KLibraries *getInstance();

    /// Loads the library file at path and keeps it under name.
    /// \param path The file, absolute or relative to the host executable's folder.
    /// \param name The name to keep it under (item()).
    /// \return True when it is loaded, also when a library was already kept under that name;
    ///         false when the file is missing or does not load (a warning says why).
    bool load(const QString &path, const QString &name);

    /// Loads the library libName of the plug-in pluginName from folderPath, in which "%1" stands
    /// for the plug-in name. The file looked for is the platform's file name for libName: on
    /// Windows "<libName>.dll"; elsewhere "lib<libName>.so" first, then "<libName>.so" (as CMake
    /// and plain compiler builds name it). The library is kept under libName.
    /// \param pluginName The plug-in, for example "tovisdk".
    /// \param libName The library's name without prefix or suffix, for example "toviserver".
    /// \param folderPath The folder, absolute or relative to the host executable's folder.
    /// \return True when the library is loaded (or already kept under libName).
    bool loadPluginByDllName(const QString &pluginName, const QString &libName, const QString &folderPath);

    /// The library kept under a name.
    /// \param name The name given to load() or loadPluginByDllName().
    /// \return The library, or null when none is kept under name.
    QLibrary *item(const QString &name) const;

    /// Absolute form of a path given to the loader.
    /// \param path An absolute path, or one relative to the host executable's folder.
    /// \return The cleaned absolute path; empty for an empty path, or a relative one without an
    ///         application object.
    static QString resolvePath(const QString &path);
    /// The file names tried for a library name.
    /// \param libName The library's name without prefix or suffix.
    /// \return The file names, in the order they are tried.
    static QStringList libraryFileNames(const QString &libName);

private:
    KLibraries();
    ~KLibraries() override;
    friend struct KLibrariesHolder;

    mutable QMutex m_mutex;
    QHash<QString, QPointer<QLibrary>> m_libraries;
};

#endif
