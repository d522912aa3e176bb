// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVICLIENT_TOVICLIENT_H
#define TOVICLIENT_TOVICLIENT_H

#include <toviclient/icopilotnotify.h>
#include <toviclient/toviclient_export.h>
#include <toviclient/tovitypes.h>

#include <QString>

// The library's entry points, exported under their plain names so that a host can also resolve
// them at run time (QLibrary::resolve("CreateCopilotRequestChannel")).
extern "C" {

/// A new request channel. Every call returns a new object; destroy it with DestroyCopilotChannel.
TOVICLIENT_EXPORT tovi::ICopilotRequestNotify *CreateCopilotRequestChannel();
/// A new session channel.
TOVICLIENT_EXPORT tovi::ICopilotSessionNotify *CreateCopilotSessionChannel();
/// A new message-history channel.
TOVICLIENT_EXPORT tovi::ICopilotNotify *CreateCopilotMsgHistoryChannel();
/// A new instruction-centre channel.
TOVICLIENT_EXPORT tovi::ICopilotNotify *CreateInstructionCenterChannel();
/// Destroys a channel made by one of the functions above; null is ignored.
TOVICLIENT_EXPORT void DestroyCopilotChannel(tovi::ICopilotNotify *channel);
/// Replaces message with the localised text for errorCode. kind picks among the texts of the
/// "cannot analyse" family: 1 a document, 2 a data set, anything else a question.
TOVICLIENT_EXPORT void GetErrorMessage(const QString &errorCode, QString &message, int kind);
/// Installs the error messages' translation catalogue, once per process.
TOVICLIENT_EXPORT void InitErrorMessageResource();
}

/// Function-pointer types matching the exports, for hosts that resolve them at run time.
namespace tovi {
using CreateCopilotRequestChannelFunc = ICopilotRequestNotify *(*)();
using CreateCopilotSessionChannelFunc = ICopilotSessionNotify *(*)();
using CreateCopilotMsgHistoryChannelFunc = ICopilotNotify *(*)();
using CreateInstructionCenterChannelFunc = ICopilotNotify *(*)();
using DestroyCopilotChannelFunc = void (*)(ICopilotNotify *);
using GetErrorMessageFunc = void (*)(const QString &, QString &, int);
using InitErrorMessageResourceFunc = void (*)();
} // namespace tovi

#endif
