// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_IPC_TOVICOMPACTJSON_H
#define TOVI_IPC_TOVICOMPACTJSON_H

#include <QJsonObject>

#include <string>

namespace tovi {

/// The compact JSON text of object in UTF-8, byte for byte what
/// JsonHelper::convertQJsonToString(object).toStdString() gives. Written here when every name
/// and string value is printable ASCII without a quote or backslash and every value is such a
/// string, a boolean or null, the members of the small objects requests carry as "ext"; any
/// other object is written by Qt.
std::string compactJsonUtf8(const QJsonObject &object);

} // namespace tovi

#endif
