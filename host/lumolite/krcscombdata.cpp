// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "krcscombdata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQueue>

#include <cmath>

namespace {

QJsonObject membersToJson(const KRcscombValue::ObjectMap &members)
{
    QJsonObject o;
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        // Dropping nulls makes the round trip lossy: {"a": 1, "b": null} is written back as {"a":
        // 1}.
        if (it.value())
            o.insert(it.key(), it.value()->toJson());
    }
    return o;
}

} // namespace

KRcscombValue::Ptr KRcscombValue::boolean(bool value)
{
    // The factories fill the object through the raw pointer first, because Ptr points to const and
    // allows no change afterwards.
    auto v = new KRcscombValue(Boolean);
    v->m_bool = value;
    return Ptr(v);
}

KRcscombValue::Ptr KRcscombValue::number(double value, double tolerance)
{
    auto v = new KRcscombValue(Number);
    v->m_number = value;
    v->m_tolerance = tolerance;
    return Ptr(v);
}

KRcscombValue::Ptr KRcscombValue::string(const QString &value)
{
    auto v = new KRcscombValue(String);
    v->m_string = value;
    return Ptr(v);
}

KRcscombValue::Ptr KRcscombValue::object(const ObjectMap &members)
{
    auto v = new KRcscombValue(Object);
    v->m_object = members;
    return Ptr(v);
}

KRcscombValue::Ptr KRcscombValue::array(const ArrayList &elements)
{
    auto v = new KRcscombValue(Array);
    v->m_array = elements;
    return Ptr(v);
}

KRcscombValue::Ptr KRcscombValue::fromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return boolean(json.toBool());
    case QJsonValue::Double:
        return number(json.toDouble());
    case QJsonValue::String:
        return string(json.toString());
    case QJsonValue::Object: {
        const QJsonObject o = json.toObject();
        ObjectMap members;
        // A JSON null keeps its name with a null pointer. member() returns null for it as for an
        // unknown name; only the map from toObject() tells the two apart.
        for (auto it = o.constBegin(); it != o.constEnd(); ++it)
            members.insert(it.key(), fromJson(it.value()));
        return object(members);
    }
    case QJsonValue::Array: {
        const QJsonArray a = json.toArray();
        ArrayList elements;
        elements.reserve(a.size());
        // Null elements are appended too, so the elements keep their JSON positions.
        for (const QJsonValue &e : a)
            elements.append(fromJson(e));
        return array(elements);
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return Ptr();
}

QJsonValue KRcscombValue::toJson() const
{
    switch (m_kind) {
    case Boolean:
        return m_bool;
    case Number:
        // The tolerance is not written, so a number read back from this JSON has the default one.
        return m_number;
    case String:
        return m_string;
    case Object:
        return membersToJson(m_object);
    case Array: {
        QJsonArray a;
        for (const Ptr &e : m_array) {
            // Skipping a null moves the later elements forward: [1, null, 3] is written as [1, 3].
            if (e)
                a.append(e->toJson());
        }
        return a;
    }
    }
    return QJsonValue();
}

KRcscombData::KRcscombData(qint64 id, bool isGroup, bool isValid)
    : m_id(id)
    , m_group(isGroup)
    , m_valid(isValid)
{
}

KRcscombData::Ptr KRcscombData::module(qint64 id, const ValueMap &values, bool isValid)
{
    Ptr node(new KRcscombData(id, false, isValid));
    node->m_values = values;
    return node;
}

KRcscombData::Ptr KRcscombData::group(qint64 id, const QList<Ptr> &children, bool isValid)
{
    Ptr node(new KRcscombData(id, true, isValid));
    node->m_children = children;
    return node;
}

namespace {

bool readIdentifier(const QJsonValue &json, qint64 *id)
{
    if (!json.isDouble())
        return false;
    // JSON numbers arrive as doubles, so 5.0 is accepted as 5 and 5.5 is refused. The range is
    // checked before the cast, because converting a double that qint64 cannot hold is undefined.
    const double d = json.toDouble();
    // Identifiers are integers well inside the range a double holds exactly.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0)
        return false;
    *id = static_cast<qint64>(d);
    return true;
}

} // namespace

KRcscombData::Ptr KRcscombData::fromDescription(const QJsonObject &node, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return Ptr();
    };
    qint64 id = 0;
    if (!readIdentifier(node.value(QLatin1String("id")), &id))
        return fail(QStringLiteral("a node needs an integer \"id\""));

    const QJsonValue children = node.value(QLatin1String("children"));
    // Only an absent key counts as omitted. An explicit null is neither undefined nor an array and
    // is refused; the optional keys below follow the same rule.
    if (!children.isUndefined() && !children.isArray())
        return fail(QStringLiteral("\"children\" of node %1 is not an array").arg(id));
    const QJsonValue group = node.value(QLatin1String("group"));
    if (!group.isUndefined() && !group.isBool())
        return fail(QStringLiteral("\"group\" of node %1 is not a boolean").arg(id));
    const QJsonValue valid = node.value(QLatin1String("valid"));
    if (!valid.isUndefined() && !valid.isBool())
        return fail(QStringLiteral("\"valid\" of node %1 is not a boolean").arg(id));
    const QJsonValue values = node.value(QLatin1String("values"));
    if (!values.isUndefined() && !values.isObject())
        return fail(QStringLiteral("\"values\" of node %1 is not an object").arg(id));

    // An explicit "group" wins over the default. Without it, even an empty "children" array makes
    // a group; with "group": false, the children are still read and kept.
    Ptr result(new KRcscombData(id, group.isBool() ? group.toBool() : children.isArray(), valid.toBool(true)));
    const QJsonObject valueObject = values.toObject();
    for (auto it = valueObject.constBegin(); it != valueObject.constEnd(); ++it)
        result->m_values.insert(it.key(), KRcscombValue::fromJson(it.value()));
    const QJsonArray childArray = children.toArray();
    for (const QJsonValue &child : childArray) {
        if (!child.isObject())
            return fail(QStringLiteral("a child of node %1 is not an object").arg(id));
        Ptr c = fromDescription(child.toObject(), error);
        // The failed call has already stored its reason in error, so returning a bare null keeps
        // the message about the innermost node. One bad descendant rejects the whole subtree.
        if (!c)
            return Ptr();
        result->m_children.append(c);
    }
    return result;
}

QJsonValue KRcscombData::toJson() const
{
    // Children are not included, so a group without values of its own gives an empty object.
    return membersToJson(m_values);
}

QString KRcscombData::toText() const
{
    return QString::fromUtf8(QJsonDocument(toJson().toObject()).toJson(QJsonDocument::Compact));
}

// Searches breadth first: for root 128 with children 1 and 2, where 1 has child 3, the order is
// 128, 1, 2, 3. If an identifier occurs twice, the shallower node wins, then the one reached
// first. The nodes must not form a cycle, or a search for an absent identifier would not end.
KRcscombData::Ptr KRcscombData::find(const Ptr &root, qint64 id)
{
    QQueue<Ptr> queue;
    if (root)
        queue.enqueue(root);
    while (!queue.isEmpty()) {
        Ptr node = queue.dequeue();
        if (node->m_id == id)
            return node;
        for (const Ptr &child : qAsConst(node->m_children)) {
            if (child)
                queue.enqueue(child);
        }
    }
    return Ptr();
}
