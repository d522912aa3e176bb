// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_REPLAYHANDLER_H
#define TOVI_REFSERVER_REPLAYHANDLER_H

#include "callmatcher.h"
#include "recording.h"

#include <memory>

namespace refserver {

/// Answers every call from a recording (see recording.h): by the recorded exchange with the
/// same action and the same arguments, task identifiers, session identifiers and points in
/// time aside; at the recorded pace divided by the speed; with the task and session identifiers
/// of the live conversation and the recorded points in time moved to now. Exchanges are used in
/// the order they were recorded, the last matching one again when the recording has no unused
/// one left. A call without any match is answered with the service error 404, naming the
/// action. Where the recorded server closed the connection after an exchange, so does the replay.
class ReplayHandler : public ActionHandler
{
public:
    ~ReplayHandler() override;

    /// The handler for the recording at path; null with *error set when it cannot be read.
    static std::unique_ptr<ReplayHandler> load(const QString &path, double speed, QString *error);

    bool handle(const Request &request, Responder &responder) override;

    /// Compares arguments loosely: for a call whose action and channel a matcher names, an
    /// argument among its "args" counts as the recorded one when both the live and the recorded
    /// value satisfy it ("data.content" by regex, say), whatever else they hold.
    void setLooseMatches(std::vector<CallMatcher> matchers);

private:
    ReplayHandler();
    class Private;
    std::unique_ptr<Private> const d;
};

} // namespace refserver

#endif
