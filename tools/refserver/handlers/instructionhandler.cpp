// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// The instruction centre of the reference server: saved instructions (prompt templates) kept in
// memory for the life of the server, five fixed categories, and the user's collection.
//
// Parameters are read from the request's "data" JSON object, or else from its arguments of the
// same name. Every answer is a service envelope ({"code", "msg", "data"}); an unknown instruction
// gives code 40004, a missing parameter 40001, an unknown operation 40002.
//
//   instruction_create          base_info {name, desc, category_key} (or name, desc,
//                               category_key), composition_info        -> instruction_id
//   instruction_edit            instruction_id, base_info members, composition_info
//   instruction_delete          instruction_id                        -> deleted
//   instruction_details         instruction_id                        -> list [instruction]
//   instruction_manager_update  instruction_id, type (collect), status (show|hide), index
//   instruction_manager_list                                          -> manager_list
//   instruction_composition     instruction_id                        -> composition_info
//   instruction_list            category_key, page (from 1), page_size -> list, total
//   instruction_operation       instruction_id, operation (collect|uncollect|use)
//   instruction_category                                              -> list of categories
//   instruction_apply           instruction_id, inputs (list of texts) -> prompt, answer

#include "../refserveraction.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QVariantList>

#include <algorithm>

namespace {

using refserver::TextMap;

// Serves the instruction actions from two in-memory maps that share the instruction_id as key: the
// instructions themselves, and the user's entries for them. handle() picks a member function by
// action name, merges the request's parameters into one map, runs the operation under a single
// mutex and sends its Answer as one finished reply. An entry is made only for an instruction that
// exists, and remove() takes both away, so managerList() can look up each entry's instruction
// without a check. find() hands out pointers into the store, which hold only while the lock is
// held.
enum ServiceCode { Ok = 0, MissingParameter = 40001, UnknownOperation = 40002, UnknownInstruction = 40004 };

// What an operation gives back to handle(). Left at its defaults it is a success with empty data;
// code is the service's own result and never the state of the reply, which stays 0.
struct Answer {
    int code = Ok;
    QString msg;
    QVariantMap data;
};

class InstructionHandler : public refserver::ActionHandler
{
public:
    explicit InstructionHandler(const refserver::Options &options) { Q_UNUSED(options) }

    // Returns false, with nothing sent, for an action that is not in the table. The lookup is
    // exact, upper and lower case included.
    bool handle(const refserver::Request &request, refserver::Responder &responder) override
    {
        using Operation = Answer (InstructionHandler::*)(const QVariantMap &);
        // Built on the first call and shared from then on. Every operation needs the same
        // signature to fit in the table, which is why managerList() and category() take a map they
        // ignore. A new operation needs a method and a row here.
        static const QMap<QString, Operation> operations{
            {QStringLiteral("instruction_create"), &InstructionHandler::create},
            {QStringLiteral("instruction_edit"), &InstructionHandler::edit},
            {QStringLiteral("instruction_delete"), &InstructionHandler::remove},
            {QStringLiteral("instruction_details"), &InstructionHandler::details},
            {QStringLiteral("instruction_manager_update"), &InstructionHandler::managerUpdate},
            {QStringLiteral("instruction_manager_list"), &InstructionHandler::managerList},
            {QStringLiteral("instruction_composition"), &InstructionHandler::composition},
            {QStringLiteral("instruction_list"), &InstructionHandler::list},
            {QStringLiteral("instruction_operation"), &InstructionHandler::operation},
            {QStringLiteral("instruction_category"), &InstructionHandler::category},
            {QStringLiteral("instruction_apply"), &InstructionHandler::apply},
        };
        const auto it = operations.constFind(request.action);
        if (it == operations.constEnd())
            return false;

        Answer answer;
        {
            // The lock covers the whole operation, because the operations read and change the maps
            // through pointers and iterators. The Answer holds its own values, so the JSON is
            // built and sent after the lock is released.
            QMutexLocker locker(&m_mutex);
            answer = (this->*it.value())(parameters(request));
        }
        // State 0 is sent for service failures too: a caller learns of an unknown instruction from
        // "code" inside "data". The answer is a single piece, hence "msg_finished" at once.
        responder.reply(0,
                        TextMap{{QStringLiteral("data"),
                                 refserver::jsonText({{QStringLiteral("code"), answer.code},
                                                      {QStringLiteral("msg"), answer.msg},
                                                      {QStringLiteral("data"), answer.data}})},
                                {QStringLiteral("msg_finished"), QStringLiteral("true")}});
        return true;
    }

private:
    // Merges both sources into one map. The arguments go in first and the members of "data" after
    // them, so "data" wins: an argument page "2" with {"page": 3} in "data" gives 3. Values from
    // arguments are text while those from "data" keep their JSON type, so operations convert with
    // toInt() or toString() instead of testing the type.
    static QVariantMap parameters(const refserver::Request &request)
    {
        QVariantMap params;
        for (auto it = request.args.constBegin(); it != request.args.constEnd(); ++it)
            params.insert(it.key(), it.value());
        // Text that is not a JSON object, or no "data" at all, gives an empty map here, and the
        // arguments alone count.
        const QVariantMap data = QJsonDocument::fromJson(request.args.value(QStringLiteral("data")).toUtf8()).object().toVariantMap();
        for (auto it = data.constBegin(); it != data.constEnd(); ++it)
            params.insert(it.key(), it.value());
        return params;
    }

