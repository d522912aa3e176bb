#include "tovicfggetter.h"

// Remote configuration is not wired in yet: every read is empty and no change is announced.

ToviCfgGetter::ToviCfgGetter(QObject *parent)
    : QObject(parent)
{
}

ToviCfgGetter::~ToviCfgGetter() = default;

QVariantMap ToviCfgGetter::getCopilotSceneConfig(const QVariantMap &params)
{
    Q_UNUSED(params)
    return {};
}

QVariantMap ToviCfgGetter::getCopilotEntryConfig(const QVariantMap &params)
{
    Q_UNUSED(params)
    return {};
}

QVariantMap ToviCfgGetter::getCommonConfig()
{
    return {};
}
