// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "clicommandline.h"
#include "clitext.h"
#include "clivaluereader.h"
#include "operationcatalogue.h"
#include "tracecommand.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace {

/// The length of text in UTF-8, counted rather than converted: a value may be 100 MiB.
qint64 utf8Length(const QString &text)
{
    qint64 bytes = 0;
    // Walks UTF-16 units, so a character outside the basic plane is met as two surrogates.
    // Counting 2 for each half gives the 4 bytes its UTF-8 form takes.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // The tests build on each other: below 0x80 is one byte, below 0x800 two, and the rest
        // three unless it is half of a pair. "a" counts 1, "é" 2 and "€" 3, so the three together
        // count 6.
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : c.isSurrogate() ? 2 : 3; // a pair of surrogates: 4
    }
    return bytes;
}

using Command = CliInvocation::Command;

// One row of the table that translates between commands and their names in both directions.
struct CommandName {
    Command command;
    const char *name;
};

// A new command needs a row here to be recognised at all, besides its cases in readPositionals(),
// helpText() and CliCommand::create(). Command::None has no row on purpose: it stands for "no such
// name".
const CommandName commandNames[] = {
    {Command::Call, "call"},       {Command::Chat, "chat"},
    {Command::History, "history"}, {Command::Instruction, "instruction"},
    {Command::Config, "config"},   {Command::ErrorMessage, "error-message"},
    {Command::List, "list"},       {Command::Describe, "describe"},
    {Command::Help, "help"},
};

// Gives an empty string for Command::None, which usageError() relies on to leave the command out
// of its message.
QString commandName(Command command)
{
    for (const CommandName &c : commandNames) {
        if (c.command == command)
            return QString::fromLatin1(c.name);
    }
    return QString();
}

// Matches the whole word and its case, so "Call" or "cal" gives Command::None.
Command commandOf(const QString &argument)
{
    for (const CommandName &c : commandNames) {
        if (argument == QLatin1String(c.name))
            return c.command;
    }
    return Command::None;
}

// Options of every command that take a value.
bool isCommonValueOption(const QString &option)
{
    // commandFirst() uses this list too: an option named here may stand before the command with
    // its value as a separate argument.
    return option == QLatin1String("timeout") || option == QLatin1String("app") || option == QLatin1String("endpoint-dir");
}

// Options that take a value, and flags, per command. Every command knows --json, --timeout,
// --app, --endpoint-dir, --verbose and --help.
bool takesValue(Command command, const QString &option)
{
    if (isCommonValueOption(option))
        return true;
    // Only the commands that send a caller's argument map take "ext"; chat builds its own from
    // --v5.
    if (option == QLatin1String("ext"))
        return command == Command::Call || command == Command::History || command == Command::Instruction;
    if (option == QLatin1String("kind"))
        return command == Command::ErrorMessage;
    // False also covers options that exist for another command, so 'list --kind 1' is reported as
    // an unknown option.
    return false;
}

bool isFlag(Command command, const QString &option)
{
    // "help" is listed although run() handles --help earlier: '--help=x' gets past that check, and
    // is then told that the option takes no value.
    if (option == QLatin1String("json") || option == QLatin1String("help") || option == QLatin1String("verbose"))
        return true;
    if (option == QLatin1String("v5"))
        return command == Command::Chat;
    return false;
}

bool isHelpOption(const QString &argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

// Options given before the command ("tovi-cli --json call ping") belong to it: they move behind it.
QStringList commandFirst(const QStringList &arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        // Looks for the command from the left and stops at the first argument that cannot be an
        // option before it, so a command name among later arguments is not mistaken for the
        // command.
        const QString &argument = arguments.at(i);
        // The options in front go to the very end: "--json call ping" becomes "call ping --json".
        if (commandOf(argument) != Command::None)
            return i == 0 ? arguments : QStringList{argument} + arguments.mid(i + 1) + arguments.mid(0, i);
        if (argument == QLatin1String("-v") || argument == QLatin1String("-vv"))
            continue;
        // These end the search and leave the order as given, so that run() can answer a request
        // for help or the version itself.
        if (!argument.startsWith(QLatin1String("--")) || argument == QLatin1String("--") || isHelpOption(argument) ||
            argument == QLatin1String("--version"))
            break;
        // Steps over a separate value, so that in "--app list call ping" the word "list" is the
        // application's name and "call" the command. With "--app=list" the value is in the same
        // argument and there is nothing to skip.
        if (!argument.contains(QLatin1Char('=')) && isCommonValueOption(argument.mid(2)))
            ++i; // its value
    }
    return arguments;
}