    static Answer failure(int code, const QString &msg) { return Answer{code, msg, QVariantMap()}; }
    static Answer success(const QVariantMap &data) { return Answer{Ok, QString(), data}; }
    static Answer unknownInstruction(const QString &id)
    {
        return failure(UnknownInstruction, QStringLiteral("instruction not found: %1").arg(id));
    }

    /// The stored instruction named by params' "instruction_id", or null.
    QVariantMap *find(const QVariantMap &params)
    {
        // A missing instruction_id reads as an empty string, which matches no key because create()
        // makes numeric ones. The pointer leads into m_instructions itself: inserting through it
        // changes the stored instruction, and it must not be used once that entry is removed.
        const auto it = m_instructions.find(params.value(QStringLiteral("instruction_id")).toString());
        return it == m_instructions.end() ? nullptr : &it.value();
    }

    // A counter in place of the wall clock: each call gives a value one higher than the last, so
    // two changes never share a time stamp and their order can be read from it. The first create()
    // stamps 1687790316, an edit() right after it 1687790317.
    qint64 tick() { return ++m_clock; }

    // Stores a new instruction made of defaults overlaid with what the request gives. Nested
    // objects such as base_info can come only from "data", since an argument is plain text and
    // converts to an empty map.
    Answer create(const QVariantMap &params)
    {
        QVariantMap baseInfo = params.value(QStringLiteral("base_info")).toMap();
        // The flat form only fills gaps: with base_info.name "A" and a top-level name "B", the
        // name is "A". edit() decides the other way round.
        for (const char *key : {"name", "desc", "category_key"}) {
            const QString name = QString::fromLatin1(key);
            if (!baseInfo.contains(name) && params.contains(name))
                baseInfo.insert(name, params.value(name));
        }
        // Checked before the identifier and the clock move on, so a refused creation uses up
        // neither.
        if (baseInfo.value(QStringLiteral("name")).toString().isEmpty())
            return failure(MissingParameter, QStringLiteral("base_info.name is required"));

        // The first instruction gets "1001". The counter only goes up, so the identifier of a
        // deleted instruction is not given out again.
        const QString id = QString::number(1000 + (++m_lastId));
        const qint64 now = tick();
        // Defaults for every member, so that instruction_composition answers with the full shape
        // even when the request gave no composition_info.
        QVariantMap composition{{QStringLiteral("key"), id},
                                {QStringLiteral("ver"), QStringLiteral("1.0.0")},
                                {QStringLiteral("function_code"), QString()},
                                {QStringLiteral("prompt"), QString()},
                                {QStringLiteral("data"), QVariantList()},
                                {QStringLiteral("ext"), QVariantMap()}};
        // A merge of the top level only: a given member replaces the default whole, "key" and
        // "ver" included, and unknown members are kept as they come.
        const QVariantMap given = params.value(QStringLiteral("composition_info")).toMap();
        for (auto it = given.constBegin(); it != given.constEnd(); ++it)
            composition.insert(it.key(), it.value());
        // A new instruction starts uncollected (empty custom_type) and unused (usage 0), with
        // equal created_at and updated_at. It gets no entry in m_manager; only managerUpdate()
        // makes one.
        m_instructions.insert(id,
                              QVariantMap{
                                  {QStringLiteral("instruction_id"), id},
                                  {QStringLiteral("base_info"), baseInfo},
                                  {QStringLiteral("author"),
                                   QVariantMap{{QStringLiteral("type"), QStringLiteral("user")},
                                               {QStringLiteral("uid"), QString()},
                                               {QStringLiteral("name"), QString()}}},
                                  {QStringLiteral("composition_info"), composition},
                                  {QStringLiteral("custom_type"), QString()},
                                  {QStringLiteral("weight"), 1},
                                  {QStringLiteral("usage"), 0},
                                  {QStringLiteral("created_at"), now},
                                  {QStringLiteral("updated_at"), now},
                              });
        return success({{QStringLiteral("instruction_id"), id}});
    }

