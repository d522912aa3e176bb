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
///
/// \since 1.2
class LUMOLITE_EXPORT KRcscombValue
{
public:
    /// What a value holds.
    enum Kind {
        Boolean = 0, ///< a boolean: toBool()
        Number = 1, ///< a number with its tolerance: toDouble(), tolerance()
        String = 2, ///< a string: toString()
        Object = 3, ///< named values: toObject(), member()
        Array = 4, ///< a list of values: toArray()
    };

    /// A shared, immutable value; null for an empty one.
    using Ptr = QSharedPointer<const KRcscombValue>;
    /// The members of an object, by name.
    using ObjectMap = QMap<QString, Ptr>;
    /// The elements of an array.
    using ArrayList = QList<Ptr>;

    /// The tolerance a number carries unless told otherwise.
    /// \return The machine epsilon of double.
    static constexpr double defaultTolerance() { return std::numeric_limits<double>::epsilon(); }

    /// A boolean.
    /// \param value The value.
    /// \return The new value.
    static Ptr boolean(bool value);
    /// A number.
    /// \param value The value.
    /// \param tolerance Within it, the number counts as equal to another.
    /// \return The new value.
    static Ptr number(double value, double tolerance = defaultTolerance());
    /// A string.
    /// \param value The value.
    /// \return The new value.
    static Ptr string(const QString &value);
    /// An object.
    /// \param members Its named values.
    /// \return The new value.
    static Ptr object(const ObjectMap &members);
    /// An array.
    /// \param elements Its values.
    /// \return The new value.
    static Ptr array(const ArrayList &elements);
    /// The value of a JSON value.
    /// \param json The JSON value.
    /// \return The value (numbers with defaultTolerance()); null for JSON null and undefined.
    static Ptr fromJson(const QJsonValue &json);

    /// What the value holds.
    /// \return Its kind.
    Kind kind() const { return m_kind; }
    /// A boolean's value.
    /// \return The value; false for other kinds.
    bool toBool() const { return m_bool; }
    /// A number's value.
    /// \return The value; 0 for other kinds.
    double toDouble() const { return m_number; }
    /// A number's tolerance.
    /// \return The tolerance it was made with.
    double tolerance() const { return m_tolerance; }
    /// A string's value.
    /// \return The value; empty for other kinds.
    QString toString() const { return m_string; }
    /// Members of an object.
    /// \return The members; empty for other kinds.
    ObjectMap toObject() const { return m_object; }
    /// Elements of an array.
    /// \return The elements; empty for other kinds.
    ArrayList toArray() const { return m_array; }
    /// The member of an object.
    /// \param name The member's name.
    /// \return The member, or null.
    Ptr member(const QString &name) const { return m_object.value(name); }

    /// JSON form; null members and elements are left out.
    /// \return The value as JSON.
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
///
/// \since 1.2
class LUMOLITE_EXPORT KRcscombData
{
public:
    /// A shared node.
    using Ptr = QSharedPointer<KRcscombData>;
    /// A module's named values.
    using ValueMap = KRcscombValue::ObjectMap;

    /// An invalid, empty module with identifier 0.
    KRcscombData() = default;
    /// An empty node.
    /// \param id The node's identifier.
    /// \param isGroup True for a group, false for a module.
    /// \param isValid False for a node the component could not make usable.
    KRcscombData(qint64 id, bool isGroup, bool isValid = true);

    /// A module.
    /// \param id The node's identifier.
    /// \param values Its named values.
    /// \param isValid False for a node the component could not make usable.
    /// \return The new node.
    static Ptr module(qint64 id, const ValueMap &values, bool isValid = true);
    /// A group.
    /// \param id The node's identifier.
    /// \param children Its child nodes.
    /// \param isValid False for a node the component could not make usable.
    /// \return The new node.
    static Ptr group(qint64 id, const QList<Ptr> &children, bool isValid = true);

    /// A node of a description file (see KRcscomb), with its subtree.
    /// \param node The node's JSON object.
    /// \param error When not null, receives the reason of a failure.
    /// \return The node, or null when the object is not a node.
    static Ptr fromDescription(const QJsonObject &node, QString *error = nullptr);

    /// Whether the node is usable.
    /// \return False for a node the component has but could not make usable.
    bool isValid() const { return m_valid; }
    /// The node's identifier.
    /// \return The identifier, unique within its project.
    qint64 id() const { return m_id; }
    /// Whether the node is a group.
    /// \return True for a group, false for a module.
    bool isGroup() const { return m_group; }
    /// A group's child nodes.
    /// \return The children, in order; empty for a module.
    QList<Ptr> children() const { return m_children; }
    /// A module's named values.
    /// \return The values by name.
    ValueMap valueMap() const { return m_values; }

    /// The node's content (its named values) as one JSON object.
    /// \return The object, as a QJsonValue.
    QJsonValue toJson() const;
    /// The same content as compact JSON text.
    /// \return The text.
    QString toText() const;

    /// Sets one named value.
    /// \param name The value's name.
    /// \param value The value; null for a value named but left empty.
    void setValue(const QString &name, const KRcscombValue::Ptr &value) { m_values.insert(name, value); }
    /// Adds a child node.
    /// \param child The child.
    void appendChild(const Ptr &child) { m_children.append(child); }

    /// The node with an identifier in a subtree.
    /// \param root The subtree's root (included in the search).
    /// \param id The identifier.
    /// \return The node, nearest the root first, or null.
    static Ptr find(const Ptr &root, qint64 id);

private:
    qint64 m_id = 0;
    bool m_group = false;
    bool m_valid = false;
    ValueMap m_values;
    QList<Ptr> m_children;
};

#endif
