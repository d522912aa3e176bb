// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef LUMOLITE_KRCSCOMBDATA_H
#define LUMOLITE_KRCSCOMBDATA_H

#include <lumolite/lumolite_export.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>

#include <limits>

/// One value of remote configuration: a boolean, a number, a string, an object of named values or
/// an array of values. A number carries the tolerance within which it counts as equal to another
/// number (a reader decides with it whether the number is integral).
///
/// Values are immutable once built. Objects and arrays may hold null pointers: a value the
/// configuration names but leaves empty (JSON null in a description file).
class LUMOLITE_EXPORT KRcscombValue
{
public:
    enum Kind { Boolean = 0, Number = 1, String = 2, Object = 3, Array = 4 };

    using Ptr = QSharedPointer<const KRcscombValue>;
    using ObjectMap = QMap<QString, Ptr>;
    using ArrayList = QList<Ptr>;

    static constexpr double defaultTolerance() { return std::numeric_limits<double>::epsilon(); }

    static Ptr boolean(bool value);
    static Ptr number(double value, double tolerance = defaultTolerance());
    static Ptr string(const QString &value);
    static Ptr object(const ObjectMap &members);
    static Ptr array(const ArrayList &elements);
    /// The value of a JSON value; null for JSON null and undefined.
    static Ptr fromJson(const QJsonValue &json);

    Kind kind() const { return m_kind; }
    bool toBool() const { return m_bool; }
    double toDouble() const { return m_number; }
    double tolerance() const { return m_tolerance; }
    QString toString() const { return m_string; }
    /// Members of an object (empty for other kinds).
    ObjectMap toObject() const { return m_object; }
    /// Elements of an array (empty for other kinds).
    ArrayList toArray() const { return m_array; }
    /// The member of an object, or null.
    Ptr member(const QString &name) const { return m_object.value(name); }

    /// JSON form; null members and elements are left out.
    QJsonValue toJson() const;

private:
    explicit KRcscombValue(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind;
    bool m_bool = false;
    double m_number = 0;
    double m_tolerance = defaultTolerance();
    QString m_string;
    ObjectMap m_object;
    ArrayList m_array;
};

/// A node of a remote-configuration project: a module, which holds named values, or a group,
/// which holds child nodes (modules or groups). Every node has a numeric identifier, unique within
/// its project. A node marked invalid is one the component has but could not make usable.
class LUMOLITE_EXPORT KRcscombData
{
public:
    using Ptr = QSharedPointer<KRcscombData>;
    using ValueMap = KRcscombValue::ObjectMap;

    /// An invalid, empty module with identifier 0.
    KRcscombData() = default;
    KRcscombData(qint64 id, bool isGroup, bool isValid = true);

    static Ptr module(qint64 id, const ValueMap &values, bool isValid = true);
    static Ptr group(qint64 id, const QList<Ptr> &children, bool isValid = true);

    /// A node of a description file (see KRcscomb), with its subtree. Null, with the reason in
    /// error, when the object is not a node.
    static Ptr fromDescription(const QJsonObject &node, QString *error = nullptr);

    bool isValid() const { return m_valid; }
    qint64 id() const { return m_id; }
    bool isGroup() const { return m_group; }
    QList<Ptr> children() const { return m_children; }
    ValueMap valueMap() const { return m_values; }

    /// The node's content (its named values) as one JSON object.
    QJsonValue toJson() const;
    /// The same content as compact JSON text.
    QString toText() const;

    void setValue(const QString &name, const KRcscombValue::Ptr &value) { m_values.insert(name, value); }
    void appendChild(const Ptr &child) { m_children.append(child); }

    /// The node with the identifier in the subtree of root (root included), nearest first.
    static Ptr find(const Ptr &root, qint64 id);

private:
    qint64 m_id = 0;
    bool m_group = false;
    bool m_valid = false;
    ValueMap m_values;
    QList<Ptr> m_children;
};

#endif
