// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_ANSWERSOURCES_H
#define TOVI_REFSERVER_ANSWERSOURCES_H

#include "refserveraction.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace refserver {

class CallMatcher;

/// Where a server's answers come from besides its own handlers, and where its calls are
/// written: --scenario, --journal, --model-url (with --model, --api-key-file, --system) and
/// --replay-match.
struct AnswerSources {
    QString scenario;
    QString journal;
    QString modelUrl;
    QString model;
    QString apiKeyFile;
    QString system;
    bool hasSystem = false;
    /// --replay-match: "match" objects whose arguments --replay compares loosely.
    QStringList replayMatches;

    /// True when none of these options was given.
    bool isEmpty() const
    {
        return scenario.isEmpty() && journal.isEmpty() && modelUrl.isEmpty() && model.isEmpty() && apiKeyFile.isEmpty() && !hasSystem &&
            replayMatches.isEmpty();
    }
    /// True when name is one of these options and takes a value.
    static bool takesValue(const QString &name);
    /// Reads one of these options; false when name is none of them. *error is set when the
    /// value is wrong.
    bool read(const QString &name, const QString &value, QString *error);
    /// What is wrong with these options beside the others of the command line (empty: nothing).
    QString check(bool recording, bool replaying) const;
    /// The matchers of --replay-match; false with *error (naming the option's value and key)
    /// when one is not a valid "match" object.
    bool replayMatchers(std::vector<CallMatcher> *matchers, QString *error) const;
    /// The --help text of these options.
    static QString usage();
};

/// The handlers of a server: a scenario's rules first, then the model, then the server's own
/// handlers (builtIns), all of them written to the journal when there is one. Null with *error
/// (the whole message) when a file cannot be read or has a fault, or the model settings do not
/// hold: the server does not start then.
std::vector<std::unique_ptr<ActionHandler>> answeringHandlers(const AnswerSources &sources,
                                                              std::vector<std::unique_ptr<ActionHandler>> builtIns, QString *error);

} // namespace refserver

#endif
