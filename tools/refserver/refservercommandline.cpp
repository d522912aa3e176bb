// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "refservercommandline.h"

#include <cmath>

namespace refserver {

namespace {

// Turns the program's arguments into a ParseResult: an invocation to run, a text to print before
// exiting, or a usage error. Parser::run() walks the arguments once, pairs options with their
// values and hands each to readOption(), which fills m_invocation. The first failure leaves its
// message in m_error and ends the walk; the checks on combinations of options follow only when
// there is none. Options about where answers come from are delegated to AnswerSources, which also
// supplies its own part of the help text.
const char usage[] = R"(Usage: tovi-reference-server [--name NAME] [--set KEY=VALUE ...] [--idle-exit SECONDS]
                             [--scenario FILE] [--journal FILE] [--model-url URL ...]
       tovi-reference-server [--name NAME] --record FILE --upstream NAME
       tovi-reference-server [--name NAME] --replay FILE [--speed X] [--replay-match JSON]
       tovi-reference-server [--name NAME] --stop | --status

A small, deterministic assistant server speaking the toviclient protocol (Thrift compact
protocol, one 4-byte big-endian length frame per message) on a local socket. It answers every
copilotIpcCall and streams results back as newChatMsg calls on the same connection.

The endpoint is NAME (default _TOVI_SERVER_IPC_) in $XDG_RUNTIME_DIR when that names a
directory, else in the private folder tovi-<uid> of the temporary directory (created with mode
0700; refused when it is a symlink, another user's or open to others); a NAME holding a '/' is
used as the socket path. The server never takes over an endpoint another live server answers
on (it says so and exits with status 1); a socket nobody answers on is stale and replaced;
anything else at the path (a file, a symlink, a folder) is left untouched and refused (status
1). It accepts clients of its own user only. While it runs, its pid file SOCKET.pid lies beside
the socket; it removes both when it ends (on SIGTERM, SIGINT or SIGHUP too).

Options:
  --name NAME        endpoint name or socket path
  --set KEY=VALUE    server-wide setting (repeatable); the scenario settings below are the
                     defaults of every request, which may override them with "ref_KEY";
                     a KEY that no part of the server reads is refused
  --idle-exit SECONDS
                     end once no client has been connected for SECONDS (the host's
                     cloud-service proxy passes it when it starts this server on demand;
                     not with --record)
  --exit-with-parent end when the process that started the server ends (for test fixtures)
  --record FILE      be a transparent proxy instead: forward every frame, unchanged, to the
                     server listening on the endpoint given by --upstream and back, and
                     write every call, reply and push, content included, with its time, to
                     FILE (JSON lines)
  --upstream NAME    the endpoint name or socket path of the server --record forwards to
  --replay FILE      answer every call from a recording: by the recorded exchange with the
                     same action and arguments (task and session identifiers and points in
                     time aside), at the recorded pace, with the live task and session
                     identifiers; a connection the recorded server closed is closed as
                     well; a call without a match gets the service error 404
  --speed X          replay X times as fast as recorded (default 1)
  --stop             stop the server of this endpoint (--name) and wait until it has ended;
                     only a tovi-reference-server of this user that its pid file names is
                     signalled (status 0 when it stopped one or none ran, 1 when the one
                     that answers is left alone or did not end)
  --status           say whether a server runs on this endpoint, its pid and since when
                     (status 0 one runs, 1 none, but a pid file is left, 3 none runs)
  --version          the version
  --help             this text

Plain mode (no scenario): every action gets one final result whose "data" is
{"action": ACTION, "text": ANSWER}; ANSWER is the assistant's deterministic reply to the
request's "question", "text", "prompt", "content" or "query" argument. Other handlers
(sessions, message history, instruction centre) answer their own actions first.

Scenarios (argument "ref_scenario" of a request, or --set scenario=NAME for every request) shape
the answers of the actions that no other handler takes: "call" requests of any action but the
chat session, message history and instruction centre actions below, which keep their own
answers whatever the scenario. An unknown NAME for --set is refused at start.
  result             the plain answer above (default)
  stream             the answer in ref_count pieces (default: as many as it has), the reply
                     first, then newChatMsg pushes every ref_interval_ms; the last is final;
                     "data" is {"index": N, "text": PIECE}
  many               ref_count results (default 1000) of about ref_chunk_bytes (300) each,
                     pushed as fast as the client takes them (benchmarks, soak runs)
  echo               one final result whose "data" is {"action": ACTION, "args": ARGMAP},
                     the request exactly as the server received it
  service_code       a service envelope {"code": ref_code (50016), "msg": ref_message}
  msg_failed         {"code": 0, "msg_fail_reason": ref_message, "data": {"msg_failed": true}}
  state              a reply with state ref_state (default 3) and an empty map
  exception          a Thrift exception reply (TApplicationException, text ref_message)
  missing_field      a reply whose result lacks its required "resultMap", then ref_count
                     (default 2) pushes, the last final
  undecodable        a whole reply frame whose result is cut short, so that it cannot be read
  drop               a reply and ref_count (2) pushes, none final, then the connection closes
  write_close        a reply and ref_count (2) pushes, the last final, all written at once,
                     then the connection closes
  garbage            a reply (not final), then a frame that holds no Thrift message
  oversized          a reply (not final), then a frame header claiming about 2 GB
  push_without_task  a reply (not final), a final push without "taskId", then a final push
  undeclared_method  calls ref_method (default refUndeclaredMethod), which the service does
                     not declare, on the client, and replies with what the client answered:
                     "data" {"probe_type": "exception", "probe_message": TEXT}
Every scenario: ref_delay_ms holds the reply back; ref_interval_ms spaces the steps after it.
A request carrying ref_tag (any scenario, any handler) gets into the "data" object of each of
its results "ref_tag" (its value) and "ref_task" (the taskId it was received with).
The server answers the calls of one connection in the order they came.

Chat sessions ("get_chat_session", "send_completion_msg", "close_session" and the v5 paths):
  session_lifetime          classic seconds (3600) / v5 milliseconds (600000); <= 0 never expires
  session_create_error      fail every creation with this error code
  session_create_error_from fail the N-th and later creations
  session_expired           comma list of session ids (or "*") answered "50101"
  session_chunks            pushes after a chat reply (default one per piece of the answer)
  session_push_delay_ms     spacing of those pushes (1)
  session_answer            every chat answer is this text ("%1": the question), e.g. Markdown
Message history ("createMsgHistory" and friends):
  history_create_failures   the first N creations of every session fail ("500")
Each of these is a --set KEY=VALUE default that a request may override with "ref_KEY".
)";

// One parse of one argument list. Neither m_invocation nor m_error is reset by run(), so a parser
// serves a single call; parseCommandLine() makes a new one each time.
class Parser
{
public:
    Parser(const QStringList &arguments, const QStringList &knownSettings)
        : m_arguments(arguments)
        , m_knownSettings(knownSettings)
    {
    }

