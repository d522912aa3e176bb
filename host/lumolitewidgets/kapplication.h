// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITEWIDGETS_KAPPLICATION_H
#define LUMOLITEWIDGETS_KAPPLICATION_H

#include <lumolite/khostservices.h>
#include <lumolitewidgets/lumolitewidgets_export.h>

#include <QApplication>

/// The application object of a Qt Widgets host, as the office applications are. It offers the
/// host services, as KCoreApplication does for hosts without a GUI.
///
/// \since 1.2.1
class LUMOLITEWIDGETS_EXPORT KApplication : public QApplication, public KHostServices
{
    Q_OBJECT
    Q_INTERFACES(KHostServices)
public:
    /// The application object, with the default host services as its children.
    /// \param argc The number of command-line arguments, as QApplication takes it (it must stay valid
    ///        as long as the application object lives).
    /// \param argv The command-line arguments.
    KApplication(int &argc, char **argv);
    /// Destroys the application object and its services.
    ~KApplication() override;

    /// The application object when it is a KApplication, else null.
    /// \return The running KApplication, or null.
    static KApplication *instance();
};

#endif
