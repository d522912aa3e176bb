#include "clicommandline.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

#include <cmath>

namespace {

using Command = CliInvocation::Command;

struct CommandName {
    Command command;
    const char *name;
};

const CommandName commandNames[] = {
    {Command::Call, "call"},       {Command::Chat, "chat"},
    {Command::History, "history"}, {Command::Instruction, "instruction"},
    {Command::Config, "config"},   {Command::ErrorMessage, "error-message"},
};

struct SlotName {
    const char *shortName;
    const char *slot;
};

const SlotName historySlots[] = {
    {"create", "createMsgHistory"},
    {"get", "getSessMsgHistory"},
    {"delete", "deleteMsgHistory"},
};

const SlotName instructionSlots[] = {
    {"create", "instructionCreate"},
    {"edit", "instructionEdit"},
    {"delete", "instructionDelete"},
    {"details", "instructionDetails"},
    {"manager-update", "instructionManagerUpdate"},
    {"manager-list", "instructionManagerList"},
    {"composition", "instructionComposition"},
    {"list", "instructionList"},
    {"operation", "instructionOperation"},
    {"category", "instructionCategory"},
    {"apply", "instructionApply"},
};

QString commandName(Command command)
{
    for (const CommandName &c : commandNames) {
        if (c.command == command)
            return QString::fromLatin1(c.name);
    }
    return QString();
}

// Options that take a value, and flags, per command. Every command knows --json, --timeout and --help.
bool takesValue(Command command, const QString &option)
{
    if (option == QLatin1String("timeout") || option == QLatin1String("app"))
        return true;
    if (option == QLatin1String("ext"))
        return command == Command::Call || command == Command::History || command == Command::Instruction;
    if (option == QLatin1String("kind"))
        return command == Command::ErrorMessage;
    return false;
}

bool isFlag(Command command, const QString &option)
{
    if (option == QLatin1String("json") || option == QLatin1String("help"))
        return true;
    if (option == QLatin1String("v5"))
        return command == Command::Chat;
    return false;
}

bool isCommandName(const QString &argument)
{
    for (const CommandName &c : commandNames) {
        if (argument == QLatin1String(c.name))
            return true;
    }
    return false;
}

// Options given before the command ("tovi-cli --json call ping") belong to it: they move behind it.
QStringList commandFirst(const QStringList &arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (isCommandName(argument))
            return i == 0 ? arguments : QStringList{argument} + arguments.mid(i + 1) + arguments.mid(0, i);
        if (!argument.startsWith(QLatin1String("--")) || argument == QLatin1String("--") || argument == QLatin1String("--help") ||
            argument == QLatin1String("--version"))
            break;
        if (!argument.contains(QLatin1Char('=')) && (argument == QLatin1String("--timeout") || argument == QLatin1String("--app")))
            ++i; // its value
    }
    return arguments;
}

class Parser
{
public:
    explicit Parser(const QStringList &arguments)
        : m_arguments(commandFirst(arguments))
    {
    }

    CliParseResult run();

private:
    CliParseResult usageError(const QString &message) const;
    bool readOption(const QString &argument, int &index);
    bool readPositionals();
    bool readPairs(int from);
    bool fail(const QString &message)
    {
        m_error = message;
        return false;
    }

    const QStringList m_arguments;
    CliInvocation m_invocation;
    QStringList m_positionals;
    QString m_error;
};

CliParseResult Parser::usageError(const QString &message) const
{
    CliParseResult result;
    result.outcome = CliParseResult::Outcome::UsageError;
    result.invocation = m_invocation;
    const QString name = commandName(m_invocation.command);
    const QString prefix = name.isEmpty() ? QStringLiteral("tovi-cli") : QStringLiteral("tovi-cli ") + name;
    const QString hint =
        name.isEmpty() ? QStringLiteral("tovi-cli --help") : QStringLiteral("tovi-cli ") + name + QStringLiteral(" --help");
    result.text = prefix + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + hint + QStringLiteral("' for more information.\n");
    return result;
}

