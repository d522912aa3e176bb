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
class LUMOLITE_EXPORT KCoreApplication : public QCoreApplication, public KHostServices
{
    Q_OBJECT
    Q_INTERFACES(KHostServices)
public:
    KCoreApplication(int &argc, char **argv);
    ~KCoreApplication() override;

    /// The application object when it is a KCoreApplication, else null. Plug-ins, which cannot
    /// know the host's application class, use KHostServices::instance().
    static KCoreApplication *instance();
};

#endif
