// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "answersources.h"

#include "callmatcher.h"
#include "journal.h"
#include "modelhandler.h"
#include "scenariohandler.h"

#include <QJsonDocument>

namespace refserver {

namespace {

// The raw string begins with a line break, which becomes part of the help text. An option
// described here is accepted only when takesValue() lists it as well, so the two have to change
// together.
const char usageText[] = R"(
Answers of your own (none with --record; only --journal and --replay-match
with --replay):
  --scenario FILE    rules that answer the calls they match, tried in order, before the
                     server's own answers; read again whenever FILE changes (a fault then
                     leaves the rules as they were, with a warning). JSON:
                       [{"match": {"action": "send_completion_msg", "channel": "session",
                                   "args": {"data.content": {"regex": "pivot"}}},
                         "after": 2, "times": 1,
                         "answer": {"error_code": 50016, "msg": "too long"}}]
                     answers: {"text": T, "pieces": N, "delay_ms": MS},
                     {"error_code": CODE, "msg": T}, {"fault": "drop" | "exception" |
                     "stall" | "garbage" | {"close_after": N}}, each with "delay_ms"
  --journal FILE     write every call as it arrives and every answer's summary to FILE
                     (JSON lines, mode 0600; it holds what was asked)
  --model-url URL    answer chat questions with a model server that speaks the
                     OpenAI-compatible chat-completions API at URL (e.g.
                     http://127.0.0.1:8080/v1), its answer streamed piece by piece
  --model NAME       the model to ask for
  --api-key-file FILE
                     the API key, from a file that other users cannot read (never
                     from the command line or the environment)
  --system TEXT      a system message before each conversation
  --replay-match JSON
                     with --replay: a "match" object as in a scenario file; for the calls
                     it names, its "args" are compared through it instead of exactly
                     (repeatable)
)";

} // namespace

// Names are compared whole and with case, leading dashes included. read() uses this as its gate,
// so an option added here also needs a branch there.
bool AnswerSources::takesValue(const QString &name)
{
    for (const char *option : {"--scenario", "--journal", "--model-url", "--model", "--api-key-file", "--system", "--replay-match"}) {
        if (name == QLatin1String(option))
            return true;
    }
    return false;
}

bool AnswerSources::read(const QString &name, const QString &value, QString *error)
{
    // This gate is what lets the last branch below do without a test: a name that passes and is
    // none of the first six can only be --replay-match.
    if (!takesValue(name))
        return false;
    // Only --system may be empty. The return value says that the name was recognised, not that the
    // value was good, so a caller has to look at *error as well.
    if (value.isEmpty() && name != QLatin1String("--system")) {
        *error = QStringLiteral("option '%1' needs a value").arg(name);
        return true;
    }
    // A repeated option replaces its earlier value; only --replay-match collects its values in a
    // list.
    if (name == QLatin1String("--scenario"))
        scenario = value;
    else if (name == QLatin1String("--journal"))
        journal = value;
    else if (name == QLatin1String("--model-url"))
        modelUrl = value;
    else if (name == QLatin1String("--model"))
        model = value;
    else if (name == QLatin1String("--api-key-file"))
        apiKeyFile = value;
    else if (name == QLatin1String("--system")) {
        system = value;
        // An empty system text looks the same as none given, so the flag records that the option
        // was there. check() then still asks for --model-url after an empty --system.
        hasSystem = true;
    } else
        replayMatches.append(value);
    return true;
}

// The first conflict found is the one reported. It needs the complete command line, since an
// option may come before the one it belongs to.
QString AnswerSources::check(bool recording, bool replaying) const
{
    if (modelUrl.isEmpty() && (!model.isEmpty() || !apiKeyFile.isEmpty() || hasSystem))
        return QStringLiteral("--model, --api-key-file and --system belong to --model-url URL");
    if (recording && (!scenario.isEmpty() || !journal.isEmpty() || !modelUrl.isEmpty()))
        return QStringLiteral("--record takes no --scenario, --journal or --model-url");
    // --journal is missing from this test on purpose of the rules above: a replay may be
    // journalled, while a recording may not.
    if (replaying && (!scenario.isEmpty() || !modelUrl.isEmpty()))
        return QStringLiteral("--replay takes no --scenario or --model-url");
    if (!replaying && !replayMatches.isEmpty())
        return QStringLiteral("--replay-match belongs to --replay FILE");
    return QString();
}

