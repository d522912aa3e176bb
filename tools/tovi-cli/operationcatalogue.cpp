// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "operationcatalogue.h"
#include "clitext.h"
#include "tovisessionactions.h"

namespace OperationCatalogue {

namespace {

// Builds the texts that tell which channel takes which operation and which arguments the reference
// server reads for it. Two static tables tie a short command word to a slot and a request action;
// operations() flattens them, with the server-handled and session action lists, into one ordered
// list. The lookups walk that list: find() matches a slot or action name, slotForShortName() goes
// from command word to slot, and shortName() goes back to the table row. listText() prints the
// list by channel, while describeText() prints what find() returns and ends with serverReads(). No
// state is kept between calls.
struct SlotRow {
    const char *shortName;
    const char *slot;
    const char *action;
};

// Each row feeds two operations: its action on the request channel and its slot on the
// message-history channel. A new row therefore shows up in both sections of the list, but
// serverReads() needs its own branch for the action.
const SlotRow historySlots[] = {
    {"create", "createMsgHistory", "create_msg_history"},
    {"get", "getSessMsgHistory", "get_sess_msg_history"},
    {"delete", "deleteMsgHistory", "delete_msg_history"},
};

// The row order is the order of the printed list. Short names must stay unique within a table,
// because slotForShortName() returns the first match.
const SlotRow instructionSlots[] = {
    {"create", "instructionCreate", "instruction_create"},
    {"edit", "instructionEdit", "instruction_edit"},
    {"delete", "instructionDelete", "instruction_delete"},
    {"details", "instructionDetails", "instruction_details"},
    {"manager-update", "instructionManagerUpdate", "instruction_manager_update"},
    {"manager-list", "instructionManagerList", "instruction_manager_list"},
    {"composition", "instructionComposition", "instruction_composition"},
    {"list", "instructionList", "instruction_list"},
    {"operation", "instructionOperation", "instruction_operation"},
    {"category", "instructionCategory", "instruction_category"},
    {"apply", "instructionApply", "instruction_apply"},
};

// The actions the reference server answers with a handler of their own; every other action gets
// its plain answer.
const char *const serverHandledSessionActions[] = {"get_chat_session", "send_completion_msg", "close_session"};

QString latin(const char *text)
{
    return QString::fromLatin1(text);
}

QString plainAnswerReads()
{
    return CliText::tr("the question in \"question\", \"text\", \"prompt\", \"content\" or \"query\"; \"ref_scenario\" picks a "
                       "misbehaviour, tuned by \"ref_count\", \"ref_interval_ms\", \"ref_delay_ms\", \"ref_code\", \"ref_state\", "
                       "\"ref_message\", \"ref_method\", \"ref_chunk_bytes\" (see tovi-reference-server --help)");
}

QString sessionReads()
{
    return CliText::tr("the session in \"chat_sess_id\" or \"session_id\" (an argument, or a member of \"data\"; also "
                       "\"data\".\"session_info\".\"session_id\")");
}

// A paragraph broken into lines of at most 80 columns at spaces; lines after the first are
// indented by `indent` spaces.
QString wrapped(const QString &paragraph, int indent)
{
    // The leading spaces are counted and put back by hand, since the split below drops empty parts
    // and would lose them. Runs of spaces between words collapse to one for the same reason.
    int lead = 0;
    while (lead < paragraph.size() && paragraph.at(lead) == QLatin1Char(' '))
        ++lead;
    QString out;
    QString line(lead, QLatin1Char(' '));
    bool lineHasWord = false;
    for (const QString &word : paragraph.mid(lead).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word: a line of 75 characters still takes a word of 4 (75
        // + 1 + 4 = 80), but a word of 5 starts a new line. Without the lineHasWord test, a word
        // too long for any line would leave a line of bare indentation before it.
        if (lineHasWord && line.size() + 1 + word.size() > 80) {
            out += line + QLatin1Char('\n');
            line = QString(indent, QLatin1Char(' '));
            lineHasWord = false;
        }
        if (lineHasWord)
            line += QLatin1Char(' ');
        line += word;
        lineHasWord = true;
    }
    // The last line is never flushed by the loop, so it is added here; the result ends with a
    // newline even for an empty paragraph.
    return out + line + QLatin1Char('\n');
}

// True for the channels whose operations have a slot name different from their action. On the
// other two, name and action are the same text, which is what listText() and describeText() branch
// on.
bool isSlotOf(Channel channel)
{
    return channel == Channel::MessageHistory || channel == Channel::InstructionCentre;
}

// Finds the table row by slot name, within the table of the operation's own channel. The pointer
// refers to a static table and stays valid; it is null for request and session operations, so
// callers must test it.
const SlotRow *slotRow(const Operation &operation)
{
    const auto pick = [&operation](const SlotRow *begin, const SlotRow *end) -> const SlotRow * {
        for (const SlotRow *row = begin; row != end; ++row) {
            if (operation.name == QLatin1String(row->slot))
                return row;
        }
        return nullptr;
    };
    if (operation.channel == Channel::MessageHistory)
        return pick(std::begin(historySlots), std::end(historySlots));
    if (operation.channel == Channel::InstructionCentre)
        return pick(std::begin(instructionSlots), std::end(instructionSlots));
    return nullptr;
}

} // namespace

// Builds the list anew on each call, so a caller that needs it repeatedly should keep the result,
// as listText() does. The same action can appear more than once, under different channels.
QList<Operation> operations()
{
    QList<Operation> out;
    const auto add = [&out](Channel channel, const char *name, const char *action) { out.append({channel, latin(name), latin(action)}); };
    // The request channel gets just the actions that have a server handler of their own: these 3,
    // then 3 from the history table and 11 from the instruction table, 17 in all.
    for (const char *action : serverHandledSessionActions)
        add(Channel::Request, action, action);
    for (const SlotRow &row : historySlots)
        add(Channel::Request, row.action, row.action);
    for (const SlotRow &row : instructionSlots)
        add(Channel::Request, row.action, row.action);
    for (const char *action : tovi::sessionActions)
        add(Channel::Session, action, action);
    // Here the slot becomes the name and the action is kept beside it; the request entries above
    // use the action for both.
    for (const SlotRow &row : historySlots)
        add(Channel::MessageHistory, row.slot, row.action);
    for (const SlotRow &row : instructionSlots)
        add(Channel::InstructionCentre, row.slot, row.action);
    return out;
}

// Works only for an operation whose name is the slot. The request-channel entry for
// "get_sess_msg_history" gives an empty string, the message-history entry for "getSessMsgHistory"
// gives "get".
QString shortName(const Operation &operation)
{
    const SlotRow *row = slotRow(operation);
    return row ? latin(row->shortName) : QString();
}

QString slotForShortName(Channel channel, const QString &name)
{
    for (const Operation &operation : operations()) {
        // The channel is compared first because both tables use words such as "create" and
        // "delete". For the instruction centre, "list" and "instructionList" both give
        // "instructionList"; for the message history, "get" is accepted but "getSessMsgHistory" is
        // not.
        if (operation.channel == channel &&
            (name == shortName(operation) || (channel == Channel::InstructionCentre && name == operation.name)))
            return operation.name;
    }
    return QString();
}

QString channelTitle(Channel channel)
{
    // There is no default label, so a compiler that checks switches over enums can report a
    // Channel value added without a title.
    switch (channel) {
    case Channel::Request:
        return CliText::tr("request channel");
    case Channel::Session:
        return CliText::tr("session channel");
    case Channel::MessageHistory:
        return CliText::tr("message-history channel");
    case Channel::InstructionCentre:
        return CliText::tr("instruction-centre channel");
    }
    return QString();
}

QList<Operation> find(const QString &name)
{
    QList<Operation> found;
    for (const Operation &operation : operations()) {
        // One test with "or" adds an operation once even where name and action are equal.
        // "get_sess_msg_history" finds the request entry and also the message-history entry, whose
        // action it is; "getSessMsgHistory" finds only the latter.
        if (operation.name == name || operation.action == name)
            found.append(operation);
    }
    return found;
}

// Expects an action, not a slot name: a slot name matches no branch and would get the plain-answer
// text. describeText() translates slots before it calls this.
QString serverReads(const QString &action)
{
    const QString id = QStringLiteral("\"instruction_id\"");
    const auto is = [&action](const char *name) { return action == QLatin1String(name); };
    if (is("get_chat_session"))
        return CliText::tr("\"ext\" (\"enable_v5\": true for the v5 protocol; \"use_http\" with \"api_path\" "
                           "\"/office/v5/ai/sessions/create\" creates by path), \"ref_session_lifetime\", \"ref_session_create_error\", "
                           "\"ref_session_create_error_from\"");
    if (is("send_completion_msg"))
        return CliText::tr("\"data\".\"content\" (the question), the session in \"data\".\"chat_sess_id\" (v5: "
                           "\"data\".\"session_info\".\"session_id\"), \"ref_session_expired\", \"ref_session_chunks\", "
                           "\"ref_session_push_delay_ms\"");
    if (is("close_session"))
        return CliText::tr("the session in \"data\".\"chat_sess_id\" (v5: \"ext\".\"api_path\" "
                           "\"/office/v5/ai/sessions/ID/close\")");
    if (is("create_msg_history"))
        return sessionReads() + CliText::tr("; \"data\", the message (a JSON object, stored as it is); \"ref_history_create_failures\"");
    if (is("get_sess_msg_history"))
        return sessionReads();
    if (is("delete_msg_history"))
        return sessionReads() + CliText::tr("; \"msg_id\" (without it, every message of the session)");
    // The instruction centre reads each parameter from "data" or, failing that, from the argument
    // of the same name.
    const QString fromData = CliText::tr(" (each from \"data\" or as an argument)");
    // The branches from here on append fromData, except for the two actions that read nothing.
    if (is("instruction_create"))
        return CliText::tr("\"base_info\" {\"name\" (required), \"desc\", \"category_key\"} or \"name\", \"desc\", \"category_key\"; "
                           "\"composition_info\"") +
            fromData;
    if (is("instruction_edit"))
        return id + CliText::tr(", \"base_info\" members or \"name\", \"desc\", \"category_key\"; \"composition_info\"") + fromData;
    if (is("instruction_delete") || is("instruction_details") || is("instruction_composition"))
        return id + fromData;
    if (is("instruction_manager_update"))
        return id + CliText::tr(", \"type\" (collect), \"status\" (show or hide), \"index\"") + fromData;
    if (is("instruction_list"))
        return CliText::tr("\"category_key\", \"page\" (from 1), \"page_size\" (default 20)") + fromData;
    if (is("instruction_operation"))
        return id + CliText::tr(", \"operation\" (collect, uncollect or use)") + fromData;
    if (is("instruction_apply"))
        return id + CliText::tr(", \"inputs\" (a list of texts)") + fromData;
    if (is("instruction_manager_list") || is("instruction_category"))
        return CliText::tr("nothing");
    // Reached by any action without a branch above, including names no channel lists, so the
    // result is never empty for an unknown action.
    return plainAnswerReads();
}

QString listText()
{
    QString text = CliText::tr("The library's channels and what each serves; 'tovi-cli describe OPERATION' says which\n"
                               "channel takes an operation and which arguments the reference server reads.\n");
    // Fetched once and shared by the four sections, as operations() would otherwise build the list
    // for each of them.
    const QList<Operation> all = operations();
    // Appends one channel's section to text: a blank line, the heading, the operations and an
    // optional footer. The order of the calls below is the order of the output.
    const auto section = [&text, &all](Channel channel, const QString &heading, const QString &footer) {
        text += QLatin1Char('\n') + heading + QLatin1Char('\n');
        QString names;
        for (const Operation &operation : all) {
            if (operation.channel != channel)
                continue;
            if (isSlotOf(channel)) {
                // The negative widths pad on the right to line up the columns. They fit the
                // longest entries with one column to spare: "instructionManagerUpdate" has 24
                // characters of 25, "instruction_manager_update" 26 of 27. A longer table entry
                // needs wider columns here.
                text += QStringLiteral("  %1 %2 tovi-cli %3 %4\n")
                            .arg(operation.name, -25)
                            .arg(operation.action, -27)
                            .arg(channel == Channel::MessageHistory ? QStringLiteral("history") : QStringLiteral("instruction"))
                            .arg(shortName(operation));
                continue;
            }
            // Action names, as many to a line as fit in 80 columns.
            const QString next = names.isEmpty() ? QString(QStringLiteral("    ") + operation.action)
                                                 : QString(names + QStringLiteral(", ") + operation.action);
            // The limit is 78 and not 80 because a line that is broken off still gets a comma,
            // which makes it 79 at most. The action that did not fit starts the next line.
            if (next.size() > 78) {
                text += names + QStringLiteral(",\n");
                names = QStringLiteral("    ") + operation.action;
            } else {
                names = next;
            }
        }
        // Writes the last, unfinished line of action names. Slot channels never fill names, so
        // nothing is added for them.
        if (!names.isEmpty())
            text += names + QLatin1Char('\n');
        if (!footer.isEmpty())
            text += footer + QLatin1Char('\n');
    };
    section(Channel::Request,
            CliText::tr("%1 (CreateCopilotRequestChannel, method copilotIpcCall): tovi-cli call ACTION\n"
                        "  Sends any action as it is. The reference server has handlers for:")
                .arg(channelTitle(Channel::Request)),
            CliText::tr("  and gives any other action (ping, for one) its plain answer. The channel also reads\n"
                        "  the assistant's configuration: tovi-cli config common|entry|scene."));
    section(Channel::Session,
            CliText::tr("%1 (CreateCopilotSessionChannel, method copilotIpcCall): tovi-cli chat\n"
                        "  The 19 session actions get the session identifier written in and wait while a\n"
                        "  session is being created; get_chat_session creates it, close_session closes it:")
                .arg(channelTitle(Channel::Session)),
            CliText::tr("  Other actions go out unchanged."));
    section(Channel::MessageHistory,
            CliText::tr("%1 (CreateCopilotMsgHistoryChannel): slot, action, command\n"
                        "  (creations the service marks failed are sent again)")
                .arg(channelTitle(Channel::MessageHistory)),
            QString());
    section(Channel::InstructionCentre,
            CliText::tr("%1 (CreateInstructionCenterChannel): slot, action, command").arg(channelTitle(Channel::InstructionCentre)),
            QString());
    return text;
}

QString describeText(const QString &name)
{
    const QList<Operation> found = find(name);
    QString text = name + QLatin1Char('\n');
    // A name nothing was found for is still described as an action, since the request channel
    // passes on any action.
    bool isAction = found.isEmpty();
    QString action = name;
    for (const Operation &operation : found) {
        // A match on a request or session entry means the name is an action, so the request line
        // is shown as well. A slot name such as "instructionList" matches only its slot channel
        // and gets no 'tovi-cli call' line.
        if (operation.name == name && !isSlotOf(operation.channel))
            isAction = true;
        // Turns a slot into its action for the final serverReads() call: "instructionList" becomes
        // "instruction_list". A name that already is the action stays as given.
        if (isSlotOf(operation.channel) && operation.name == name)
            action = operation.action;
    }
    if (found.isEmpty())
        text += wrapped(CliText::tr("  No channel has an operation of this name; the request channel sends it as any other action."), 4);
    // Both values go into a single arg() call, which substitutes in one pass; a "%1" inside the
    // given name is then not taken for a placeholder.
    if (isAction)
        text += wrapped(CliText::tr("  %1: tovi-cli call %2 [KEY=VALUE ...]").arg(channelTitle(Channel::Request), name), 4);
    for (const Operation &operation : found) {
        switch (operation.channel) {
        case Channel::Request:
            // Nothing to add, because the request line was already written before the loop.
            // Writing it there also covers names that have a session entry only or no entry at
            // all.
            break;
        case Channel::Session:
            text += wrapped(CliText::tr("  %1: a session action (the channel writes the session identifier in and holds the "
                                        "request while a session is being created)")
                                    .arg(channelTitle(Channel::Session)) +
                                (name == QLatin1String("get_chat_session") || name == QLatin1String("send_completion_msg") ||
                                         name == QLatin1String("close_session")
                                     ? CliText::tr("; tovi-cli chat sends it")
                                     : QString()),
                            4);
            break;
        case Channel::MessageHistory:
        case Channel::InstructionCentre:
            // The slot and action come from the operation found, not from the name given, so
            // describing "instruction_list" also shows the slot and the short command that lead to
            // it.
            text +=
                wrapped(CliText::tr("  %1: slot %2, action %3; tovi-cli %4 %5")
                            .arg(channelTitle(operation.channel), operation.name, operation.action,
                                 operation.channel == Channel::MessageHistory ? QStringLiteral("history") : QStringLiteral("instruction"),
                                 shortName(operation)),
                        4);
            break;
        }
    }
    text += wrapped(CliText::tr("  The reference server reads: %1").arg(serverReads(action)), 4);
    return text;
}

} // namespace OperationCatalogue
