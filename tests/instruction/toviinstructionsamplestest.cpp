// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviinstructionsamples.h"

#include "tovitestmain.h"

#include <QJsonDocument>
#include <QMap>
#include <QTest>

#include <functional>

namespace {

/// Lists every leaf of a JSON text as "path=value" in the order the text holds its members
/// (QJsonObject sorts its keys, so it cannot show the order). Strings keep their quotes, empty
/// containers read "{}" and "[]". Enough JSON for the samples: no escapes but \" and \\.
class OrderedJsonLister
{
public:
    // Parses the whole text at once, so ok() and lines() are final after construction. Anything
    // but white space after the first value, as in "{} x", counts as an error.
    explicit OrderedJsonLister(const QString &text)
        : m_text(text)
    {
        value(QString());
        skipSpace();
        if (m_pos != m_text.size())
            m_ok = false;
    }
    bool ok() const { return m_ok; }
    QStringList lines() const { return m_lines; }

private:
    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }
    // Skips white space, then consumes c if it comes next. On false the position stays at the
    // character found, so a caller can try another one: the loops in value() ask for a comma first
    // and then for the closing bracket.
    bool eat(QChar c)
    {
        skipSpace();
        if (m_pos < m_text.size() && m_text.at(m_pos) == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    QString string()
    {
        if (!eat(QLatin1Char('"'))) {
            m_ok = false;
            return QString();
        }
        QString out;
        while (m_pos < m_text.size() && m_text.at(m_pos) != QLatin1Char('"')) {
            // The escaped character is appended in the same turn of the loop, so an escaped quote
            // never reaches the loop condition and cannot end the string.
            if (m_text.at(m_pos) == QLatin1Char('\\'))
                ++m_pos;
            if (m_pos < m_text.size())
                out.append(m_text.at(m_pos++));
        }
        if (m_pos >= m_text.size())
            m_ok = false;
        // Steps over the closing quote. Without one the position ends up one past the text, which
        // the other readers take for the end, as they test with < or >=.
        ++m_pos;
        return out;
    }
    // Walks down the text recursively and appends one line for each leaf, extending the path on
    // the way: a member adds its key after a dot, an element its index in brackets.
    // {"list":[{"a":1}]} gives the single line "list[0].a=1". Once m_ok is false the loops stop,
    // so broken text ends the recursion.
    void value(const QString &path)
    {
        skipSpace();
        if (!m_ok || m_pos >= m_text.size()) {
            m_ok = false;
            return;
        }
        const QChar c = m_text.at(m_pos);
        if (c == QLatin1Char('{')) {
            ++m_pos;
            // An empty container needs a line of its own, since it has no leaf below it that would
            // show it was there.
            if (eat(QLatin1Char('}'))) {
                m_lines.append(path + QStringLiteral("={}"));
                return;
            }
            do {
                const QString key = string();
                if (!eat(QLatin1Char(':')))
                    m_ok = false;
                // Members of the outermost object get no leading dot: "total", not ".total".
                value(path.isEmpty() ? key : path + QLatin1Char('.') + key);
            } while (m_ok && eat(QLatin1Char(',')));
            if (!eat(QLatin1Char('}')))
                m_ok = false;
        } else if (c == QLatin1Char('[')) {
            ++m_pos;
            if (eat(QLatin1Char(']'))) {
                m_lines.append(path + QStringLiteral("=[]"));
                return;
            }
            int index = 0;
            do {
                value(path + QStringLiteral("[%1]").arg(index++));
            } while (m_ok && eat(QLatin1Char(',')));
            if (!eat(QLatin1Char(']')))
                m_ok = false;
        } else if (c == QLatin1Char('"')) {
            m_lines.append(path + QStringLiteral("=\"") + string() + QLatin1Char('"'));
        } else {
            // Numbers, true, false and null are copied as written up to the next delimiter, so 1
            // and 1.0 would be different leaves. Nothing checks here that the word is valid JSON;
            // documents() has QJsonDocument do that first.
            const int start = m_pos;
            while (m_pos < m_text.size() && !QStringLiteral(",]} \n\t").contains(m_text.at(m_pos)))
                ++m_pos;
            m_lines.append(path + QLatin1Char('=') + m_text.mid(start, m_pos - start));
        }
    }

    const QString m_text;
    int m_pos = 0;
    // Only ever goes from true to false, so an error deep in the recursion still shows in ok().
    bool m_ok = true;
    QStringList m_lines;
};

/// Expected leaves. A value "@name" stands for Chinese prose: any text with a CJK character; every
/// "@name" must be the same text wherever it occurs, and within one document two different names
/// must be different texts.
class Expected
{
public:
    // Takes the value exactly as OrderedJsonLister prints it, so strings need their quotes.
    // text(), prose() and number() bring their values into that form.
    void add(const QString &path, const QString &value) { lines.append(path + QLatin1Char('=') + value); }
    void text(const QString &path, const char *value) { add(path, QLatin1Char('"') + QString::fromUtf8(value) + QLatin1Char('"')); }
    // Written without quotes, so a prose mark cannot be confused with a literal string that begins
    // with "@".
    void prose(const QString &path, const char *name) { add(path, QLatin1Char('@') + QString::fromLatin1(name)); }
    void number(const QString &path, int value) { add(path, QString::number(value)); }
    void stamps(const QString &path)
    {
        number(path + QStringLiteral(".created_at"), 1687790315);
        number(path + QStringLiteral(".updated_at"), 1687790315);
    }
    QStringList lines;
};

// The value still has its quotes, so fewer than three characters means no text at all. One
// character from U+4E00 to U+9FFF is enough; Latin letters, digits or punctuation may stand beside
// it.
bool isCjkProse(const QString &quoted)
{
    if (quoted.size() < 3 || !quoted.startsWith(QLatin1Char('"')) || !quoted.endsWith(QLatin1Char('"')))
        return false;
    for (const QChar c : quoted) {
        if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff)
            return true;
    }
    return false;
}

// Adds the leaves of one input item in the order of the document. A content that begins with "@"
// is a prose name, passed on without the mark because prose() adds it again: "@manager.content1"
// becomes "manager.content1". Anything else is expected literally, including "", whose first
// character is the terminating null.
void inputItem(Expected &e, const QString &path, const char *content, const char *label)
{
    e.text(path + QStringLiteral(".item_type"), "text");
    if (content[0] == '@')
        e.prose(path + QStringLiteral(".item_content"), content + 1);
    else
        e.text(path + QStringLiteral(".item_content"), content);
    e.prose(path + QStringLiteral(".label"), label);
    e.prose(path + QStringLiteral(".placeholder"), "placeholder");
    e.add(path + QStringLiteral(".validation.required"), QStringLiteral("true"));
    e.add(path + QStringLiteral(".table"), QStringLiteral("[]"));
    e.add(path + QStringLiteral(".ext"), QStringLiteral("{}"));
}

// Covers only the members that the details and manager list documents have in common; the "data"
// and "ext" that follow differ and are added by the callers.
void compositionHead(Expected &e, const QString &path)
{
    e.text(path + QStringLiteral(".key"), "123");
    e.text(path + QStringLiteral(".ver"), "1.0.0");
    e.text(path + QStringLiteral(".function_code"), "");
    e.text(path + QStringLiteral(".prompt"), "");
}

void author(Expected &e, const QString &path, const char *type)
{
    e.text(path + QStringLiteral(".type"), type);
    e.text(path + QStringLiteral(".uid"), "");
    e.text(path + QStringLiteral(".name"), "");
}

// The order of the calls is itself part of the expectation, since leaves are compared by position.
// Names without a prefix, such as "desc1" and "label1", are used by managerListDocument() too, so
// both documents must hold the same text there.
QStringList detailsDocument()
{
    Expected e;
    const QString p = QStringLiteral("list[0]");
    e.text(p + QStringLiteral(".instruction_id"), "123");
    e.prose(p + QStringLiteral(".base_info.name"), "details.name");
    e.prose(p + QStringLiteral(".base_info.desc"), "desc1");
    e.prose(p + QStringLiteral(".base_info.category"), "details.category");
    author(e, p + QStringLiteral(".author"), "user");
    const QString c = p + QStringLiteral(".composition_info");
    compositionHead(e, c);
    inputItem(e, c + QStringLiteral(".data[0]"), "", "label1");
    inputItem(e, c + QStringLiteral(".data[1]"), "", "details.label2");
    e.prose(c + QStringLiteral(".ext.additional"), "details.additional");
    e.prose(c + QStringLiteral(".ext.suffix_prompt"), "details.suffix");
    e.number(p + QStringLiteral(".weight"), 1);
    e.stamps(p);
    return e.lines;
}

// Column i of the tables describes entry i: entry 1 has the id "222", index 0 and status "hide".
// Entries 0 and 1 share their id but differ in name, index, status and content, so the id alone
// does not tell entries apart.
QStringList managerListDocument()
{
    Expected e;
    e.text(QStringLiteral("manager_list[0].type"), "collect");
    const char *const ids[] = {"222", "222", "333"};
    const char *const names[] = {"manager.name1", "manager.name2", "manager.name3"};
    const int indexes[] = {1, 0, 2};
    const char *const statuses[] = {"show", "hide", "show"};
    const char *const contents[] = {"@manager.content1", "@manager.content2", "@manager.content3"};
    for (int i = 0; i < 3; ++i) {
        const QString p = QStringLiteral("manager_list[0].list[%1]").arg(i);
        e.text(p + QStringLiteral(".instruction_id"), ids[i]);
        e.prose(p + QStringLiteral(".base_info.name"), names[i]);
        e.prose(p + QStringLiteral(".base_info.desc"), "desc1");
        e.text(p + QStringLiteral(".base_info.category_key"), "1");
        author(e, p + QStringLiteral(".author"), "1");
        e.number(p + QStringLiteral(".ext.index"), indexes[i]);
        e.text(p + QStringLiteral(".ext.status"), statuses[i]);
        const QString c = p + QStringLiteral(".composition_info");
        compositionHead(e, c);
        inputItem(e, c + QStringLiteral(".data[0]"), contents[i], "label1");
        e.add(c + QStringLiteral(".ext"), QStringLiteral("{}"));
        e.add(p + QStringLiteral(".llm_strategy"), QStringLiteral("{}"));
        e.number(p + QStringLiteral(".weight"), 1);
        e.stamps(p);
    }
    e.text(QStringLiteral("manager_list[1].type"), "preset");
    // Here "list" is an empty object and not an array as in the first group, so it reads "{}" as a
    // single leaf.
    e.add(QStringLiteral("manager_list[1].list"), QStringLiteral("{}"));
    return e.lines;
}

// Column i of the tables describes entry i: entry 2 has the id "789" and the custom type
// "collect". Each entry has a name and a description of its own, so the eight texts must all
// differ.
QStringList listDocument()
{
    Expected e;
    const char *const ids[] = {"123", "456", "789", "110"};
    const char *const names[] = {"list.name1", "list.name2", "list.name3", "list.name4"};
    const char *const descs[] = {"list.desc1", "list.desc2", "list.desc3", "list.desc4"};
    const char *const customTypes[] = {"collect", "", "collect", ""};
    for (int i = 0; i < 4; ++i) {
        const QString p = QStringLiteral("list[%1]").arg(i);
        e.text(p + QStringLiteral(".instruction_id"), ids[i]);
        e.prose(p + QStringLiteral(".base_info.name"), names[i]);
        e.prose(p + QStringLiteral(".base_info.desc"), descs[i]);
        e.text(p + QStringLiteral(".base_info.category_key"), "1");
        author(e, p + QStringLiteral(".author"), "user");
        e.text(p + QStringLiteral(".custom_type"), customTypes[i]);
        e.number(p + QStringLiteral(".weight"), 1);
        e.text(p + QStringLiteral(".composition_key"), "xxxxxx-dxx-xx");
        e.text(p + QStringLiteral(".composition_ver"), "");
        e.number(p + QStringLiteral(".usage"), 1);
        e.stamps(p);
    }
    // Follows the entries and equals their number, so it has to change together with the loop's
    // bound.
    e.number(QStringLiteral("total"), 4);
    return e.lines;
}

// The five names must be five different texts, while the shared "category.summary" asks for the
// same summary in each entry.
QStringList categoryDocument()
{
    Expected e;
    const char *const names[] = {"category.popular", "category.theses", "category.certificates", "category.applications",
                                 "category.creative"};
    for (int i = 0; i < 5; ++i) {
        const QString p = QStringLiteral("list[%1]").arg(i);
        // Keys are strings counted from one, "1" for i = 0 up to "5" for i = 4. The temporary byte
        // array lives until the end of the statement, and text() has copied its characters by
        // then.
        e.text(p + QStringLiteral(".category_key"), QByteArray::number(i + 1).constData());
        e.prose(p + QStringLiteral(".name"), names[i]);
        e.prose(p + QStringLiteral(".summary"), "category.summary");
        e.stamps(p);
    }
    return e.lines;
}

} // namespace

