/*
 * Supplies empty default handlers, so that a subclass overrides only the connection events it
 * needs.
 */
#include "kchannelnotifyhandler.h"

KChannelNotifyHandler::KChannelNotifyHandler() = default;

KChannelNotifyHandler::~KChannelNotifyHandler() = default;

void KChannelNotifyHandler::onConnected() { }

void KChannelNotifyHandler::onDisConnected() { }

void KChannelNotifyHandler::onError(unsigned int code)
{
    (void)code;
}