// Holds the state of one parse. run() collects options into m_invocation and other arguments into
// m_positionals, and then reads the latter by command. The methods that return bool leave their
// message in m_error, and run() turns it into a usage error. The collected state is never reset,
// so a parser is good for one run() only.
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
    static CliParseResult printed(const QString &text);
    CliParseResult help();
    // index is the position of the option; it is moved on when the option's value is the next
    // argument, so that run() does not read the value again.
    bool readOption(const QString &argument, int &index);
    bool readExt(const QString &given);
    bool checkExtMembers(const QJsonObject &ext);
    // Needs m_invocation.command and the full m_positionals, so it runs after the loop over the
    // arguments.
    bool readPositionals();
    bool readPairs(int from);
    bool checkRequestSize();
    // Returns false so that a check can record its message and leave in one statement.
    bool fail(const QString &message)
    {
        m_error = message;
        return false;
    }

    // Already reordered by commandFirst(): if a command was found, it is the first element.
    const QStringList m_arguments;
    CliInvocation m_invocation;
    QStringList m_positionals;
    CliValueReader m_values;
    // Set only through fail(), and meaningful only after a method has returned false.
    QString m_error;
};

// Names the command in both the message and the hint, as far as it is known. For 'tovi-cli call'
// the text is "tovi-cli call: missing ACTION" followed by "Try 'tovi-cli call --help' for more
// information."
CliParseResult Parser::usageError(const QString &message) const
{
    CliParseResult result;
    result.outcome = CliParseResult::Outcome::UsageError;
    result.invocation = m_invocation;
    // Help counts as no command here, so its errors point to the general 'tovi-cli --help'.
    const QString name = m_invocation.command == Command::Help ? QString() : commandName(m_invocation.command);
    const QString prefix = name.isEmpty() ? QStringLiteral("tovi-cli") : QStringLiteral("tovi-cli ") + name;
    const QString hint =
        name.isEmpty() ? QStringLiteral("tovi-cli --help") : QStringLiteral("tovi-cli ") + name + QStringLiteral(" --help");
    result.text = prefix + QStringLiteral(": ") + message + QLatin1Char('\n') + CliText::tr("Try '%1' for more information.").arg(hint) +
        QLatin1Char('\n');
    return result;
}

// The invocation in the result stays at its defaults; run() fills it in for the help of a command.
CliParseResult Parser::printed(const QString &text)
{
    CliParseResult result;
    result.outcome = CliParseResult::Outcome::PrintAndExit;
    result.text = text;
    return result;
}

// "tovi-cli help [COMMAND]", as git and cargo have it.
CliParseResult Parser::help()
{
    QStringList topics;
    for (int i = 1; i < m_arguments.size(); ++i) {
        const QString &argument = m_arguments.at(i);
        // Flags beside 'help' are no topics. commandFirst() turns "--json help chat" into "help
        // chat --json", and this leaves "chat" as the only topic.
        if (argument == QLatin1String("-v") || argument == QLatin1String("-vv") || argument == QLatin1String("--verbose") ||
            argument == QLatin1String("--json") || isHelpOption(argument))
            continue;
        topics.append(argument);
    }
    if (topics.isEmpty())
        return printed(CliCommandLine::helpText(Command::None));
    if (topics.size() > 1)
        return usageError(CliText::tr("'help' takes one COMMAND, not '%1'").arg(topics.join(QLatin1Char(' '))));
    // trace runs apart from the library (see main()), but its help is found the same way.
    if (topics.first() == QLatin1String("trace"))
        return printed(TraceCommand::helpText());
    const Command topic = commandOf(topics.first());
    // Tested after "trace", which is not in the command table and would be refused here.
    if (topic == Command::None)
        return usageError(CliText::tr("unknown command '%1'").arg(topics.first()));
    return printed(CliCommandLine::helpText(topic));
}

