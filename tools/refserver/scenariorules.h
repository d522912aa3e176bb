// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_SCENARIORULES_H
#define TOVI_REFSERVER_SCENARIORULES_H

#include "callmatcher.h"

#include <vector>

// A scenario file: JSON, an array of rules (or an object whose "rules" holds it), tried in
// order for every call; the first rule that takes a call answers it.
//     {"name": TEXT,                       optional, for the journal
//      "match": {...},                     see CallMatcher
//      "after": N,                         the rule applies from the N+1-th matching call on
//      "times": N,                         at most N times
//      "answer": ANSWER}
// ANSWER is one of
//     {"text": TEXT, "pieces": N, "delay_ms": MS}   a streamed answer: N pieces, MS apart
//     {"error_code": CODE, "msg": TEXT, "delay_ms": MS}   a service error in the envelope
//     {"fault": "drop" | "exception" | "stall" | "garbage", "delay_ms": MS}
//     {"fault": {"close_after": N}, "text": ..., "pieces": ..., "delay_ms": MS}
// A text answer without "text" is the server's own answer to the call's question.

namespace refserver {

struct ScenarioAnswer {
    enum Kind { Text, Error, Fault };
    enum FaultKind { Drop, Exception, Stall, Garbage, CloseAfter };

    Kind kind = Text;
    bool hasText = false;
    QString text;
    int pieces = 0; ///< 0: as many as the text has (about three words each)
    int delayMs = 0; ///< text: between pieces; error and fault: before the first byte
    qint64 errorCode = 0;
    QString msg;
    FaultKind fault = Drop;
    int closeAfter = 0;
};

struct ScenarioRule {
    QString name;
    int line = 0; ///< where the rule starts in its file
    CallMatcher match;
    qint64 after = 0;
    qint64 times = -1; ///< -1: no limit
    ScenarioAnswer answer;
};

/// Reads scenario rules; false with *error ("line N, key \"K\": what is wrong") on any fault:
/// text that is not JSON, a key that is not known, a value of the wrong kind, a pattern that
/// does not compile. Nothing is taken from a file with a fault.
bool parseScenarioRules(const QByteArray &text, std::vector<ScenarioRule> *rules, QString *error);

/// The fault of a value read from JSON text, located in it.
QString describeFault(const QByteArray &text, const JsonFault &fault);

} // namespace refserver

#endif
