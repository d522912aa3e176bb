// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviinstructionsamples.h"

#include <lumort/kpluginssettings.h>

// The documents are UTF-8 literals: their prose is Chinese, and the result's "data" is text.

namespace {

// Holds four JSON texts as literals and hands one out by operation name, and separately reads the
// setting that asks for such data. documentFor() compares the name with the four it knows and
// returns a member of one shared Samples object, which decodes the literals when first needed.
// isMockDataTest() has its own cached value, and neither function consults the other, so a caller
// has to check the setting itself before it asks for a document.
const char *const kInstructionDetails =
    u8R"json({"list":[{"instruction_id":"123","base_info":{"name":"测试1","desc":"根据以上内容，帮我写一篇测试1","category":"起草"},"author":{"type":"user","uid":"","name":""},"composition_info":{"key":"123","ver":"1.0.0","function_code":"","prompt":"","data":[{"item_type":"text","item_content":"","label":"你需要AI帮你写什么","placeholder":"输入框提示","validation":{"required":true},"table":[],"ext":{}},{"item_type":"text","item_content":"","label":"要求（选填）","placeholder":"输入框提示","validation":{"required":true},"table":[],"ext":{}}],"ext":{"additional":"发送时将在末尾追加可选要求","suffix_prompt":"发送时将在末尾追加后缀提示词"}},"weight":1,"created_at":1687790315,"updated_at":1687790315}]})json";

// Array position and "index" differ here on purpose of neither being implied by the other: the
// "collect" entries carry 1, 0 and 2 in that order, and the one with 0 has the status "hide".
const char *const kInstructionManagerList =
    u8R"json({"manager_list":[{"type":"collect","list":[{"instruction_id":"222","base_info":{"name":"测试1","desc":"根据以上内容，帮我写一篇测试1","category_key":"1"},"author":{"type":"1","uid":"","name":""},"ext":{"index":1,"status":"show"},"composition_info":{"key":"123","ver":"1.0.0","function_code":"","prompt":"","data":[{"item_type":"text","item_content":"请假一天，在家休息","label":"你需要AI帮你写什么","placeholder":"输入框提示","validation":{"required":true},"table":[],"ext":{}}],"ext":{}},"llm_strategy":{},"weight":1,"created_at":1687790315,"updated_at":1687790315},{"instruction_id":"222","base_info":{"name":"测试2","desc":"根据以上内容，帮我写一篇测试1","category_key":"1"},"author":{"type":"1","uid":"","name":""},"ext":{"index":0,"status":"hide"},"composition_info":{"key":"123","ver":"1.0.0","function_code":"","prompt":"","data":[{"item_type":"text","item_content":"这是测试2","label":"你需要AI帮你写什么","placeholder":"输入框提示","validation":{"required":true},"table":[],"ext":{}}],"ext":{}},"llm_strategy":{},"weight":1,"created_at":1687790315,"updated_at":1687790315},{"instruction_id":"333","base_info":{"name":"测试3","desc":"根据以上内容，帮我写一篇测试1","category_key":"1"},"author":{"type":"1","uid":"","name":""},"ext":{"index":2,"status":"show"},"composition_info":{"key":"123","ver":"1.0.0","function_code":"","prompt":"","data":[{"item_type":"text","item_content":"这是测试3","label":"你需要AI帮你写什么","placeholder":"输入框提示","validation":{"required":true},"table":[],"ext":{}}],"ext":{}},"llm_strategy":{},"weight":1,"created_at":1687790315,"updated_at":1687790315}]},{"type":"preset","list":{}}]})json";

// "total" is plain text, not computed: it says 4 for the four entries, so adding or removing an
// entry means changing it too.
const char *const kInstructionList =
    u8R"json({"list":[{"instruction_id":"123","base_info":{"name":"测试1","desc":"根据以上内容，帮我写一篇测试1","category_key":"1"},"author":{"type":"user","uid":"","name":""},"custom_type":"collect","weight":1,"composition_key":"xxxxxx-dxx-xx","composition_ver":"","usage":1,"created_at":1687790315,"updated_at":1687790315},{"instruction_id":"456","base_info":{"name":"测试2","desc":"根据以上内容，帮我写一篇测试2","category_key":"1"},"author":{"type":"user","uid":"","name":""},"custom_type":"","weight":1,"composition_key":"xxxxxx-dxx-xx","composition_ver":"","usage":1,"created_at":1687790315,"updated_at":1687790315},{"instruction_id":"789","base_info":{"name":"测试3","desc":"根据以上内容，帮我写一篇测试3","category_key":"1"},"author":{"type":"user","uid":"","name":""},"custom_type":"collect","weight":1,"composition_key":"xxxxxx-dxx-xx","composition_ver":"","usage":1,"created_at":1687790315,"updated_at":1687790315},{"instruction_id":"110","base_info":{"name":"测试4","desc":"根据以上内容，帮我写一篇测试4","category_key":"1"},"author":{"type":"user","uid":"","name":""},"custom_type":"","weight":1,"composition_key":"xxxxxx-dxx-xx","composition_ver":"","usage":1,"created_at":1687790315,"updated_at":1687790315}],"total":4})json";

// The keys tie in with the two listings above: their entries all carry category_key "1", which is
// the first category here.
const char *const kInstructionCategory =
    u8R"json({"list":[{"category_key":"1","name":"热门","summary":"简介","created_at":1687790315,"updated_at":1687790315},{"category_key":"2","name":"论文","summary":"简介","created_at":1687790315,"updated_at":1687790315},{"category_key":"3","name":"证书","summary":"简介","created_at":1687790315,"updated_at":1687790315},{"category_key":"4","name":"申请","summary":"简介","created_at":1687790315,"updated_at":1687790315},{"category_key":"5","name":"创意","summary":"简介","created_at":1687790315,"updated_at":1687790315}]})json";

// The member initialisers decode all four literals whenever a Samples is constructed. fromUtf8()
// is named explicitly because the literals hold UTF-8 bytes beyond ASCII.
struct Samples {
    QString details = QString::fromUtf8(kInstructionDetails);
    QString managerList = QString::fromUtf8(kInstructionManagerList);
    QString list = QString::fromUtf8(kInstructionList);
    QString category = QString::fromUtf8(kInstructionCategory);
};

// A function-local static is built on the first call, not while the library loads, and C++ makes
// concurrent first callers wait for it. The object is const afterwards, so the reference can be
// read from several threads.
const Samples &samples()
{
    static const Samples texts;
    return texts;
}

} // namespace

namespace ToviInstructionSamples {

// Names are compared exactly: "instructionList" finds its document, "InstructionList" or
// "instruction_list" does not. The returned QString shares its buffer with the static copy until
// one of them is modified.
QString documentFor(const QString &operation)
{
    const Samples &s = samples();
    if (operation == QLatin1String("instructionDetails"))
        return s.details;
    if (operation == QLatin1String("instructionManagerList"))
        return s.managerList;
    if (operation == QLatin1String("instructionList"))
        return s.list;
    if (operation == QLatin1String("instructionCategory"))
        return s.category;
    // Null rather than merely empty, so isNull() tells an operation without a sample from one that
    // has a document.
    return QString();
}

bool isMockDataTest()
{
    // The lambda runs once, as the initialiser of the static, so later calls cost no settings
    // access. A missing key gives false; if the value is stored as text, QVariant::toBool() takes
    // "", "0" and "false" as false and other text as true.
    static const bool enabled = [] {
        KPluginsSettings settings(QSettings::UserScope);
        settings.beginGroup(QStringLiteral("toviclient"));
        return settings.value(QStringLiteral("isMockDataTest"), false).toBool();
    }();
    return enabled;
}

} // namespace ToviInstructionSamples