CliParseResult Parser::run()
{
    if (m_arguments.isEmpty())
        return usageError(CliText::tr("no command given"));

    const QString first = m_arguments.first();
    m_invocation.command = commandOf(first);
    // Comes before the search for --help below, because help() itself passes over that option.
    if (m_invocation.command == Command::Help)
        return help();
    // Without a known command, a help option anywhere gives the general help, even after a
    // misspelt name: 'tovi-cli cal --help' is not an error.
    if (m_invocation.command == Command::None &&
        (m_arguments.contains(QStringLiteral("--help")) || m_arguments.contains(QStringLiteral("-h"))))
        return printed(CliCommandLine::helpText(Command::None));
    // Has to come before the next test, which refuses whatever starts with a dash.
    // TOVI_CLI_VERSION must be a string literal, as it is joined with its neighbours at compile
    // time.
    if (first == QLatin1String("--version"))
        return printed(QStringLiteral("tovi-cli " TOVI_CLI_VERSION "\n"));
    if (m_invocation.command == Command::None && first.startsWith(QLatin1Char('-')))
        return usageError(CliText::tr("no command given before '%1'").arg(first));
    if (m_invocation.command == Command::None)
        return usageError(CliText::tr("unknown command '%1'").arg(first));

    // Help wins over everything else on its level, so that a half-typed command still explains itself.
    for (int i = 1; i < m_arguments.size() && m_arguments.at(i) != QLatin1String("--"); ++i) {
        if (isHelpOption(m_arguments.at(i))) {
            CliParseResult result = printed(CliCommandLine::helpText(m_invocation.command));
            result.invocation = m_invocation;
            return result;
        }
    }

    for (int i = 1; i < m_arguments.size(); ++i) {
        const QString &argument = m_arguments.at(i);
        // After "--" the rest is taken as it stands, so a question or an action may begin with a
        // dash.
        if (argument == QLatin1String("--")) {
            for (++i; i < m_arguments.size(); ++i)
                m_positionals.append(m_arguments.at(i));
            break;
        }
        // A single "-" is too short to be an option and counts as a positional argument.
        if (argument.size() > 1 && argument.startsWith(QLatin1Char('-'))) {
            if (!readOption(argument, i))
                return usageError(m_error);
            continue;
        }
        m_positionals.append(argument);
    }
    // The order matters: the size check adds up the operation, the text and the pairs that
    // readPositionals() stores. If the first fails the second is skipped, so m_error keeps the
    // first message.
    if (!readPositionals() || !checkRequestSize())
        return usageError(m_error);

    CliParseResult result;
    result.outcome = CliParseResult::Outcome::Run;
    result.invocation = m_invocation;
    return result;
}

bool Parser::readOption(const QString &argument, int &index)
{
    if (argument == QLatin1String("-v") || argument == QLatin1String("-vv")) {
        // The number of letters after the dash is the amount: "-v" adds 1 and "-vv" adds 2, so "-v
        // -v" equals "-vv".
        m_invocation.verbosity += argument.size() - 1;
        return true;
    }
    if (!argument.startsWith(QLatin1String("--")))
        return fail(CliText::tr("unknown option '%1'").arg(argument));
    QString name = argument.mid(2);
    QString value;
    bool hasValue = false;
    // Splits at the first equals sign only, so a value may contain more of them:
    // "--ext={"a":"b=c"}" keeps its value whole.
    const int equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        value = name.mid(equals + 1);
        name.truncate(equals);
        // Kept apart from the value, since "--app=" does give a value, an empty one, and must not
        // take the next argument instead.
        hasValue = true;
    }
    const Command command = m_invocation.command;

    // Flags and value options are checked against the command, so both lists have to know a new
    // option before a branch below can read it.
    if (isFlag(command, name)) {
        if (hasValue)
            return fail(CliText::tr("option '--%1' takes no value").arg(name));
        if (name == QLatin1String("json"))
            m_invocation.json = true;
        else if (name == QLatin1String("v5"))
            m_invocation.v5 = true;
        else if (name == QLatin1String("verbose"))
            ++m_invocation.verbosity;
        return true;
    }
    // Also catches options of other commands, such as --v5 with 'call'.
    if (!takesValue(command, name))
        return fail(CliText::tr("unknown option '--%1'").arg(name));
    if (!hasValue) {
        if (index + 1 >= m_arguments.size())
            return fail(CliText::tr("option '--%1' needs a value").arg(name));
        // The next argument is taken even if it starts with a dash, which lets '--kind -1' give a
        // negative number.
        value = m_arguments.at(++index);
    }

    if (name == QLatin1String("timeout")) {
        bool ok = false;
        const double seconds = value.toDouble(&ok);
        // A day is far beyond any answer; the cap keeps the millisecond count in range.
        if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
            return fail(CliText::tr("--timeout needs a number of seconds above 0 (at most 86400), not '%1'").arg(value));
        // Rounds to whole milliseconds: 1.5 gives 1500. A positive value such as 0.0004 would
        // round to 0 and is raised to 1, so a given limit never becomes zero.
        m_invocation.timeoutMs = qMax(1, int(std::lround(seconds * 1000)));
        return true;
    }
    if (name == QLatin1String("app")) {
        // A name of blanks only is refused, but an accepted name is stored with its blanks, not
        // trimmed.
        if (value.trimmed().isEmpty())
            return fail(CliText::tr("--app needs an application name"));
        m_invocation.appName = value;
        return true;
    }
    if (name == QLatin1String("endpoint-dir")) {
        // The library would quietly fall back to another folder for a path that is no folder.
        const QFileInfo folder(value);
        if (value.isEmpty() || !folder.isDir())
            return fail(CliText::tr("--endpoint-dir needs an existing folder, not '%1'").arg(value));
        // Stored as an absolute path, so it keeps its meaning if the working directory changes
        // later.
        m_invocation.endpointDir = folder.absoluteFilePath();
        return true;
    }
    if (name == QLatin1String("ext"))
        return readExt(value);
    // --kind
    bool ok = false;
    // Whatever is left here is taken for --kind, so a new option that takesValue() accepts needs
    // its own branch above. The number is decimal and may be negative.
    m_invocation.kind = value.toInt(&ok);
    if (!ok)
        return fail(CliText::tr("--kind needs a whole number, not '%1'").arg(value));
    return true;
}

