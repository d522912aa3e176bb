// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CONFIG_ICFGHANDLE_H
#define TOVI_CONFIG_ICFGHANDLE_H

#include <QVariantMap>

/// A source of the assistant's configuration. The getter owns one and deletes it through this
/// interface.
class ICfgHandle
{
public:
    virtual ~ICfgHandle() = default;

    /// The scene configuration that matches params (which may name the "component").
    virtual QVariantMap getCopilotSceneConfig(const QVariantMap &params) = 0;
    virtual QVariantMap getCommonConfig() = 0;
    /// The entry configuration of the component params names, or of the application.
    virtual QVariantMap getCopilotEntryConfig(const QVariantMap &params) = 0;
};

#endif