CliParseResult Parser::run()
{
    if (m_arguments.isEmpty())
        return usageError(QStringLiteral("no command given"));

    const QString first = m_arguments.first();
    const bool noCommand = !isCommandName(first);
    if (first == QLatin1String("help") ||
        (noCommand && (m_arguments.contains(QStringLiteral("--help")) || m_arguments.contains(QStringLiteral("-h"))))) {
        CliParseResult result;
        result.outcome = CliParseResult::Outcome::PrintAndExit;
        result.text = CliCommandLine::helpText(Command::None);
        return result;
    }
    if (first == QLatin1String("--version")) {
        CliParseResult result;
        result.outcome = CliParseResult::Outcome::PrintAndExit;
        result.text = QStringLiteral("tovi-cli " TOVI_CLI_VERSION "\n");
        return result;
    }
    for (const CommandName &c : commandNames) {
        if (first == QLatin1String(c.name))
            m_invocation.command = c.command;
    }
    if (m_invocation.command == Command::None && first.startsWith(QLatin1Char('-')))
        return usageError(QStringLiteral("no command given before '%1'").arg(first));
    if (m_invocation.command == Command::None)
        return usageError(QStringLiteral("unknown command '%1'").arg(first));

    // Help wins over everything else on its level, so that a half-typed command still explains itself.
    for (int i = 1; i < m_arguments.size() && m_arguments.at(i) != QLatin1String("--"); ++i) {
        if (m_arguments.at(i) == QLatin1String("--help") || m_arguments.at(i) == QLatin1String("-h")) {
            CliParseResult result;
            result.outcome = CliParseResult::Outcome::PrintAndExit;
            result.invocation = m_invocation;
            result.text = CliCommandLine::helpText(m_invocation.command);
            return result;
        }
    }

    for (int i = 1; i < m_arguments.size(); ++i) {
        const QString &argument = m_arguments.at(i);
        if (argument == QLatin1String("--")) {
            for (++i; i < m_arguments.size(); ++i)
                m_positionals.append(m_arguments.at(i));
            break;
        }
        if (argument.size() > 1 && argument.startsWith(QLatin1Char('-'))) {
            if (!readOption(argument, i))
                return usageError(m_error);
            continue;
        }
        m_positionals.append(argument);
    }
    if (!readPositionals())
        return usageError(m_error);

    CliParseResult result;
    result.outcome = CliParseResult::Outcome::Run;
    result.invocation = m_invocation;
    return result;
}

bool Parser::readOption(const QString &argument, int &index)
{
    if (!argument.startsWith(QLatin1String("--")))
        return fail(QStringLiteral("unknown option '%1'").arg(argument));
    QString name = argument.mid(2);
    QString value;
    bool hasValue = false;
    const int equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        value = name.mid(equals + 1);
        name.truncate(equals);
        hasValue = true;
    }
    const Command command = m_invocation.command;

    if (isFlag(command, name)) {
        if (hasValue)
            return fail(QStringLiteral("option '--%1' takes no value").arg(name));
        if (name == QLatin1String("json"))
            m_invocation.json = true;
        else if (name == QLatin1String("v5"))
            m_invocation.v5 = true;
        return true;
    }
    if (!takesValue(command, name))
        return fail(QStringLiteral("unknown option '--%1'").arg(name));
    if (!hasValue) {
        if (index + 1 >= m_arguments.size())
            return fail(QStringLiteral("option '--%1' needs a value").arg(name));
        value = m_arguments.at(++index);
    }

    if (name == QLatin1String("timeout")) {
        bool ok = false;
        const double seconds = value.toDouble(&ok);
        // A day is far beyond any answer; the cap keeps the millisecond count in range.
        if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
            return fail(QStringLiteral("--timeout needs a number of seconds above 0 (at most 86400), not '%1'").arg(value));
        m_invocation.timeoutMs = qMax(1, int(std::lround(seconds * 1000)));
        return true;
    }
    if (name == QLatin1String("app")) {
        if (value.trimmed().isEmpty())
            return fail(QStringLiteral("--app needs an application name"));
        m_invocation.appName = value;
        return true;
    }
    if (name == QLatin1String("ext")) {
        if (!value.trimmed().startsWith(QLatin1Char('{')))
            return fail(QStringLiteral("--ext must be a JSON object, not '%1'").arg(value));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            return fail(
                QStringLiteral("--ext is not valid JSON (%1 at offset %2): %3").arg(error.errorString()).arg(error.offset).arg(value));
        if (!document.isObject())
            return fail(QStringLiteral("--ext must be a JSON object, not '%1'").arg(value));
        m_invocation.hasExt = true;
        m_invocation.ext = document.object();
        return true;
    }
    // --kind
    bool ok = false;
    m_invocation.kind = value.toInt(&ok);
    if (!ok)
        return fail(QStringLiteral("--kind needs a whole number, not '%1'").arg(value));
    return true;
}