// Resolves the value through m_values first, so the checks see the content that was meant and not
// the "@FILE" notation. The invocation changes only when all checks have passed, and a second
// --ext replaces the first object as a whole.
bool Parser::readExt(const QString &given)
{
    QString value;
    QString error;
    m_values.setWaitLimitMs(m_invocation.timeoutMs);
    if (!m_values.read(given, value, error))
        return fail(QStringLiteral("--ext: ") + error);
    // Checked before parsing, so that a plain word or an array is told that an object is needed
    // instead of getting a parser's message with an offset.
    if (!value.trimmed().startsWith(QLatin1Char('{')))
        return fail(CliText::tr("--ext must be a JSON object, not '%1'").arg(value));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8(), &parseError);
    // The user's text is filled in last on purpose: each arg() call also replaces markers brought
    // in by earlier ones, so a "%2" inside the text would otherwise be overwritten by the offset.
    if (parseError.error != QJsonParseError::NoError)
        return fail(
            CliText::tr("--ext is not valid JSON (%1 at offset %2): %3").arg(parseError.errorString()).arg(parseError.offset).arg(value));
    if (!document.isObject())
        return fail(CliText::tr("--ext must be a JSON object, not '%1'").arg(value));
    // The check has already recorded which member is wrong, so no message is added here.
    if (!checkExtMembers(document.object()))
        return false;
    // A flag of its own, because '--ext {}' is given and yet empty.
    m_invocation.hasExt = true;
    m_invocation.ext = document.object();
    return true;
}

// The library reads the members of "ext" it knows as text or as true/false; a value of another
// JSON type would be read as empty or false without a word, so the request would not be the one
// that was asked for.
bool Parser::checkExtMembers(const QJsonObject &ext)
{
    struct Member {
        const char *name;
        QJsonValue::Type type;
    };
    // Only these names are checked; other members pass with any type. A member that the library
    // starts to read needs a row here.
    static const Member members[] = {{"component", QJsonValue::String},
                                     {"api_path", QJsonValue::String},
                                     {"api_method", QJsonValue::String},
                                     {"use_http", QJsonValue::Bool},
                                     {"enable_v5", QJsonValue::Bool}};
    for (const Member &member : members) {
        const QJsonValue value = ext.value(QLatin1String(member.name));
        // A missing member is fine, but null is a type of its own and is refused.
        if (value.isUndefined() || value.type() == member.type)
            continue;
        // A QJsonDocument holds an array or an object, not a bare value. The value is therefore
        // wrapped in an array and the brackets are cut off again: 5 becomes "[5]" and then "5",
        // while a string keeps its quotes.
        const QString given = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).chopped(1).mid(1));
        // The two texts go into one arg() call, which replaces both markers in a single pass, so a
        // percent sign in the given value stays untouched.
        return fail(member.type == QJsonValue::String
                        ? CliText::tr("--ext: \"%1\" must be a string (in double quotes), not %2").arg(QLatin1String(member.name), given)
                        : CliText::tr("--ext: \"%1\" must be true or false, not %2").arg(QLatin1String(member.name), given));
    }
    return true;
}

