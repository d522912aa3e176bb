// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovicfggetter.h"
#include "krcscombhandle.h"

#include <QCoreApplication>

ToviCfgGetter::ToviCfgGetter(QObject *parent)
    : QObject(parent)
{
    // A Qt child follows the getter when the manager joins the application's thread: the
    // component's readiness report and the loads it starts are delivered to the handle's thread,
    // and a worker thread that made the manager may be long gone.
    auto *handle = new KRcscombHandle();
    handle->setParent(this);
    m_cfgHandle = handle;
    connect(handle, &KRcscombHandle::sigRcsEntryConfigChanged, this, &ToviCfgGetter::sigRcsEntryConfigChanged, Qt::UniqueConnection);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ToviCfgGetter::releaseCfgHandle);
}

// The handle goes with the getter as well: without an application object nothing else would
// release it.
ToviCfgGetter::~ToviCfgGetter() = default;

void ToviCfgGetter::releaseCfgHandle()
{
    delete m_cfgHandle;
    m_cfgHandle = nullptr;
}

QVariantMap ToviCfgGetter::getCommonConfig()
{
    return m_cfgHandle ? m_cfgHandle->getCommonConfig() : QVariantMap();
}

QVariantMap ToviCfgGetter::getCopilotEntryConfig(const QVariantMap &params)
{
    return m_cfgHandle ? m_cfgHandle->getCopilotEntryConfig(params) : QVariantMap();
}

QVariantMap ToviCfgGetter::getCopilotSceneConfig(const QVariantMap &params)
{
    return m_cfgHandle ? m_cfgHandle->getCopilotSceneConfig(params) : QVariantMap();
}
