// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_SCENARIOHANDLER_H
#define TOVI_REFSERVER_SCENARIOHANDLER_H

#include "chatcalls.h"
#include "scenariorules.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace refserver {

/// Answers the calls that the rules of a scenario file take (see scenariorules.h), in the
/// order of the rules, and leaves every other call to the next handler. A chat call that a rule
/// takes is answered within the session the server made: while the server's own session
/// handler refuses the call (the session expired or was closed), the refusal goes out and the
/// rule does not count the call, so that the client's renewal and re-sending work as without
/// rules. The file is read again whenever it changes (editors that write a new file in its
/// place included); a file with a fault leaves the rules as they were, with one warning.
class ScenarioHandler : public QObject, public ActionHandler
{
    Q_OBJECT
public:
    /// The handler for the file at path; null with *error ("line N, key "K": ...") when it
    /// cannot be read or has a fault.
    static std::unique_ptr<ScenarioHandler> load(const QString &path, BuiltInHandlers builtIns, QString *error);
    ~ScenarioHandler() override;

    bool handle(const Request &request, Responder &responder) override;

    /// Which rule answered the last call handled: its place in the file (from 1), 0 for none.
    int lastRule() const { return m_lastRule; }
    QString lastRuleName() const { return m_lastRule > 0 ? m_rules.at(size_t(m_lastRule - 1)).name : QString(); }
    /// True when the server's session handler refused the last call instead of its rule.
    bool lastRefusedBySession() const { return m_lastRefused; }
    int ruleCount() const { return int(m_rules.size()); }

    /// Reads the file again now; false (with a warning on standard error, once per content)
    /// when it has a fault, and the rules stay. A file that is gone is waited for, silently.
    bool reload();

Q_SIGNALS:
    /// The file was read again and its rules are in use (the counts start anew).
    void rulesReloaded(int count);
    /// The file changed but has a fault: the old rules stay.
    void reloadRefused(const QString &fault);

private:
    ScenarioHandler(const QString &path, BuiltInHandlers builtIns);
    void watch();
    void answer(const ScenarioRule &rule, const Request &request, const ChatCall &chat, Responder &responder) const;

    const QString m_path;
    const BuiltInHandlers m_builtIns;
    std::vector<ScenarioRule> m_rules;
    std::vector<qint64> m_seen; ///< matching calls per rule
    std::vector<qint64> m_used; ///< calls answered per rule
    QByteArray m_content; ///< what the rules were read from
    std::optional<QByteArray> m_refusedContent; ///< the last content warned about
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    int m_lastRule = 0;
    bool m_lastRefused = false;
};

} // namespace refserver

#endif