// Reads the positional arguments from the given index on as KEY=VALUE. With no pairs left the loop
// does not run and the result is true, so pairs are optional for the callers.
bool Parser::readPairs(int from)
{
    for (int i = from; i < m_positionals.size(); ++i) {
        const QString &pair = m_positionals.at(i);
        const int equals = pair.indexOf(QLatin1Char('='));
        // Covers both a missing equals sign (-1) and an empty key (0). Only the first sign
        // separates: "a=b=c" is the key "a" with the value "b=c".
        if (equals <= 0)
            return fail(CliText::tr("'%1' is not KEY=VALUE").arg(pair));
        const QString key = pair.left(equals);
        // The pairs hold text, while "ext" is an object whose members must pass checkExtMembers();
        // --ext is the way that does so.
        if (key == QLatin1String("ext"))
            return fail(CliText::tr("give the \"ext\" object with --ext JSON, not as ext=..."));
        QString value;
        QString error;
        // The pairs are read after all options, so a --timeout written behind them is already in
        // force here.
        m_values.setWaitLimitMs(m_invocation.timeoutMs);
        if (!m_values.read(pair.mid(equals + 1), value, error))
            return fail(key + QStringLiteral(": ") + error);
        m_invocation.args.insert(key, value);
    }
    return true;
}

// A request larger than one message can carry would be refused by the library only once it
// is made; said here, before anything is sent, it is a usage error like any other.
bool Parser::checkRequestSize()
{
    // What the message holds besides the texts: the frame's header, the method's name, a few
    // bytes of length and type per entry, and the members the library adds (task identifier,
    // component). Generous, so that whatever passes here passes the library too.
    qint64 bytes = 4096 + utf8Length(m_invocation.operation) + utf8Length(m_invocation.text);
    // For 'call ping question=hi' the sum is 4096 + 4 for the action and 16 + 8 + 2 for the pair,
    // 4126 in all.
    for (auto it = m_invocation.args.constBegin(); it != m_invocation.args.constEnd(); ++it)
        bytes += 16 + utf8Length(it.key()) + utf8Length(it.value().toString());
    // Measured in its compact form, whatever blanks the user wrote; the byte array's size is
    // already a count of UTF-8 bytes.
    if (m_invocation.hasExt)
        bytes += 16 + QJsonDocument(m_invocation.ext).toJson(QJsonDocument::Compact).size();
    if (bytes <= CliValueReader::MaxBytes)
        return true;
    return fail(CliText::tr("the request would take %1 bytes, more than the %2 one message can carry (100 MiB)")
                    .arg(bytes)
                    .arg(CliValueReader::MaxBytes));
}

