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
class LUMOLITEWIDGETS_EXPORT KApplication : public QApplication, public KHostServices
{
    Q_OBJECT
    Q_INTERFACES(KHostServices)
public:
    KApplication(int &argc, char **argv);
    ~KApplication() override;

    /// The application object when it is a KApplication, else null.
    static KApplication *instance();
};

#endif
