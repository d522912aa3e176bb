// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "fuzzhandler.h"

#include "tovipushprocessor.h"
#include "tovithriftconvert.h"

#include <lumolite/kcompactprotocolfactory.h>

#include <thrift/async/TAsyncProtocolProcessor.h>

#include <cstdlib>

using lumo::toviipc::CopilotIpcArg;
using lumo::toviipc::CopilotIpcResult;

// Takes the part of the receiving side for a fuzz run. makeFuzzProcessor gives one handler to both
// the generated Thrift processor and the push processor, so a message ends in the same shape check
// by either route. A failed check aborts the process, which the fuzzer reports as a crash.
void fuzzCheck(bool ok)
{
    if (!ok)
        std::abort();
}

namespace {
// An empty error_code makes no demand on msg_finished; a code such as "500" needs a msg_finished
// that reads as "true".
void checkErrorShape(const tovi::ToviIpcResult &result)
{
    fuzzCheck(result.state == 0);
    const QVariantMap &map = result.resultMap;
    fuzzCheck(map.contains(QStringLiteral("error_code")) && map.contains(QStringLiteral("error_message")));
    fuzzCheck(map.contains(QStringLiteral("data")));
    // Every error ends its task.
    if (!map.value(QStringLiteral("error_code")).toString().isEmpty())
        fuzzCheck(map.value(QStringLiteral("msg_finished")).toString() == QLatin1String("true"));
}
} // namespace

void FuzzConvertingHandler::newChatMsg(std::function<void(const CopilotIpcResult &)> cob, const CopilotIpcArg &arg)
{
    checkErrorShape(resultFromIpcArg(arg));
    CopilotIpcResult answer;
    answer.state = 0;
    cob(answer);
}

void FuzzConvertingHandler::piecePushed(const ToviPushedPiece &piece)
{
    checkErrorShape(resultFromPushedMembers(piece.members));
}

void FuzzConvertingHandler::copilotIpcCall(std::function<void(const CopilotIpcResult &)> cob, const CopilotIpcArg &)
{
    // Clears this copy of the callback without calling it, so no answer goes out from here.
    cob = nullptr;
}

std::shared_ptr<apache::thrift::async::TAsyncBufferProcessor> makeFuzzProcessor()
{
    auto handler = std::make_shared<FuzzConvertingHandler>();
    auto factory = std::make_shared<KCompactProtocolFactory>();
    auto generated = std::make_shared<apache::thrift::async::TAsyncProtocolProcessor>(
        std::make_shared<lumo::toviipc::ToviServicesAsyncProcessor>(handler), factory);
    // The handler goes in twice because it implements both the service interface and ToviPushSink.
    return std::make_shared<ToviPushProcessor>(handler, generated, factory, handler);
}
