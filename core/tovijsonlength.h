// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CORE_TOVIJSONLENGTH_H
#define TOVI_CORE_TOVIJSONLENGTH_H

#include <QStringView>
#include <QVariantMap>

namespace tovi {

/// The length, in UTF-16 code units, of JsonHelper::convertVariantToString(QVariant(map)): the
/// compact JSON text of the map. Strings and nested maps (every result map, most requests) are
/// measured without building any text, following the writer's escapes; other values are written
/// out one by one and counted.
qint64 jsonTextLength(const QVariantMap &map);

/// The length of s written as a JSON string value, its quotes included.
qint64 jsonStringLength(const QString &s);
qint64 jsonStringLength(QStringView s);

} // namespace tovi

#endif
