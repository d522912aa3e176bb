// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMORT_KPLUGINSSETTINGS_H
#define LUMORT_KPLUGINSSETTINGS_H

#include <lumort/lumort_export.h>

#include <QSettings>

/// The host's settings store for plug-ins: one QSettings file (the registry on Windows) in which
/// every plug-in keeps its values in a group of its own name.
///
/// In user scope the store is an ordinary per-user settings file that a person may edit, for
/// example on Linux ~/.config/Lumo/plugins.conf:
///
///     [toviclient]
///     isMockDataTest=true
///
/// \since 1.2
class LUMORT_EXPORT KPluginsSettings : public QSettings
{
    Q_OBJECT
public:
    /// Opens the store in Qt's native format.
    /// \param scope QSettings::UserScope for the user's own store, QSettings::SystemScope for the
    ///        one of every user.
    /// \param parent The QObject parent.
    explicit KPluginsSettings(QSettings::Scope scope = QSettings::UserScope, QObject *parent = nullptr);
    /// Writes what is unsaved, as QSettings does.
    ~KPluginsSettings() override;

    /// The organisation name the store is filed under.
    /// \return "Lumo".
    static QString organizationName();
    /// The application name the store is filed under.
    /// \return "plugins".
    static QString applicationName();
};

#endif
