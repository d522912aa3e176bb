// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITEGUI_KGUIAPPLICATION_H
#define LUMOLITEGUI_KGUIAPPLICATION_H

#include <lumolite/khostservices.h>
#include <lumolitegui/lumolitegui_export.h>

#include <QGuiApplication>

/// The application object of a GUI host built on Qt GUI alone (Qt Quick, a QWindow of its own).
/// It offers the host services, as KCoreApplication does for hosts without a GUI.
///
/// \since 1.2.1
class LUMOLITEGUI_EXPORT KGuiApplication : public QGuiApplication, public KHostServices
{
    Q_OBJECT
    Q_INTERFACES(KHostServices)
public:
    /// The application object, with the default host services as its children.
    /// \param argc The number of command-line arguments, as QGuiApplication takes it (it must stay valid
    ///        as long as the application object lives).
    /// \param argv The command-line arguments.
    KGuiApplication(int &argc, char **argv);
    /// Destroys the application object and its services.
    ~KGuiApplication() override;

    /// The application object when it is a KGuiApplication, else null.
    /// \return The running KGuiApplication, or null.
    static KGuiApplication *instance();
};

#endif
