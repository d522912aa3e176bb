#include "kcoreapplication.h"
#include "kaccountsdkproxy.h"
#include "kcloudsvrproxy.h"
#include "kdcinfoc.h"

#include <lumort/kapptranslators.h>

#include <QPointer>

class KCoreApplication::Private
{
public:
    QPointer<KDcInfoC> dcInfo;
    QPointer<KAppTranslators> translator;
    QPointer<KAccountSdkProxy> accountSdk;
    QPointer<KCloudSvrProxy> cloudSvrProxy;
};

KCoreApplication::KCoreApplication(int &argc, char **argv)
    : QCoreApplication(argc, argv)
    , d(std::make_unique<Private>())
{
    d->dcInfo = new KDcInfoC(this);
    d->translator = new KAppTranslators(this);
    d->accountSdk = new KAccountSdkProxy(this);
    d->cloudSvrProxy = new KCloudSvrProxy(this);
}

KCoreApplication::~KCoreApplication() = default;

KCoreApplication *KCoreApplication::instance()
{
    return qobject_cast<KCoreApplication *>(QCoreApplication::instance());
}

KDcInfoC *KCoreApplication::getDcInfo() const
{
    return d->dcInfo;
}

KAppTranslators *KCoreApplication::translator() const
{
    return d->translator;
}

KAccountSdkProxy *KCoreApplication::getAccountSDK() const
{
    return d->accountSdk;
}

KCloudSvrProxy *KCoreApplication::cloudSvrProxy() const
{
    return d->cloudSvrProxy;
}

void KCoreApplication::setDcInfo(KDcInfoC *service)
{
    d->dcInfo = service;
}

void KCoreApplication::setTranslator(KAppTranslators *service)
{
    d->translator = service;
}

void KCoreApplication::setAccountSDK(KAccountSdkProxy *service)
{
    d->accountSdk = service;
}

void KCoreApplication::setCloudSvrProxy(KCloudSvrProxy *service)
{
    d->cloudSvrProxy = service;
}