// Compares each document from ToviInstructionSamples with a list built above, leaf by leaf. The
// Chinese texts are not spelled out; the test checks that they are Chinese and that they agree or
// differ as their names demand.
class ToviInstructionSamplesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void documents_data();
    void documents();
    void otherOperationsHaveNone_data();
    void otherOperationsHaveNone();

private:
    // Kept in the test object, so it outlasts a data row: a text stored by the "details" row is
    // checked again by "manager list". A row run alone has only its own document to compare with.
    QMap<QString, QString> m_prose; // "@name" -> its text, across the documents
};

void ToviInstructionSamplesTest::documents_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("expected");
    QTest::addRow("details") << QStringLiteral("instructionDetails") << detailsDocument();
    QTest::addRow("manager list") << QStringLiteral("instructionManagerList") << managerListDocument();
    QTest::addRow("list") << QStringLiteral("instructionList") << listDocument();
    QTest::addRow("category") << QStringLiteral("instructionCategory") << categoryDocument();
}

// Every key in order, every fixed value, and prose where prose belongs.
void ToviInstructionSamplesTest::documents()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, expected);

    const QString document = ToviInstructionSamples::documentFor(operation);
    QJsonParseError error;
    // Validity is settled here first, because the lister lets some invalid text through, such as
    // bare words.
    QVERIFY2(QJsonDocument::fromJson(document.toUtf8(), &error).isObject(), qPrintable(error.errorString()));
    const OrderedJsonLister lister(document);
    QVERIFY(lister.ok());
    const QStringList actual = lister.lines();

    // Becomes the expected list with each prose name replaced by the text found in its place, so
    // that the last comparison works on plain strings and reports the first leaf that differs.
    QStringList resolved;
    QMap<QString, QString> local; // prose names of this document
    for (int i = 0; i < expected.size() && i < actual.size(); ++i) {
        const QString want = expected.at(i);
        // None of the expected paths contains "=", so the first one ends the path.
        const int eq = want.indexOf(QLatin1Char('='));
        if (want.at(eq + 1) != QLatin1Char('@')) {
            resolved.append(want);
            continue;
        }
        const QString name = want.mid(eq + 1);
        const QString got = actual.at(i).mid(actual.at(i).indexOf(QLatin1Char('=')) + 1);
        // The compared part includes the "=", so the whole path has to match: "list[0].name=" does
        // not accept a leaf called "list[0].name2".
        QVERIFY2(actual.at(i).startsWith(want.left(eq + 1)), qPrintable(actual.at(i) + QStringLiteral(" where ") + want));
        QVERIFY2(isCjkProse(got), qPrintable(actual.at(i)));
        // For a name not met before, the default makes this the text just found, so the first
        // occurrence passes and sets what later ones must equal.
        const QString seen = m_prose.value(name, got);
        QVERIFY2(seen == got, qPrintable(QStringLiteral("%1 is %2 here and %3 elsewhere").arg(name, got, seen)));
        // Only names of the same document are compared, so two documents may use one text under
        // different names.
        for (auto it = local.constBegin(); it != local.constEnd(); ++it)
            QVERIFY2(it.key() == name || it.value() != got, qPrintable(QStringLiteral("%1 and %2 read the same").arg(it.key(), name)));
        m_prose.insert(name, got);
        local.insert(name, got);
        resolved.append(want.left(eq + 1) + got);
    }
    // Expected leaves beyond the end of the document are added as they are, so missing ones fail
    // the comparison. Surplus leaves fail it too, as the resolved list is then the shorter one.
    for (int i = resolved.size(); i < expected.size(); ++i)
        resolved.append(expected.at(i));
    QCOMPARE(actual, resolved);
}

// The row with a lower-case "l" shows that names are matched by exact letter case; the last row
// passes a null name.
void ToviInstructionSamplesTest::otherOperationsHaveNone_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addRow("create") << QStringLiteral("instructionCreate");
    QTest::addRow("apply") << QStringLiteral("instructionApply");
    QTest::addRow("other letter case") << QStringLiteral("instructionlist");
    QTest::addRow("empty") << QString();
}

void ToviInstructionSamplesTest::otherOperationsHaveNone()
{
    QFETCH(QString, operation);
    // Asks for a null string and not just an empty one, so "no document" stays distinct from a
    // document without text.
    QVERIFY(ToviInstructionSamples::documentFor(operation).isNull());
}

TOVI_TEST_MAIN(ToviInstructionSamplesTest)
#include "toviinstructionsamplestest.moc"
