// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The protocol between the client library and the assistant server process.
namespace cpp lumo.toviipc

struct CopilotIpcArg {
    1: required string action,
    2: required map<string, string> argMap,
}

struct CopilotIpcResult {
    1: required i32 state,
    2: required map<string, string> resultMap,
}

service ToviServices {
    CopilotIpcResult newChatMsg(1: CopilotIpcArg arg),
    CopilotIpcResult copilotIpcCall(1: CopilotIpcArg arg),
}