    // Changes only the members the request gives and keeps the rest. created_at, usage and
    // custom_type are not touched.
    Answer edit(const QVariantMap &params)
    {
        QVariantMap *instruction = find(params);
        if (!instruction)
            return unknownInstruction(params.value(QStringLiteral("instruction_id")).toString());
        // toMap() gives a copy of the nested map, so the merged result has to be inserted again
        // below or the change would be lost.
        QVariantMap baseInfo = instruction->value(QStringLiteral("base_info")).toMap();
        const QVariantMap givenBase = params.value(QStringLiteral("base_info")).toMap();
        for (auto it = givenBase.constBegin(); it != givenBase.constEnd(); ++it)
            baseInfo.insert(it.key(), it.value());
        // Applied after base_info, so here the top-level member wins: base_info.name "A" with name
        // "B" stores "B".
        for (const char *key : {"name", "desc", "category_key"}) {
            const QString name = QString::fromLatin1(key);
            if (params.contains(name))
                baseInfo.insert(name, params.value(name));
        }
        instruction->insert(QStringLiteral("base_info"), baseInfo);
        if (params.contains(QStringLiteral("composition_info"))) {
            QVariantMap composition = instruction->value(QStringLiteral("composition_info")).toMap();
            const QVariantMap given = params.value(QStringLiteral("composition_info")).toMap();
            for (auto it = given.constBegin(); it != given.constEnd(); ++it)
                composition.insert(it.key(), it.value());
            instruction->insert(QStringLiteral("composition_info"), composition);
        }
        // The clock moves on for any edit of a known instruction, even one that gives no new
        // member.
        instruction->insert(QStringLiteral("updated_at"), tick());
        return success({{QStringLiteral("instruction_id"), instruction->value(QStringLiteral("instruction_id"))},
                        {QStringLiteral("updated_at"), instruction->value(QStringLiteral("updated_at"))}});
    }

    Answer remove(const QVariantMap &params)
    {
        const QString id = params.value(QStringLiteral("instruction_id")).toString();
        // remove() returns how many entries went: 0 means the identifier was unknown.
        if (!m_instructions.remove(id))
            return unknownInstruction(id);
        // Without this, managerList() would go on listing the identifier with an empty instruction
        // that holds nothing but "ext". It does nothing for an instruction that has no entry.
        m_manager.remove(id);
        return success({{QStringLiteral("deleted"), 1}});
    }

    Answer details(const QVariantMap &params)
    {
        const QVariantMap *instruction = find(params);
        if (!instruction)
            return unknownInstruction(params.value(QStringLiteral("instruction_id")).toString());
        // The instruction is copied into the list, so the answer stays valid after the lock is
        // gone.
        return success({{QStringLiteral("list"), QVariantList{*instruction}}});
    }