    ParseResult run();

private:
    /// Reads one option; false (with m_error set) on a usage error.
    bool readOption(const QString &name, const QString &value);
    // Reports through m_error alone, like checkLifecycle(): neither returns a value, so run() has
    // to look at m_error after each.
    void checkMode();
    bool readLifecycleOption(const QString &name);
    void checkLifecycle();
    bool checkSettingValue(const QString &key, const QString &value);
    // Returns false in every case, so that a reader can record the message and give up in one
    // return statement. The message must not be empty, since run() takes an empty m_error for
    // success.
    bool fail(const QString &message)
    {
        m_error = message;
        return false;
    }

    // Tells run() whether to take the next argument as a value, before readOption() sees the name.
    // An option that reads a value there must be listed here too: without "--speed" in the list,
    // "--speed 2" would reach readOption() with an empty value and be refused.
    static bool takesValue(const QString &name)
    {
        for (const char *option : {"--name", "--set", "--idle-exit", "--record", "--upstream", "--replay", "--speed"}) {
            if (name == QLatin1String(option))
                return true;
        }
        return AnswerSources::takesValue(name);
    }

    const QStringList m_arguments;
    // The keys --set accepts, as the caller gave them; the allowed values of a key come from the
    // registry through settingValues() instead.
    const QStringList m_knownSettings;
    // Filled option by option, and copied to the result only when all checks have passed.
    Invocation m_invocation;
    // Remembers that --speed was given at all, which the number cannot tell: an explicit "--speed
    // 1" asks for the documented default, yet is still out of place without --replay.
    bool m_hasSpeed = false;
    QString m_error;
};

// --record and --replay make another kind of server; their options go together.
void Parser::checkMode()
{
    // Whether a mode was chosen is read from its file name being non-empty; readOption() refuses
    // empty names for these options, so "--record=" cannot pass for an option not given.
    const bool recording = !m_invocation.record.isEmpty();
    const bool replaying = !m_invocation.replay.isEmpty();
    // One chain, so that the first broken rule gives the message. The tests from here on build on
    // the earlier ones: once both modes together are refused, the later branches deal with at most
    // one of them.
    if (!recording && !replaying && !m_invocation.upstream.isEmpty())
        fail(QStringLiteral("give either --record FILE --upstream NAME or --replay FILE"));
    else if (!recording && !replaying && m_hasSpeed)
        fail(QStringLiteral("--speed belongs to --replay FILE"));
    else if (recording && replaying)
        fail(QStringLiteral("give either --record FILE --upstream NAME or --replay FILE"));
    else if (recording && (m_invocation.upstream.isEmpty() || m_hasSpeed))
        fail(QStringLiteral("--record wants --upstream NAME (and takes no --speed)"));
    else if (replaying && !m_invocation.upstream.isEmpty())
        fail(QStringLiteral("--replay takes no --upstream"));
    // The proxy lives as long as the server behind it; it does not count its own clients.
    else if (recording && m_invocation.idleExitMs > 0)
        fail(QStringLiteral("--record takes no --idle-exit"));
    else if (!m_invocation.sources.check(recording, replaying).isEmpty())
        fail(m_invocation.sources.check(recording, replaying));
}

bool Parser::checkSettingValue(const QString &key, const QString &value)
{
    // An empty list means that the key takes any value, so only keys with registered values are
    // restricted.
    const QStringList values = settingValues(key);
    if (values.isEmpty() || values.contains(value))
        return true;
    // The three texts go into one arg() call, which replaces all markers in a single pass: a "%3"
    // typed inside the value stays as it is, and both "%1" get the key.
    return fail(QStringLiteral("unknown %1 '%2' for --set %1 (known: %3)").arg(key, value, values.join(QStringLiteral(", "))));
}

bool Parser::readLifecycleOption(const QString &name)
{
    // The caller passes just the two names, so whatever is not "--stop" is "--status".
    const Invocation::Lifecycle lifecycle = name == QLatin1String("--stop") ? Invocation::Lifecycle::Stop : Invocation::Lifecycle::Status;
    // Repeating the same option is accepted; "--stop --status" is refused in either order, because
    // the first one has already moved the lifecycle away from Serve.
    if (m_invocation.lifecycle != Invocation::Lifecycle::Serve && m_invocation.lifecycle != lifecycle)
        return fail(QStringLiteral("give either --stop or --status"));
    m_invocation.lifecycle = lifecycle;
    return true;
}

// --stop and --status act on the server of an endpoint: they take --name only.
void Parser::checkLifecycle()
{
    if (m_invocation.lifecycle == Invocation::Lifecycle::Serve)
        return;
    // A default-constructed invocation supplies the values to compare with, so the defaults need
    // not be repeated here. An option given with its default value therefore looks like one not
    // given.
    const Invocation plain;
    // The name is left out of the comparison on purpose, being the one option allowed. checkMode()
    // has run before: "--stop --speed 2" is already refused there as a --speed without --replay,
    // while "--stop --exit-with-parent" gets as far as this test.
    if (!m_invocation.options.isEmpty() || !m_invocation.record.isEmpty() || !m_invocation.upstream.isEmpty() ||
        !m_invocation.replay.isEmpty() || m_hasSpeed || m_invocation.idleExitMs != plain.idleExitMs ||
        m_invocation.exitWithParent != plain.exitWithParent || !m_invocation.sources.isEmpty())
        fail(QStringLiteral("%1 takes no other option than --name")
                 .arg(m_invocation.lifecycle == Invocation::Lifecycle::Stop ? QStringLiteral("--stop") : QStringLiteral("--status")));
}

ParseResult Parser::run()
{
    // The list must not hold the program name: the walk starts at index 0, and a first entry such
    // as a path would be refused as an unexpected argument.
    ParseResult result;
    for (int i = 0; i < m_arguments.size(); ++i) {
        const QString &argument = m_arguments.at(i);
        // Acts as soon as it is reached, without the checks on combinations: "--record f --help"
        // prints the help although --upstream is absent. An error further left wins, since it ends
        // the loop first.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            result.outcome = ParseResult::Outcome::PrintAndExit;
            result.text = usageText();
            return result;
        }
        if (argument == QLatin1String("--version")) {
            result.outcome = ParseResult::Outcome::PrintAndExit;
            // The version macro must expand to a string literal, because it is joined with its
            // neighbours at compile time.
            result.text = QStringLiteral("tovi-reference-server " TOVI_REFSERVER_VERSION "\n");
            return result;
        }
        QString name = argument;
        QString value;
        // The first equals sign separates name and value, so "--set=scenario=echo" gives the name
        // "--set" and the value "scenario=echo".
        const int equals = argument.indexOf(QLatin1Char('='));
        // Above 2 means that at least one character stands between the dashes and the sign. "--=x"
        // is thus kept whole and later refused as an unknown option, and "a=b" without dashes as
        // an unexpected argument.
        const bool hasInlineValue = argument.startsWith(QLatin1String("--")) && equals > 2;
        if (hasInlineValue) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
        }
        if (takesValue(name) && !hasInlineValue) {
            if (i + 1 >= m_arguments.size()) {
                m_error = QStringLiteral("option '%1' needs a value").arg(name);
                break;
            }
            // Takes the next argument whatever it looks like and steps over it: "--name --help"
            // names the endpoint "--help" and prints no help.
            value = m_arguments.at(++i);
        } else if (!takesValue(name) && hasInlineValue) {
            m_error = QStringLiteral("option '%1' takes no value").arg(name);
            break;
        }
        if (!readOption(name, value))
            break;
    }
    // The mode is checked before the lifecycle, and each check is skipped once there is an error,
    // so that the first message is the one reported.
    if (m_error.isEmpty())
        checkMode();
    if (m_error.isEmpty())
        checkLifecycle();
    if (!m_error.isEmpty()) {
        result.outcome = ParseResult::Outcome::UsageError;
        // The invocation in the result stays at its defaults on this path; what was read up to the
        // error is not handed out.
        result.text = QStringLiteral("tovi-reference-server: %1 (see --help)\n").arg(m_error);
        return result;
    }
    result.outcome = ParseResult::Outcome::Run;
    result.invocation = m_invocation;
    return result;
}

