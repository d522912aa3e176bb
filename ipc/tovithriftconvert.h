// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_IPC_TOVITHRIFTCONVERT_H
#define TOVI_IPC_TOVITHRIFTCONVERT_H

#include <toviclient/tovitypes.h>

#include "tovipushreader.h"
#include "toviservices_types.h"

#include <map>
#include <string>

// Conversions between the in-process records and the Thrift structs. They never fail: values
// that cannot be rendered as text become empty strings.

using ToviStdStringMap = std::map<std::string, std::string>;

/// Every value as UTF-8 text: JSON objects (QJsonObject, QJsonValue) as JSON text, anything
/// else as QVariant::toString() (empty for maps, lists and arrays).
ToviStdStringMap toStdStringMap(const QVariantMap &map);
/// Every value as a QString. With jsonLength, also tovi::jsonTextLength() of the map made, read
/// from the UTF-8 text while the map is made rather than from the map afterwards.
QVariantMap toVariantMap(const ToviStdStringMap &map, qint64 *jsonLength = nullptr);
/// A reply: its state, and its map normalised into the error shape. The forms taking an rvalue
/// normalise the map in place instead of a copy of it.
tovi::ToviIpcResult resultFromIpcResult(const lumo::toviipc::CopilotIpcResult &result);
tovi::ToviIpcResult resultFromIpcResult(lumo::toviipc::CopilotIpcResult &&result, qint64 *jsonLength = nullptr);
/// A pushed chat message: state 0, its argMap normalised into the error shape (jsonLength as for
/// toVariantMap()).
tovi::ToviIpcResult resultFromIpcArg(const lumo::toviipc::CopilotIpcArg &arg);
tovi::ToviIpcResult resultFromIpcArg(lumo::toviipc::CopilotIpcArg &&arg, qint64 *jsonLength = nullptr);
/// resultFromIpcArg() of the argument whose argMap holds members, each key with its last value,
/// read from the views without building that argument.
tovi::ToviIpcResult resultFromPushedMembers(const ToviPushedMembers &members, qint64 *jsonLength = nullptr);

#endif
