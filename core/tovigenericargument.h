// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CORE_TOVIGENERICARGUMENT_H
#define TOVI_CORE_TOVIGENERICARGUMENT_H

#include <toviclient/tovitypes.h>

#include <QGenericArgument>

namespace tovi {

/// True when arg carries a value of the meta-type typeId. The type is compared by meta-type id,
/// not by its name as text: Q_ARG(const tovi::ToviIpcArg &, ...), a spelling Qt normalises,
/// names the same type as Q_ARG(tovi::ToviIpcArg, ...).
bool genericArgumentHolds(QGenericArgument arg, int typeId);

/// The request a Q_ARG(tovi::ToviIpcArg, ...) carries, under any spelling of its type, or null
/// for any other argument: channels receive their requests in this form through the exported
/// interface.
const ToviIpcArg *ipcArgIn(QGenericArgument arg);

/// A copy of that request; an empty record for any other argument.
ToviIpcArg ipcArgFromGenericArgument(QGenericArgument arg);

} // namespace tovi

#endif