// Matchers are appended in the order of the options. After a fault those read before it stay in
// *matchers, so the list is only complete when this returns true.
bool AnswerSources::replayMatchers(std::vector<CallMatcher> *matchers, QString *error) const
{
    for (const QString &text : replayMatches) {
        const QByteArray json = text.toUtf8();
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
        // Text that does not parse, a fault found by the matcher and JSON of the wrong kind all
        // end up in this one fault, so that a single place below builds the message.
        JsonFault fault;
        if (parseError.error != QJsonParseError::NoError)
            fault.message = QStringLiteral("not JSON: %1").arg(parseError.errorString());
        // For an array such as [1], doc.object() is an empty object, and fromJson() accepts that
        // as a matcher without conditions, which would take every call. The isObject() test that
        // follows turns it into a fault.
        CallMatcher matcher = fault.isValid() ? CallMatcher() : CallMatcher::fromJson(doc.object(), &fault);
        if (!doc.isObject() && !fault.isValid())
            fault.message = QStringLiteral("wants a \"match\" object");
        // Only the innermost key is named: a bad pattern at args, text, regex is reported as key
        // "regex". The texts go in through one arg() call, so a "%2" inside the option's value is
        // not replaced.
        if (fault.isValid()) {
            *error =
                QStringLiteral("--replay-match %1: %2%3")
                    .arg(text, fault.path.isEmpty() ? QString() : QStringLiteral("key \"%1\": ").arg(fault.path.last()), fault.message);
            return false;
        }
        matchers->push_back(std::move(matcher));
    }
    return true;
}

QString AnswerSources::usage()
{
    return QString::fromUtf8(usageText);
}

std::vector<std::unique_ptr<ActionHandler>> answeringHandlers(const AnswerSources &sources,
                                                              std::vector<std::unique_ptr<ActionHandler>> builtIns, QString *error)
{
    // These pointers stay good when builtIns is moved into the result at the end, because moving a
    // unique_ptr does not move the handler it owns.
    std::vector<ActionHandler *> builtInPointers;
    for (const auto &handler : builtIns)
        builtInPointers.push_back(handler.get());
    const QStringList names = handlerNames();
    // Named as the journal names them; a server of other handlers (a replay) by their kind.
    std::vector<std::pair<QString, ActionHandler *>> named;
    // Names are paired with handlers by position, so builtIns has to be in the order of
    // handlerNames().
    for (size_t i = 0; i < builtInPointers.size(); ++i)
        named.emplace_back(builtInPointers.size() == size_t(names.size()) ? names.at(int(i)) : QStringLiteral("replay"),
                           builtInPointers[i]);

    std::vector<std::unique_ptr<ActionHandler>> out;
    ScenarioHandler *scenario = nullptr;
    ModelHandler *model = nullptr;
    if (!sources.scenario.isEmpty()) {
        QString fault;
        auto handler = ScenarioHandler::load(sources.scenario, BuiltInHandlers(builtInPointers), &fault);
        if (!handler) {
            *error = QStringLiteral("scenario %1: %2").arg(sources.scenario, fault);
            // builtIns was taken by value, so on every failed return its handlers are destroyed
            // too and the caller cannot use them again.
            return {};
        }
        scenario = handler.get();
        named.insert(named.begin(), {QStringLiteral("rule"), handler.get()});
        out.push_back(std::move(handler));
    }
    if (!sources.modelUrl.isEmpty()) {
        ModelSettings settings;
        // Strict mode keeps QUrl from repairing a malformed address, so that checkUrl() judges
        // what was typed.
        settings.url = QUrl(sources.modelUrl, QUrl::StrictMode);
        const QString urlFault = ModelSettings::checkUrl(settings.url);
        if (!urlFault.isEmpty()) {
            *error = QStringLiteral("--model-url %1: %2").arg(sources.modelUrl, urlFault);
            return {};
        }
        settings.model = sources.model;
        settings.system = sources.system;
        QString keyFault;
        // Without --api-key-file no key is read and the settings keep their initial one.
        if (!sources.apiKeyFile.isEmpty() && !ModelSettings::readApiKey(sources.apiKeyFile, &settings.apiKey, &keyFault)) {
            *error = QStringLiteral("--api-key-file %1: %2").arg(sources.apiKeyFile, keyFault);
            return {};
        }
        auto handler = std::make_unique<ModelHandler>(settings, BuiltInHandlers(builtInPointers));
        model = handler.get();
        // The model goes behind the rule if there is one, so both lists begin rule, model,
        // built-ins.
        named.insert(named.begin() + (scenario ? 1 : 0), {QStringLiteral("model"), handler.get()});
        out.push_back(std::move(handler));
    }
    if (!sources.journal.isEmpty()) {
        QString fault;
        // The journal is opened after the scenario and the model settings have passed, so a start
        // that fails on those does not reach its file. By now the list of named handlers is
        // complete too.
        auto journal = Journal::open(sources.journal, &fault);
        if (!journal) {
            *error = QStringLiteral("--journal %1: %2").arg(sources.journal, fault);
            return {};
        }
        // The journal offers every call to the others itself; they stay owned here.
        out.insert(out.begin(), std::make_unique<JournalHandler>(std::move(journal), named, scenario, model));
    }
    // The built-ins come last, behind the handlers that were given pointers to them.
    for (auto &handler : builtIns)
        out.push_back(std::move(handler));
    return out;
}

} // namespace refserver
