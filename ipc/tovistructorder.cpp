// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Thrift declares an operator< for every struct it generates and leaves its definition to the
// program. Qt 6's meta-types call the operator wherever one is declared (a record in a queued
// signal, a QVariant), so the records order here: by their fields, in the order they are declared.

#include "toviservices_types.h"

#include <tuple>

namespace lumo {
namespace toviipc {

bool CopilotIpcArg::operator<(const CopilotIpcArg &other) const
{
    return std::tie(action, argMap) < std::tie(other.action, other.argMap);
}

bool CopilotIpcResult::operator<(const CopilotIpcResult &other) const
{
    return std::tie(state, resultMap) < std::tie(other.state, other.resultMap);
}

} // namespace toviipc
} // namespace lumo