bool Parser::readPairs(int from)
{
    for (int i = from; i < m_positionals.size(); ++i) {
        const QString &pair = m_positionals.at(i);
        const int equals = pair.indexOf(QLatin1Char('='));
        if (equals <= 0)
            return fail(QStringLiteral("'%1' is not KEY=VALUE").arg(pair));
        const QString key = pair.left(equals);
        if (key == QLatin1String("ext"))
            return fail(QStringLiteral("give the \"ext\" object with --ext JSON, not as ext=..."));
        m_invocation.args.insert(key, pair.mid(equals + 1));
    }
    return true;
}

bool Parser::readPositionals()
{
    switch (m_invocation.command) {
    case Command::Call:
        if (m_positionals.isEmpty())
            return fail(QStringLiteral("missing ACTION"));
        m_invocation.operation = m_positionals.first();
        if (m_invocation.operation.contains(QLatin1Char('=')))
            return fail(QStringLiteral("the first argument is the ACTION, not '%1'").arg(m_invocation.operation));
        return readPairs(1);
    case Command::Chat:
        m_invocation.text = m_positionals.join(QLatin1Char(' '));
        if (m_invocation.text.trimmed().isEmpty())
            return fail(QStringLiteral("missing TEXT, the question to ask"));
        return true;
    case Command::History:
        if (m_positionals.isEmpty())
            return fail(QStringLiteral("missing operation: create, get or delete"));
        m_invocation.operation = CliCommandLine::historySlot(m_positionals.first());
        if (m_invocation.operation.isEmpty())
            return fail(QStringLiteral("unknown operation '%1': use create, get or delete").arg(m_positionals.first()));
        return readPairs(1);
    case Command::Instruction:
        if (m_positionals.isEmpty())
            return fail(QStringLiteral("missing OPERATION (see the list in --help)"));
        m_invocation.operation = CliCommandLine::instructionSlot(m_positionals.first());
        if (m_invocation.operation.isEmpty())
            return fail(QStringLiteral("unknown operation '%1' (see the list in --help)").arg(m_positionals.first()));
        return readPairs(1);
    case Command::Config: {
        if (m_positionals.isEmpty())
            return fail(QStringLiteral("missing operation: common, entry or scene"));
        const QString operation = m_positionals.first();
        if (operation != QLatin1String("common") && operation != QLatin1String("entry") && operation != QLatin1String("scene"))
            return fail(QStringLiteral("unknown operation '%1': use common, entry or scene").arg(operation));
        m_invocation.operation = operation;
        if (operation == QLatin1String("common") && m_positionals.size() > 1)
            return fail(QStringLiteral("'config common' takes no KEY=VALUE pairs"));
        return readPairs(1);
    }
    case Command::ErrorMessage:
        if (m_positionals.isEmpty())
            return fail(QStringLiteral("missing CODE"));
        if (m_positionals.size() > 1)
            return fail(QStringLiteral("one CODE only, got '%1'").arg(m_positionals.join(QLatin1Char(' '))));
        m_invocation.text = m_positionals.first();
        return true;
    case Command::None:
        break;
    }
    return fail(QStringLiteral("no command given"));
}

} // namespace