// Gives the positional arguments their meaning for each command. The first is usually the
// operation, and readPairs(1) takes the rest; commands without pairs refuse surplus arguments
// instead of dropping them without a word.
bool Parser::readPositionals()
{
    using OperationCatalogue::Channel;
    switch (m_invocation.command) {
    case Command::Call:
        if (m_positionals.isEmpty())
            return fail(CliText::tr("missing ACTION"));
        m_invocation.operation = m_positionals.first();
        // An equals sign here means that the action was forgotten, as in 'call question=hi';
        // without this check the pair would be sent as the action's name.
        if (m_invocation.operation.contains(QLatin1Char('=')))
            return fail(CliText::tr("the first argument is the ACTION, not '%1'").arg(m_invocation.operation));
        return readPairs(1);
    case Command::Chat:
        // The words are joined as given and do not pass through m_values, so a question that
        // starts with "@" is taken literally.
        m_invocation.text = m_positionals.join(QLatin1Char(' '));
        if (m_invocation.text.trimmed().isEmpty())
            return fail(CliText::tr("missing TEXT, the question to ask"));
        return true;
    case Command::History:
        if (m_positionals.isEmpty())
            return fail(CliText::tr("missing operation: create, get or delete"));
        // Stores the channel's slot name, not the word typed, because ChannelCommand calls the
        // slot by that name. An empty result marks an unknown operation and stops it here.
        m_invocation.operation = OperationCatalogue::slotForShortName(Channel::MessageHistory, m_positionals.first());
        if (m_invocation.operation.isEmpty())
            return fail(CliText::tr("unknown operation '%1': use create, get or delete").arg(m_positionals.first()));
        return readPairs(1);
    case Command::Instruction:
        if (m_positionals.isEmpty())
            return fail(CliText::tr("missing OPERATION (see the list in --help)"));
        // As for history, but with the slots of the other channel; the operations are listed from
        // the catalogue in the help.
        m_invocation.operation = OperationCatalogue::slotForShortName(Channel::InstructionCentre, m_positionals.first());
        if (m_invocation.operation.isEmpty())
            return fail(CliText::tr("unknown operation '%1' (see the list in --help)").arg(m_positionals.first()));
        return readPairs(1);
    case Command::Config: {
        if (m_positionals.isEmpty())
            return fail(CliText::tr("missing operation: common, entry or scene"));
        const QString operation = m_positionals.first();
        if (operation != QLatin1String("common") && operation != QLatin1String("entry") && operation != QLatin1String("scene"))
            return fail(CliText::tr("unknown operation '%1': use common, entry or scene").arg(operation));
        m_invocation.operation = operation;
        // Ensures that the call of readPairs() below finds nothing to read for 'common'.
        if (operation == QLatin1String("common") && m_positionals.size() > 1)
            return fail(CliText::tr("'config common' takes no KEY=VALUE pairs"));
        return readPairs(1);
    }
    case Command::ErrorMessage:
        if (m_positionals.isEmpty())
            return fail(CliText::tr("missing CODE"));
        if (m_positionals.size() > 1)
            return fail(CliText::tr("one CODE only, got '%1'").arg(m_positionals.join(QLatin1Char(' '))));
        // Kept as text; whether it is a code is not checked here.
        m_invocation.text = m_positionals.first();
        return true;
    case Command::List:
        if (!m_positionals.isEmpty())
            return fail(CliText::tr("'list' takes no arguments, not '%1'").arg(m_positionals.join(QLatin1Char(' '))));
        return true;
    case Command::Describe:
        if (m_positionals.isEmpty() || m_positionals.first().trimmed().isEmpty())
            return fail(CliText::tr("missing OPERATION (an action or a slot; 'tovi-cli list' shows them)"));
        if (m_positionals.size() > 1)
            return fail(CliText::tr("one OPERATION only, got '%1'").arg(m_positionals.join(QLatin1Char(' '))));
        m_invocation.text = m_positionals.first();
        // Refused here, so that CatalogueCommand only gets names that the catalogue finds and can
        // finish with 0.
        if (OperationCatalogue::find(m_invocation.text).isEmpty())
            return fail(CliText::tr("unknown operation '%1': no channel takes it as an operation of its own ('tovi-cli list' shows "
                                    "them; 'tovi-cli call %1' still sends it as an action)")
                            .arg(m_invocation.text));
        return true;
    // run() has returned for both before it comes here; they are listed so that the switch names
    // each command.
    case Command::Help:
    case Command::None:
        break;
    }
    return fail(CliText::tr("no command given"));
}

// Ends the help of each command. It has to be kept in step with isCommonValueOption() and the
// flags that isFlag() grants to all commands.
QString commonOptions()
{
    return CliText::tr("  --json               print every result as it arrives as one JSON line:\n"
                       "                       {\"taskId\": ..., \"state\": N, \"resultMap\": {...}}\n"
                       "  --timeout SECONDS    give up (exit 3) when the final result has not come by then\n"
                       "                       (default 60)\n"
                       "  --app NAME           act as the host application NAME (default tovi-cli): the\n"
                       "                       component of requests and the entry configuration follow it\n"
                       "  --endpoint-dir DIR   look for the server's endpoint in DIR for this run, as\n"
                       "                       XDG_RUNTIME_DIR does; a server started on demand listens there\n"
                       "  -v, --verbose        show each request as it leaves (action, arguments, task) and\n"
                       "                       each result as it arrives, with its time, on standard error\n"
                       "  -vv                  as -v, and the library's log lines (every category) too\n"
                       "  -h, --help           show this help\n");
}

// Starts with an empty line of its own, so it can follow the options directly. It is added to the
// general help and to that of call, chat, history and instruction, the commands that send
// requests.
QString exitCodes()
{
    return CliText::tr("\nExit codes:\n"
                       "  0  the final result has no error_code\n"
                       "  1  the service answered with an error (its localised message goes to standard error)\n"
                       "  2  usage error: nothing was sent\n"
                       "  3  --timeout passed before the final result\n"
                       "  4  the server could not be reached (FailedOnIpcUnconnected): nothing was sent\n"
                       "  5  the connection broke before the final result (FailedOnIpcDisconnected): the\n"
                       "     server may have acted on the request\n");
}

