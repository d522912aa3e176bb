// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KHOSTSERVICES_H
#define LUMOLITE_KHOSTSERVICES_H

#include <lumolite/lumolite_export.h>

#include <QObject>

#include <memory>

class QCoreApplication;
class KDcInfoC;
class KAppTranslators;
class KAccountSdkProxy;
class KCloudSvrProxy;

/// The services a host application hands to the plug-ins it loads. Every application class of the
/// host offers them: KCoreApplication for programs without a GUI, KGuiApplication and KApplication
/// (libraries lumolitegui and lumolitewidgets) for GUI programs. An application object of any
/// other class gets them with attachTo(). Plug-ins find them one way, whatever the application
/// class: KHostServices::instance().
///
/// Any accessor may return null (a host without that service), and every caller checks. The
/// default services are created as children of the application object; a host or a test replaces
/// one with the matching setter, the application does not take ownership of a service set that
/// way, and the accessor reads null once the service it was given is destroyed.
class LUMOLITE_EXPORT KHostServices
{
public:
    /// The services of the running application object; null when there is no application object,
    /// or its class offers no host services (a plain QCoreApplication, QGuiApplication or
    /// QApplication) and none were attached to it.
    static KHostServices *instance();

    /// Gives application, an application object of any class, the default services and returns
    /// them; instance() finds them from then on. They are a child of application and end with it.
    /// An application whose class offers services, or that has services attached already, keeps
    /// them: they are returned. Call it on the application's thread, right after creating it:
    ///
    ///     QApplication app(argc, argv);
    ///     KHostServices::attachTo(&app);
    ///
    /// Returns null, with a warning, for a null application or from another thread.
    static KHostServices *attachTo(QCoreApplication *application);

    /// Usage-reporting service.
    virtual KDcInfoC *getDcInfo() const;
    /// Translation catalogues of plug-ins.
    virtual KAppTranslators *translator() const;
    /// Account service: announces changes of the signed-in account.
    virtual KAccountSdkProxy *getAccountSDK() const;
    /// Proxy of the suite's cloud-service process.
    virtual KCloudSvrProxy *cloudSvrProxy() const;

    void setDcInfo(KDcInfoC *service);
    void setTranslator(KAppTranslators *service);
    void setAccountSDK(KAccountSdkProxy *service);
    void setCloudSvrProxy(KCloudSvrProxy *service);

protected:
    /// Creates the default services as children of application, the object that offers them.
    explicit KHostServices(QObject *application);
    // Not deleted through this interface: the application object owns its services.
    virtual ~KHostServices();

private:
    Q_DISABLE_COPY(KHostServices)
    class Private;
    std::unique_ptr<Private> const d;
};

#define KHostServices_iid "org.toviclient.lumolite.KHostServices/1.0"
Q_DECLARE_INTERFACE(KHostServices, KHostServices_iid)

#endif
