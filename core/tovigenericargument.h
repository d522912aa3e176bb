#ifndef TOVI_CORE_TOVIGENERICARGUMENT_H
#define TOVI_CORE_TOVIGENERICARGUMENT_H

#include <toviclient/tovitypes.h>

#include <QGenericArgument>

namespace tovi {

/// The request a Q_ARG(tovi::ToviIpcArg, ...) carries, or null for any other argument: channels
/// receive their requests in this form through the exported interface.
const ToviIpcArg *ipcArgIn(QGenericArgument arg);

/// A copy of that request; an empty record for any other argument.
ToviIpcArg ipcArgFromGenericArgument(QGenericArgument arg);

} // namespace tovi

#endif