    // Makes or changes the entry of an instruction in the user's collection. It is independent of
    // the custom_type that operation() sets: neither one updates the other.
    Answer managerUpdate(const QVariantMap &params)
    {
        const QVariantMap *instruction = find(params);
        if (!instruction)
            return unknownInstruction(params.value(QStringLiteral("instruction_id")).toString());
        const QString id = instruction->value(QStringLiteral("instruction_id")).toString();
        // An existing entry keeps whatever the request leaves out. A new one defaults to the end
        // of the list, since its index is the number of entries before it: 2 when there are
        // already two.
        QVariantMap entry = m_manager.value(id,
                                            QVariantMap{{QStringLiteral("type"), QStringLiteral("collect")},
                                                        {QStringLiteral("status"), QStringLiteral("show")},
                                                        {QStringLiteral("index"), m_manager.size()}});
        for (const char *key : {"type", "status", "index"}) {
            const QString name = QString::fromLatin1(key);
            if (params.contains(name))
                entry.insert(name, params.value(name));
        }
        // An index sent as an argument is text; "3" is stored as the number 3, so that the answers
        // carry a number. Text that is not a number becomes 0.
        entry.insert(QStringLiteral("index"), entry.value(QStringLiteral("index")).toInt());
        m_manager.insert(id, entry);
        return success({{QStringLiteral("instruction_id"), id}, {QStringLiteral("ext"), entry}});
    }

    // Joins each entry with its instruction and groups the result by type. Hidden entries are
    // listed as well, with their status in "ext".
    Answer managerList(const QVariantMap &)
    {
        // Both types are put in beforehand, so they appear with an empty list when nothing is
        // collected.
        QMap<QString, QVariantList> groups{{QStringLiteral("collect"), {}}, {QStringLiteral("preset"), {}}};
        for (auto it = m_manager.constBegin(); it != m_manager.constEnd(); ++it) {
            // A copy: "ext" is added to the answer only and not to the stored instruction.
            QVariantMap instruction = m_instructions.value(it.key());
            instruction.insert(QStringLiteral("ext"),
                               QVariantMap{{QStringLiteral("index"), it->value(QStringLiteral("index"))},
                                           {QStringLiteral("status"), it->value(QStringLiteral("status"))}});
            // A type other than the two above gets a group of its own here.
            groups[it->value(QStringLiteral("type")).toString()].append(instruction);
        }
        QVariantList managerList;
        for (auto it = groups.begin(); it != groups.end(); ++it) {
            // Entries with the same index keep the order in which they were added, which is that
            // of their identifiers as text, so the answer is the same each time.
            std::stable_sort(it->begin(), it->end(), [](const QVariant &a, const QVariant &b) {
                return a.toMap().value(QStringLiteral("ext")).toMap().value(QStringLiteral("index")).toInt() <
                    b.toMap().value(QStringLiteral("ext")).toMap().value(QStringLiteral("index")).toInt();
            });
            managerList.append(QVariantMap{{QStringLiteral("type"), it.key()}, {QStringLiteral("list"), it.value()}});
        }
        return success({{QStringLiteral("manager_list"), managerList}});
    }

    Answer composition(const QVariantMap &params)
    {
        const QVariantMap *instruction = find(params);
        if (!instruction)
            return unknownInstruction(params.value(QStringLiteral("instruction_id")).toString());
        return success({{QStringLiteral("instruction_id"), instruction->value(QStringLiteral("instruction_id"))},
                        {QStringLiteral("composition_info"), instruction->value(QStringLiteral("composition_info"))}});
    }

    // Filters by category, then cuts out one page. An empty or missing category_key matches every
    // instruction.
    Answer list(const QVariantMap &params)
    {
        const QString category = params.value(QStringLiteral("category_key")).toString();
        QVariantList matching;
        for (const QVariantMap &instruction : qAsConst(m_instructions)) {
            if (category.isEmpty() ||
                instruction.value(QStringLiteral("base_info")).toMap().value(QStringLiteral("category_key")).toString() == category)
                matching.append(instruction);
        }
        // The default of 20 applies only when page_size is missing. Zero, a negative number or
        // text that is no number ends up as 1.
        const int pageSize = std::max(1, params.value(QStringLiteral("page_size"), 20).toInt());
        const int page = std::max(1, params.value(QStringLiteral("page"), 1).toInt());
        // With 45 matches and 20 to a page, page 2 starts at offset 20, page 3 holds the last 5
        // and page 4 is an empty list. The total is 45 on all of them.
        return success(
            {{QStringLiteral("list"), matching.mid((page - 1) * pageSize, pageSize)}, {QStringLiteral("total"), matching.size()}});
    }

