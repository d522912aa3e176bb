// The library's exported entry points. Nothing may throw across them.

#include <toviclient/toviclient.h>

#include "api/tovirequestnotify.h"
#include "client/toviclientutil.h"
#include "session/tovisessionnotify.h"

#include <new>

extern "C" {

tovi::ICopilotRequestNotify *CreateCopilotRequestChannel()
{
    return new (std::nothrow) ToviRequestNotify();
}

tovi::ICopilotSessionNotify *CreateCopilotSessionChannel()
{
    return new (std::nothrow) ToviSessionNotify();
}

tovi::ICopilotNotify *CreateCopilotMsgHistoryChannel()
{
    return nullptr; // the message-history channel is not built yet
}

tovi::ICopilotNotify *CreateInstructionCenterChannel()
{
    return nullptr; // the instruction-centre channel is not built yet
}

void DestroyCopilotChannel(tovi::ICopilotNotify *channel)
{
    delete channel;
}

void GetErrorMessage(const QString &errorCode, QString &message, int kind)
{
    message = ToviClientUtil::getErrorMessage(errorCode, kind);
}

void InitErrorMessageResource()
{
    ToviClientUtil::initErrorMessageResource();
}
}
