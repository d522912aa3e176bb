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
///
/// Without the cloud-service proxy, no call of the library reaches a server, even one that
/// listens: every call fails with tovi::StateIpcUnconnected after a second, and one warning says
/// why ("the assistant server cannot be reached: ...").
///
/// \since 1.2.1
class LUMOLITE_EXPORT KHostServices
{
public:
    /// The services of the running application object; null when there is no application object,
    /// or its class offers no host services (a plain QCoreApplication, QGuiApplication or
    /// QApplication) and none were attached to it.
    /// \return The services, or null.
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
    /// \param application The application object.
    /// \return Its services, or null.
    static KHostServices *attachTo(QCoreApplication *application);

    /// Usage-reporting service.
    /// \return The service, or null.
    virtual KDcInfoC *getDcInfo() const;
    /// Translation catalogues of plug-ins.
    /// \return The service, or null.
    virtual KAppTranslators *translator() const;
    /// Account service: announces changes of the signed-in account.
    /// \return The service, or null.
    virtual KAccountSdkProxy *getAccountSDK() const;
    /// Proxy of the suite's cloud-service process, which finds and starts the assistant server.
    /// \return The proxy, or null: then no call reaches a server.
    virtual KCloudSvrProxy *cloudSvrProxy() const;

    /// Replaces the usage-reporting service.
    /// \param service The new service, owned by the caller; null leaves the host without one.
    void setDcInfo(KDcInfoC *service);
    /// Replaces the translators.
    /// \param service The new service, owned by the caller; null leaves the host without one.
    void setTranslator(KAppTranslators *service);
    /// Replaces the account service.
    /// \param service The new service, owned by the caller; null leaves the host without one.
    void setAccountSDK(KAccountSdkProxy *service);
    /// Replaces the cloud-service proxy, for example with one whose server program is set
    /// (KCloudSvrProxy::setServerProgram()).
    /// \param service The new proxy, owned by the caller; null leaves the host without one.
    void setCloudSvrProxy(KCloudSvrProxy *service);

protected:
    /// Creates the default services as children of application, the object that offers them.
    /// \param application The application object.
    explicit KHostServices(QObject *application);
    /// Not deleted through this interface: the application object owns its services.
    virtual ~KHostServices();

private:
    Q_DISABLE_COPY(KHostServices)
    class Private;
    std::unique_ptr<Private> const d;
};

#define KHostServices_iid "org.toviclient.lumolite.KHostServices/1.0"
Q_DECLARE_INTERFACE(KHostServices, KHostServices_iid)

#endif
