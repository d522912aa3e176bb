// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_REFSERVER_JOURNAL_H
#define TOVI_REFSERVER_JOURNAL_H

#include "refserveraction.h"

#include <QFile>
#include <QJsonObject>

#include <memory>
#include <utility>
#include <vector>

namespace refserver {

class ModelHandler;
class ScenarioHandler;

/// The request journal: one JSON line per call as it arrives, and one per answer once the
/// server has made it (see JournalHandler), so that a test can check what an application
/// sent. The file is created with mode 0600 (it holds what the user asked) and written line by
/// line, so that it can be read while the server runs.
class Journal
{
public:
    /// Opens (and empties) the journal at path; null with *error when that cannot be done. A
    /// symbolic link at path is refused rather than followed.
    static std::unique_ptr<Journal> open(const QString &path, QString *error);
    void write(const QJsonObject &line);

private:
    Journal() = default;
    QFile m_file;
    bool m_failed = false;
};

/// Offers every call to the handlers in order, as the server does, and writes it to the
/// journal: {"event": "call", "time", "channel", "action", "task", "args", "answered_by", "rule",
/// "rule_name"}, then {"event": "answer", "time", "task", "action", "pieces", "final", "state",
/// "error_code", "fault"} once the answer is made (for an answer pushed as it arrives, when its
/// last piece went out or the connection went).
class JournalHandler : public ActionHandler
{
public:
    /// handlers: each with the name the journal gives it ("rule", "model", "session", ...);
    /// scenario and model (when there are such) say which rule answered, and when the server's
    /// session handler refused a chat question in their stead.
    JournalHandler(std::unique_ptr<Journal> journal, std::vector<std::pair<QString, ActionHandler *>> handlers,
                   const ScenarioHandler *scenario, const ModelHandler *model);
    ~JournalHandler() override;

    bool handle(const Request &request, Responder &responder) override;

private:
    std::shared_ptr<Journal> m_journal;
    std::vector<std::pair<QString, ActionHandler *>> m_handlers;
    const ScenarioHandler *m_scenario;
    const ModelHandler *m_model;
};

} // namespace refserver

#endif
