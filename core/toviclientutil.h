// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_CORE_TOVICLIENTUTIL_H
#define TOVI_CORE_TOVICLIENTUTIL_H

#include <toviclient/tovitypes.h>

#include <QString>

#include <map>
#include <string>
#include <string_view>

/// The error shape of results and the error messages.
///
/// Every result map carries "error_code" (empty: no error; "400": made by the client side;
/// "500": the service marked the message failed; otherwise the service's own code),
/// "error_message" and, on the last result of a task or on any error, "msg_finished" "true".
class ToviClientUtil
{
public:
    using StringMap = std::map<std::string, std::string>;

    /// Normalises a raw result map (UTF-8 text, as it arrives from the server side) into the
    /// error shape. state is the result's state, 0 for pushed messages.
    static StringMap normalizeResultMap(StringMap resultMap, int state);
    /// The same, for a caller that has read "data" already: dataMayHoldMembers is
    /// normalizationReadsData() of its text.
    static StringMap normalizeResultMap(StringMap resultMap, int state, bool dataMayHoldMembers);
    /// Whether normalizeResultMap() with state 0 reads the map's "data" text. When it does not,
    /// it only adds the members of the error shape that are missing (empty) and, when
    /// "error_code" is not empty, sets "msg_finished" to "true".
    static bool normalizationReadsData(std::string_view data);

    /// Adds the error shape to a result the library made itself.
    static tovi::ToviIpcResult makeClientErrorResult(const tovi::ToviIpcResult &result);

    /// The final result of a call the library ends itself with a failure state (tovi::State*):
    /// "taskId", "error_code" "400", "error_message" the state's name, "msg_finished" "true".
    /// Recorded in the trace as "failed".
    static tovi::ToviIpcResult clientFailure(const QString &taskId, int state);

    /// The error shape of a failure state on the members of resultMap: what makeClientErrorResult
    /// adds, without the trace, for a caller that records the failure in its own words.
    static tovi::ToviIpcResult failedResult(int state, QVariantMap resultMap);

    /// Localised message for an error code.
    static QString getErrorMessage(const QString &errorCode, int kind);

    /// Installs the error messages' catalogue, once per process.
    static void initErrorMessageResource();

    /// Names of client-made failures, as each operation writes them.
    static QString serverStateName(int state);
    static QString clientStateName(int state);
};

#endif
