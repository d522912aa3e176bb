#ifndef TOVI_CORE_TOVIJSONLENGTH_H
#define TOVI_CORE_TOVIJSONLENGTH_H

#include <QVariantMap>

namespace tovi {

/// The length, in UTF-16 code units, of JsonHelper::convertVariantToString(QVariant(map)): the
/// compact JSON text of the map. Strings and nested maps (every result map, most requests) are
/// measured without building any text, following the writer's escapes; other values are written
/// out one by one and counted.
qint64 jsonTextLength(const QVariantMap &map);

} // namespace tovi

#endif
