#include "khostservices.h"
#include "kaccountsdkproxy.h"
#include "kcloudsvrproxy.h"
#include "kdcinfoc.h"

#include <lumort/kapptranslators.h>

#include <QCoreApplication>
#include <QPointer>

class KHostServices::Private
{
public:
    QPointer<KDcInfoC> dcInfo;
    QPointer<KAppTranslators> translator;
    QPointer<KAccountSdkProxy> accountSdk;
    QPointer<KCloudSvrProxy> cloudSvrProxy;
};

KHostServices::KHostServices(QObject *application)
    : d(std::make_unique<Private>())
{
    d->dcInfo = new KDcInfoC(application);
    d->translator = new KAppTranslators(application);
    d->accountSdk = new KAccountSdkProxy(application);
    d->cloudSvrProxy = new KCloudSvrProxy(application);
}

KHostServices::~KHostServices() = default;

KHostServices *KHostServices::instance()
{
    // Through the meta-object system rather than a C++ cast: it works the same whichever library
    // the application class lives in, and needs no shared type information between them.
    return qobject_cast<KHostServices *>(QCoreApplication::instance());
}

KDcInfoC *KHostServices::getDcInfo() const
{
    return d->dcInfo;
}

KAppTranslators *KHostServices::translator() const
{
    return d->translator;
}

KAccountSdkProxy *KHostServices::getAccountSDK() const
{
    return d->accountSdk;
}

KCloudSvrProxy *KHostServices::cloudSvrProxy() const
{
    return d->cloudSvrProxy;
}

void KHostServices::setDcInfo(KDcInfoC *service)
{
    d->dcInfo = service;
}

void KHostServices::setTranslator(KAppTranslators *service)
{
    d->translator = service;
}

void KHostServices::setAccountSDK(KAccountSdkProxy *service)
{
    d->accountSdk = service;
}

void KHostServices::setCloudSvrProxy(KCloudSvrProxy *service)
{
    d->cloudSvrProxy = service;
}
