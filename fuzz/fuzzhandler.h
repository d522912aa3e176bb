// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_FUZZ_FUZZHANDLER_H
#define TOVI_FUZZ_FUZZHANDLER_H

#include "ToviServices.h"
#include "tovipushprocessor.h"

#include <thrift/async/TAsyncBufferProcessor.h>

#include <memory>

/// Stops the run as a finding when a fuzz target's expectation does not hold.
void fuzzCheck(bool ok);

/// The library's side of the calls a server pushes, as far as a fuzz target can take it: a
/// newChatMsg is converted with resultFromIpcArg, or with resultFromPushedMembers when the
/// processor read it in place, the result must be in the error shape, and it is answered; an
/// incoming copilotIpcCall is never answered.
class FuzzConvertingHandler : public lumo::toviipc::ToviServicesCobSvIf, public ToviPushSink
{
public:
    void newChatMsg(std::function<void(const lumo::toviipc::CopilotIpcResult &)> cob, const lumo::toviipc::CopilotIpcArg &arg) override;
    void copilotIpcCall(std::function<void(const lumo::toviipc::CopilotIpcResult &)> cob, const lumo::toviipc::CopilotIpcArg &arg) override;
    void piecePushed(const ToviPushedPiece &piece) override;
};

/// The processor the IPC client registers on its channel, over a FuzzConvertingHandler, with the
/// bounded compact protocol: pushed messages served by the library's own processor, anything else
/// by Thrift's generated one.
std::shared_ptr<apache::thrift::async::TAsyncBufferProcessor> makeFuzzProcessor();

#endif
