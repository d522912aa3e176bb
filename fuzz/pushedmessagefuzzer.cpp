// A pushed message as the channel hands it on: one frame's bytes go through the compact protocol
// with the channel's limits, Thrift's asynchronous processor and the service's dispatch, and a
// newChatMsg reaches a handler that converts it as the library does (resultFromIpcArg). Nothing
// may crash, leak past the sanitizers or allocate what the frame cannot hold; every converted
// result must be in the error shape.
//
// Input: the bytes of one frame, without its length header.

#include "ipc/tovithriftconvert.h"

#include <lumolite/kcompactprotocolfactory.h>

#include "ToviServices.h"

#include <thrift/async/TAsyncProtocolProcessor.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

using apache::thrift::transport::TMemoryBuffer;
using lumo::toviipc::CopilotIpcArg;
using lumo::toviipc::CopilotIpcResult;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

class ConvertingHandler : public lumo::toviipc::ToviServicesCobSvIf
{
public:
    void newChatMsg(std::function<void(const CopilotIpcResult &)> cob, const CopilotIpcArg &arg) override
    {
        const tovi::ToviIpcResult result = resultFromIpcArg(arg);
        check(result.state == 0);
        const QVariantMap &map = result.resultMap;
        check(map.contains(QStringLiteral("error_code")) && map.contains(QStringLiteral("error_message")));
        check(map.contains(QStringLiteral("data")));
        // Every error ends its task.
        if (!map.value(QStringLiteral("error_code")).toString().isEmpty())
            check(map.value(QStringLiteral("msg_finished")).toString() == QLatin1String("true"));
        CopilotIpcResult answer;
        answer.state = 0;
        cob(answer);
    }

    void copilotIpcCall(std::function<void(const CopilotIpcResult &)> cob, const CopilotIpcArg &) override
    {
        // As the library does: never answered.
        cob = nullptr;
    }
};

apache::thrift::async::TAsyncProtocolProcessor &processor()
{
    static apache::thrift::async::TAsyncProtocolProcessor instance(
        std::make_shared<lumo::toviipc::ToviServicesAsyncProcessor>(std::make_shared<ConvertingHandler>()),
        std::make_shared<KCompactProtocolFactory>());
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0xffffffffu)
        return 0;
    // The frame is observed in place, with a read budget of its own size, as the channel does.
    auto in = std::make_shared<TMemoryBuffer>(const_cast<uint8_t *>(data), uint32_t(size), TMemoryBuffer::OBSERVE);
    in->updateKnownMessageSize(long(size));
    auto out = std::make_shared<TMemoryBuffer>();
    try {
        processor().process([](bool) {}, in, out);
    } catch (const std::bad_alloc &) {
        // Any allocation is bounded by the frame, so running out of memory is a finding.
        std::abort();
    } catch (const std::exception &) {
        // Unreadable messages are refused by throwing; the channel catches and drops them.
    }
    return 0;
}