// Stores one option whose value run() has already separated; a flag comes with an empty value.
// Each branch returns, so reaching the end means that neither this function nor the answer sources
// know the name.
bool Parser::readOption(const QString &name, const QString &value)
{
    if (name == QLatin1String("--name")) {
        if (value.isEmpty())
            return fail(QStringLiteral("--name needs an endpoint name or a socket path"));
        m_invocation.name = value;
        return true;
    }
    if (name == QLatin1String("--set")) {
        const int equals = value.indexOf(QLatin1Char('='));
        // Refuses both a missing sign (-1) and an empty key (0, as in "=echo"). An empty value, as
        // in "KEY=", passes here and is left to checkSettingValue().
        if (equals <= 0)
            return fail(QStringLiteral("--set wants KEY=VALUE, not '%1'").arg(value));
        const QString key = value.left(equals);
        // Checked before the value, because an unregistered key also has no list of allowed values
        // and would otherwise pass as one that takes anything.
        if (!m_knownSettings.contains(key))
            return fail(QStringLiteral("unknown setting '%1' for --set").arg(key));
        if (!checkSettingValue(key, value.mid(equals + 1)))
            return false;
        m_invocation.options.insert(key, value.mid(equals + 1));
        return true;
    }
    if (name == QLatin1String("--idle-exit")) {
        bool ok = false;
        const double seconds = value.toDouble(&ok);
        // A year at most keeps the millisecond count in range.
        if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 365 * 86400.0)
            return fail(QStringLiteral("--idle-exit needs a number of seconds above 0, not '%1'").arg(value));
        m_invocation.idleExitMs = qMax(1, int(std::lround(seconds * 1000)));
        return true;
    }
    if (name == QLatin1String("--record") || name == QLatin1String("--upstream") || name == QLatin1String("--replay")) {
        if (value.isEmpty())
            return fail(QStringLiteral("option '%1' needs a value").arg(name));
        (name == QLatin1String("--record")         ? m_invocation.record
             : name == QLatin1String("--upstream") ? m_invocation.upstream
                                                   : m_invocation.replay) = value;
        return true;
    }
    if (name == QLatin1String("--speed")) {
        bool ok = false;
        m_invocation.speed = value.toDouble(&ok);
        // Set before the number is tested, which does no harm: a refused number ends the parse
        // anyway.
        m_hasSpeed = true;
        if (!ok || !std::isfinite(m_invocation.speed) || !(m_invocation.speed > 0))
            return fail(QStringLiteral("--speed wants a number above 0"));
        return true;
    }
    QString sourceError;
    // A true return means that the name was one of the source options and has been dealt with,
    // well or not; sourceError tells which. On false the search goes on below, so a name the
    // sources claim never reaches the later branches.
    if (m_invocation.sources.read(name, value, &sourceError))
        return sourceError.isEmpty() || fail(sourceError);
    if (name == QLatin1String("--exit-with-parent")) {
        m_invocation.exitWithParent = true;
        return true;
    }
    if (name == QLatin1String("--stop") || name == QLatin1String("--status"))
        return readLifecycleOption(name);
    // Only the wording depends on the dash: "-x" is reported as an unknown option, "x" as an
    // unexpected argument.
    return fail(name.startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option '%1'").arg(name)
                                                  : QStringLiteral("unexpected argument '%1'").arg(name));
}

} // namespace

ParseResult parseCommandLine(const QStringList &arguments, const QStringList &knownSettings)
{
    return Parser(arguments, knownSettings).run();
}

QString usageText()
{
    // The text is returned as it stands, without arg(), so the "%1" in the description of
    // session_answer is printed literally. The raw literal ends at the first closing parenthesis
    // directly followed by a double quote, so the help text must not contain that pair.
    return QString::fromUtf8(usage) + AnswerSources::usage();
}

} // namespace refserver
