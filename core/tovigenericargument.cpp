#include "tovigenericargument.h"

#include <cstring>

namespace tovi {

const ToviIpcArg *ipcArgIn(QGenericArgument arg)
{
    // Q_ARG names the type as written; the interface's callers write it so.
    if (!arg.data() || !arg.name() || std::strcmp(arg.name(), "tovi::ToviIpcArg") != 0)
        return nullptr;
    return static_cast<const ToviIpcArg *>(arg.data());
}

ToviIpcArg ipcArgFromGenericArgument(QGenericArgument arg)
{
    const ToviIpcArg *given = ipcArgIn(arg);
    return given ? *given : ToviIpcArg();
}

} // namespace tovi
