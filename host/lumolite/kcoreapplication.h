// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KCOREAPPLICATION_H
#define LUMOLITE_KCOREAPPLICATION_H

#include <lumolite/khostservices.h>
#include <lumolite/lumolite_export.h>

#include <QCoreApplication>

/// The application object of a host without a GUI. It offers the host services (KHostServices);
/// GUI hosts use KGuiApplication or KApplication instead, which offer the same; any other
/// application object gets them with KHostServices::attachTo().
///
/// \since 1.2
class LUMOLITE_EXPORT KCoreApplication : public QCoreApplication, public KHostServices
{
    Q_OBJECT
    Q_INTERFACES(KHostServices)
public:
    /// The application object, with the default host services as its children.
    /// \param argc The number of command-line arguments, as QCoreApplication takes it (it must stay valid
    ///        as long as the application object lives).
    /// \param argv The command-line arguments.
    KCoreApplication(int &argc, char **argv);
    /// Destroys the application object and its services.
    ~KCoreApplication() override;

    /// The application object when it is a KCoreApplication, else null. Plug-ins, which cannot
    /// know the host's application class, use KHostServices::instance().
    /// \return The running KCoreApplication, or null.
    static KCoreApplication *instance();
};

#endif