    // Checks the instruction before the operation, so an unknown identifier with an unknown
    // operation gives 40004. Repeating collect or uncollect changes nothing more, while each use
    // adds one.
    Answer operation(const QVariantMap &params)
    {
        QVariantMap *instruction = find(params);
        if (!instruction)
            return unknownInstruction(params.value(QStringLiteral("instruction_id")).toString());
        const QString op = params.value(QStringLiteral("operation")).toString();
        if (op == QLatin1String("collect"))
            instruction->insert(QStringLiteral("custom_type"), QStringLiteral("collect"));
        else if (op == QLatin1String("uncollect"))
            instruction->insert(QStringLiteral("custom_type"), QString());
        else if (op == QLatin1String("use"))
            instruction->insert(QStringLiteral("usage"), instruction->value(QStringLiteral("usage")).toInt() + 1);
        else
            return failure(UnknownOperation, QStringLiteral("unknown operation: %1").arg(op));
        return success({{QStringLiteral("instruction_id"), instruction->value(QStringLiteral("instruction_id"))},
                        {QStringLiteral("custom_type"), instruction->value(QStringLiteral("custom_type"))},
                        {QStringLiteral("usage"), instruction->value(QStringLiteral("usage"))}});
    }

    Answer category(const QVariantMap &)
    {
        const char *const names[] = {"Popular", "Theses", "Certificates", "Applications", "Creative"};
        QVariantList categories;
        // Keys are the position plus one, as text: "Popular" is "1" and "Creative" is "5". The
        // bound has to follow the length of names.
        for (int i = 0; i < 5; ++i)
            categories.append(
                QVariantMap{{QStringLiteral("category_key"), QString::number(i + 1)},
                            {QStringLiteral("name"), QString::fromLatin1(names[i])},
                            {QStringLiteral("summary"), QStringLiteral("Instructions for %1").arg(QString::fromLatin1(names[i]).toLower())},
                            {QStringLiteral("created_at"), 1},
                            {QStringLiteral("updated_at"), 1}});
        return success({{QStringLiteral("list"), categories}});
    }

    // Builds the prompt from the instruction's own text followed by the inputs, one per line, and
    // counts as a use just as the "use" operation does.
    Answer apply(const QVariantMap &params)
    {
        QVariantMap *instruction = find(params);
        if (!instruction)
            return unknownInstruction(params.value(QStringLiteral("instruction_id")).toString());
        QStringList parts{instruction->value(QStringLiteral("composition_info")).toMap().value(QStringLiteral("prompt")).toString()};
        const QVariant inputs = params.value(QStringLiteral("inputs"));
        // Anything but a list is taken as one single text; missing inputs become an empty one.
        parts.append(inputs.type() == QVariant::List ? inputs.toStringList() : QStringList{inputs.toString()});
        // Drops the empty parts so that no blank lines appear: the prompt "Sum up" with the inputs
        // "" and "A" gives "Sum up", a line break and "A".
        parts.removeAll(QString());
        const QString prompt = parts.join(QLatin1Char('\n'));
        instruction->insert(QStringLiteral("usage"), instruction->value(QStringLiteral("usage")).toInt() + 1);
        // The pieces of the answer are joined and sent whole, not streamed.
        return success({{QStringLiteral("instruction_id"), instruction->value(QStringLiteral("instruction_id"))},
                        {QStringLiteral("prompt"), prompt},
                        {QStringLiteral("answer"), refserver::assistantAnswer(prompt).join(QString())}});
    }

    // Guards all the members below; handle() takes it once, so the operations must not lock it
    // again.
    QMutex m_mutex;
    QMap<QString, QVariantMap> m_instructions; // instruction_id -> instruction
    QMap<QString, QVariantMap> m_manager; // instruction_id -> {type, status, index}
    qint64 m_lastId = 0;
    qint64 m_clock = 1687790315;
};

} // namespace

REFSERVER_REGISTER_HANDLER(400, "instruction", InstructionHandler);