// Left out of chat's help, because the question is not read through CliValueReader.
QString valuesFromFiles()
{
    return CliText::tr("A VALUE \"@FILE\" is the content of FILE, \"@-\" standard input (taken exactly, a final\n"
                       "newline included); write a VALUE that starts with \"@\" as \"@@...\".\n");
}

} // namespace

namespace CliCommandLine {

// Uses a new Parser each time, so nothing carries over from one call to the next.
CliParseResult parse(const QStringList &arguments)
{
    return Parser(arguments).run();
}

// Joins the text of a command with the shared blocks. Those stand outside the command's own tr()
// call, so they are translated once, and a change to a common option is made in one place.
QString helpText(Command command)
{
    switch (command) {
    case Command::None:
    // 'help help' therefore shows the general text.
    case Command::Help:
        return CliText::tr("Usage: tovi-cli COMMAND [ARGUMENTS] [OPTIONS]\n"
                           "\n"
                           "A host application of the toviclient library: sends requests to the assistant server\n"
                           "that listens on the local endpoint (and starts the reference server when none does).\n"
                           "\n"
                           "Commands:\n"
                           "  call ACTION [KEY=VALUE ...] [--ext JSON]\n"
                           "                                      one request through the request channel\n"
                           "  chat [--v5] TEXT                    ask a question in a new chat session\n"
                           "  history create|get|delete [KEY=VALUE ...]\n"
                           "                                      the message-history channel\n"
                           "  instruction OPERATION [KEY=VALUE ...]\n"
                           "                                      the instruction-centre channel\n"
                           "  config common|entry|scene [KEY=VALUE ...]\n"
                           "                                      the assistant's remote configuration\n"
                           "  error-message CODE [--kind N]       the localised message of an error code\n"
                           "  list                                the channels and what each serves\n"
                           "  describe OPERATION                  which channel takes it, what the server reads\n"
                           "  trace [--follow] [--json] FILE      read a call trace of the library\n"
                           "  help [COMMAND]                      this help, or the help of COMMAND\n"
                           "\n"
                           "Options of every command:\n") +
            commonOptions() + CliText::tr("  --version            show the version\n") + QLatin1Char('\n') + valuesFromFiles() +
            exitCodes() +
            CliText::tr("\nEnvironment:\n"
                        "  XDG_RUNTIME_DIR        folder of the server's socket _TOVI_SERVER_IPC_ (else a private\n"
                        "                         folder tovi-<uid> in the temporary folder)\n"
                        "  TOVI_ASSISTANT_SERVER  program started when no server listens (default:\n"
                        "                         tovi-reference-server beside tovi-cli)\n"
                        "  TOVI_TRACE_FILE        the library appends a call trace to this file\n"
                        "                         (see 'tovi-cli help trace')\n"
                        "  QT_LOGGING_RULES       pick the library's log lines by category, e.g.\n"
                        "                         \"tovisdk.info=true;lumolite.warning=true\"\n") +
            CliText::tr("\nRun 'tovi-cli help COMMAND' for the arguments of one command.\n");
    // The command's own options come first and the common ones follow under the same heading, so
    // the text before commonOptions() has to end with a line break.
    case Command::Call:
        return CliText::tr("Usage: tovi-cli call ACTION [KEY=VALUE ...] [--ext JSON] [--json] [--timeout SECONDS]\n"
                           "\n"
                           "Sends one request through the request channel and prints its results as they arrive:\n"
                           "the \"text\" member of each result's \"data\" as one growing text, and \"data\" that has no\n"
                           "\"text\" as it came, one per line. The KEY=VALUE pairs are the argument map (values are\n"
                           "text, as they travel); --ext gives the \"ext\" object (members component, use_http,\n"
                           "api_path, api_method, enable_v5).\n"
                           "\n"
                           "Examples: tovi-cli call ping question=hi\n"
                           "          tovi-cli call ping data='{\"page\":1}' --ext '{\"component\":\"writer\"}' --json\n"
                           "          tovi-cli call ping question=@question.txt\n"
                           "\n"
                           "Options:\n"
                           "  --ext JSON           the \"ext\" object of the request (or @FILE)\n") +
            commonOptions() + QLatin1Char('\n') + valuesFromFiles() + exitCodes();
    case Command::Chat:
        return CliText::tr("Usage: tovi-cli chat [--v5] [--json] [--timeout SECONDS] TEXT\n"
                           "\n"
                           "Opens a chat session through the session channel, asks TEXT, shows the answer as it\n"
                           "streams in and closes the session again. Several words are joined with spaces.\n"
                           "\n"
                           "Options:\n"
                           "  --v5                 use the v5 session protocol (HTTP API paths)\n") +
            commonOptions() + exitCodes();
    case Command::History:
        return CliText::tr("Usage: tovi-cli history create|get|delete [KEY=VALUE ...] [--ext JSON] [--json] [--timeout SECONDS]\n"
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
                           "  --ext JSON           the \"ext\" object of the request (or @FILE)\n") +
            commonOptions() + QLatin1Char('\n') + valuesFromFiles() + exitCodes();
    case Command::Instruction: {
        QString operations;
        for (const OperationCatalogue::Operation &operation : OperationCatalogue::operations()) {
            // The list comes from the catalogue, so a new slot appears without a change here. The
            // width of -16 pads the short name on the right to line up the second column: "list"
            // gets 12 blanks, and a name longer than 16 is not cut.
            if (operation.channel == OperationCatalogue::Channel::InstructionCentre)
                operations += QStringLiteral("  %1 %2\n").arg(OperationCatalogue::shortName(operation), -16).arg(operation.name);
        }
        return CliText::tr("Usage: tovi-cli instruction OPERATION [KEY=VALUE ...] [--ext JSON] [--json] [--timeout SECONDS]\n"
                           "\n"
                           "One request through the instruction-centre channel. OPERATION is a slot name of the\n"
                           "channel or its short name:\n") +
            operations +
            CliText::tr("The KEY=VALUE pairs are the parameter map.\n"
                        "\n"
                        "Example: tovi-cli instruction list data='{\"page\":1}'\n"
                        "\n"
                        "Options:\n"
                        "  --ext JSON           the \"ext\" object of the request (or @FILE)\n") +
            commonOptions() + QLatin1Char('\n') + valuesFromFiles() + exitCodes();
    }
    case Command::Config:
        return CliText::tr("Usage: tovi-cli config common|entry|scene [KEY=VALUE ...] [--json]\n"
                           "\n"
                           "Prints the assistant's configuration as the request channel reads it, as JSON:\n"
                           "  common   getCommonConfig()\n"
                           "  entry    getCopilotEntryConfig(params)\n"
                           "  scene    getCopilotSceneConfig(params)\n"
                           "The KEY=VALUE pairs are the params (for example component=writer). The configuration\n"
                           "comes from the host's remote-configuration component, not from the server: without one\n"
                           "(TOVI_RCSCOMB_FILE) every object is empty.\n"
                           "\n"
                           "Options:\n") +
            commonOptions();
    case Command::ErrorMessage:
        return CliText::tr("Usage: tovi-cli error-message CODE [--kind N] [--json]\n"
                           "\n"
                           "Prints the library's localised message for an error code, in the current locale\n"
                           "(LANGUAGE / LANG), after installing the message catalogue.\n"
                           "\n"
                           "Options:\n"
                           "  --kind N             which \"cannot analyse\" text: 1 a document, 2 a data set,\n"
                           "                       anything else a question (default 0)\n") +
            commonOptions();
    case Command::List:
        return CliText::tr("Usage: tovi-cli list\n"
                           "\n"
                           "Lists the library's channels and what each serves: the request actions the reference\n"
                           "server knows, the session actions, the message-history and instruction-centre slots.\n"
                           "Nothing is sent.\n"
                           "\n"
                           "Options:\n") +
            commonOptions();
    case Command::Describe:
        return CliText::tr("Usage: tovi-cli describe OPERATION\n"
                           "\n"
                           "Says which channel takes OPERATION (an action such as send_completion_msg, or a slot\n"
                           "such as getSessMsgHistory), the tovi-cli command that sends it, and which arguments\n"
                           "the reference server reads. Nothing is sent.\n"
                           "\n"
                           "Example: tovi-cli describe instruction_list\n"
                           "\n"
                           "Options:\n") +
            commonOptions();
    }
    // Reached only for a value outside the cases above; with no default case, a compiler can warn
    // when a new command has no help.
    return QString();
}

} // namespace CliCommandLine