namespace CliCommandLine {

CliParseResult parse(const QStringList &arguments)
{
    return Parser(arguments).run();
}

QString historySlot(const QString &operation)
{
    for (const SlotName &s : historySlots) {
        if (operation == QLatin1String(s.shortName))
            return QString::fromLatin1(s.slot);
    }
    return QString();
}

QString instructionSlot(const QString &operation)
{
    for (const SlotName &s : instructionSlots) {
        if (operation == QLatin1String(s.shortName) || operation == QLatin1String(s.slot))
            return QString::fromLatin1(s.slot);
    }
    return QString();
}

QString helpText(Command command)
{
    const QString common = QStringLiteral("  --json               print every result as it arrives as one JSON line:\n"
                                          "                       {\"taskId\": ..., \"state\": N, \"resultMap\": {...}}\n"
                                          "  --timeout SECONDS    give up (exit 3) when the final result has not come by then\n"
                                          "                       (default 60)\n"
                                          "  --app NAME           act as the host application NAME (default tovi-cli): the\n"
                                          "                       component of requests and the entry configuration follow it\n"
                                          "  -h, --help           show this help\n");
    const QString exitCodes = QStringLiteral("\nExit codes: 0 the final result has no error_code, 1 it has one (its localised message\n"
                                             "goes to standard error), 2 usage error (nothing was sent), 3 --timeout passed first.\n");

    switch (command) {
    case Command::None:
        return QStringLiteral("Usage: tovi-cli COMMAND [ARGUMENTS] [OPTIONS]\n"
                              "\n"
                              "A host application of the toviclient library: sends requests to the assistant server\n"
                              "that listens on the local endpoint (and starts the reference server when none does).\n"
                              "\n"
                              "Commands:\n"
                              "  call ACTION [KEY=VALUE ...]        one request through the request channel\n"
                              "  chat [--v5] TEXT                   ask a question in a new chat session\n"
                              "  history create|get|delete [K=V]    the message-history channel\n"
                              "  instruction OPERATION [K=V ...]    the instruction-centre channel\n"
                              "  config common|entry|scene [K=V]    the assistant's remote configuration\n"
                              "  error-message CODE [--kind N]      the localised message of an error code\n"
                              "  trace [--follow] FILE              read a call trace of the library\n"
                              "\n"
                              "Options of every command:\n") +
            common + QStringLiteral("  --version            show the version\n") + exitCodes +
            QStringLiteral("\nEnvironment:\n"
                           "  XDG_RUNTIME_DIR        folder of the server's socket _TOVI_SERVER_IPC_ (else the\n"
                           "                         temporary folder)\n"
                           "  TOVI_ASSISTANT_SERVER  program started when no server listens (default:\n"
                           "                         tovi-reference-server beside tovi-cli)\n"
                           "  TOVI_TRACE_FILE        the library appends a call trace to this file\n"
                           "                         (see 'tovi-cli trace --help')\n"
                           "  QT_LOGGING_RULES       the library's log lines, e.g.\n"
                           "                         \"tovisdk.info=true;toviclient.info=true\"\n") +
            QStringLiteral("\nRun 'tovi-cli COMMAND --help' for the arguments of one command.\n");
    case Command::Call:
        return QStringLiteral("Usage: tovi-cli call ACTION [KEY=VALUE ...] [--ext JSON] [--json] [--timeout SECONDS]\n"
                              "\n"
                              "Sends one request through the request channel and prints its results as they arrive.\n"
                              "The KEY=VALUE pairs are the argument map (values are text, as they travel); --ext gives\n"
                              "the \"ext\" object (members component, use_http, api_path, api_method, enable_v5).\n"
                              "\n"
                              "Examples: tovi-cli call ping question=hi\n"
                              "          tovi-cli call ping data='{\"page\":1}' --ext '{\"component\":\"writer\"}' --json\n"
                              "\n"
                              "Options:\n"
                              "  --ext JSON           the \"ext\" object of the request\n") +
            common + exitCodes;
    case Command::Chat:
        return QStringLiteral("Usage: tovi-cli chat [--v5] [--json] [--timeout SECONDS] TEXT\n"
                              "\n"
                              "Opens a chat session through the session channel, asks TEXT, shows the answer as it\n"
                              "streams in and closes the session again. Several words are joined with spaces.\n"
                              "\n"
                              "Options:\n"
                              "  --v5                 use the v5 session protocol (HTTP API paths)\n") +
            common + exitCodes;
    case Command::History:
        return QStringLiteral("Usage: tovi-cli history create|get|delete [KEY=VALUE ...] [--ext JSON] [--json] [--timeout SECONDS]\n"
                              "\n"
                              "One request through the message-history channel. The operations name its slots:\n"
                              "  create   createMsgHistory   (action create_msg_history; failed creations are retried)\n"
                              "  get      getSessMsgHistory  (action get_sess_msg_history)\n"
                              "  delete   deleteMsgHistory   (action delete_msg_history)\n"
                              "The KEY=VALUE pairs are the argument map, passed as they are.\n"
                              "\n"
                              "Example: tovi-cli history get data='{\"chat_sess_id\":\"s1\"}'\n"
                              "\n"
                              "Options:\n"
                              "  --ext JSON           the \"ext\" object of the request\n") +
            common + exitCodes;
    case Command::Instruction: {
        QString operations;
        for (const SlotName &s : instructionSlots)
            operations += QStringLiteral("  %1 %2\n").arg(QString::fromLatin1(s.shortName), -16).arg(QString::fromLatin1(s.slot));
        return QStringLiteral("Usage: tovi-cli instruction OPERATION [KEY=VALUE ...] [--ext JSON] [--json] [--timeout SECONDS]\n"
                              "\n"
                              "One request through the instruction-centre channel. OPERATION is a slot name of the\n"
                              "channel or its short name:\n") +
            operations +
            QStringLiteral("The KEY=VALUE pairs are the parameter map.\n"
                           "\n"
                           "Example: tovi-cli instruction list data='{\"page\":1}'\n"
                           "\n"
                           "Options:\n"
                           "  --ext JSON           the \"ext\" object of the request\n") +
            common + exitCodes;
    }
    case Command::Config:
        return QStringLiteral("Usage: tovi-cli config common|entry|scene [KEY=VALUE ...] [--json]\n"
                              "\n"
                              "Prints the assistant's configuration as the request channel reads it, as JSON:\n"
                              "  common   getCommonConfig()\n"
                              "  entry    getCopilotEntryConfig(params)\n"
                              "  scene    getCopilotSceneConfig(params)\n"
                              "The KEY=VALUE pairs are the params (for example component=writer).\n"
                              "\n"
                              "Options:\n") +
            common;
    case Command::ErrorMessage:
        return QStringLiteral("Usage: tovi-cli error-message CODE [--kind N] [--json]\n"
                              "\n"
                              "Prints the library's localised message for an error code, in the current locale\n"
                              "(LANGUAGE / LANG), after installing the message catalogue.\n"
                              "\n"
                              "Options:\n"
                              "  --kind N             which \"cannot analyse\" text: 1 a document, 2 a data set,\n"
                              "                       anything else a question (default 0)\n") +
            common;
    }
    return QString();
}

} // namespace CliCommandLine
