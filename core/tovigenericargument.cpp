// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "tovigenericargument.h"

#include <QMetaType>

#include <cstring>

namespace tovi {

bool genericArgumentHolds(QGenericArgument arg, int typeId)
{
    if (!arg.data() || !arg.name())
        return false;
    // Q_ARG names the type as written. The spelling every caller uses costs one comparison; any
    // other one is normalised by the meta-type system ("const T &" is T).
    if (std::strcmp(arg.name(), QMetaType::typeName(typeId)) == 0)
        return true;
    return QMetaType::type(arg.name()) == typeId;
}

const ToviIpcArg *ipcArgIn(QGenericArgument arg)
{
    if (!genericArgumentHolds(arg, qMetaTypeId<ToviIpcArg>()))
        return nullptr;
    return static_cast<const ToviIpcArg *>(arg.data());
}

ToviIpcArg ipcArgFromGenericArgument(QGenericArgument arg)
{
    const ToviIpcArg *given = ipcArgIn(arg);
    return given ? *given : ToviIpcArg();
}

} // namespace tovi
