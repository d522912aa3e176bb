#ifndef LUMOLITE_KCOREAPPLICATION_H
#define LUMOLITE_KCOREAPPLICATION_H

#include <lumolite/lumolite_export.h>

#include <QCoreApplication>

#include <memory>

class KDcInfoC;
class KAppTranslators;
class KAccountSdkProxy;
class KCloudSvrProxy;

/// The host application object. Its accessors hand out the host's services; any of them may be
/// null (a host without that service), and every caller checks.
///
/// The constructor creates the default services as children of the application. A host or a test
/// replaces one with the matching setter; the application does not take ownership of a service
/// set that way, and an accessor reads null once the service it was given is destroyed.
class LUMOLITE_EXPORT KCoreApplication : public QCoreApplication
{
    Q_OBJECT
public:
    KCoreApplication(int &argc, char **argv);
    ~KCoreApplication() override;

    /// The application object when it is a KCoreApplication, else null.
    static KCoreApplication *instance();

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

private:
    class Private;
    std::unique_ptr<Private> const d;
};

#endif
