// The library's exported entry points. Nothing may throw across them.

#include <toviclient/toviclient.h>

#include "tovirequestnotify.h"
#include "toviclientutil.h"
#include "tovimsghistorynotify.h"
#include "toviinstructioncenternotify.h"
#include "tovisessionnotify.h"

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
    return new (std::nothrow) ToviMsgHistoryNotify();
}

tovi::ICopilotNotify *CreateInstructionCenterChannel()
{
    return new (std::nothrow) ToviInstructionCenterNotify();
}

void DestroyCopilotChannel(tovi::ICopilotNotify *channel)
{
    try {
        delete channel;
    } catch (...) {
    }
}

void GetErrorMessage(const QString &errorCode, QString &message, int kind)
{
    try {
        message = ToviClientUtil::getErrorMessage(errorCode, kind);
    } catch (...) {
    }
}

void InitErrorMessageResource()
{
    try {
        ToviClientUtil::initErrorMessageResource();
    } catch (...) {
    }
}
}
