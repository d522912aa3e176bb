// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "refserveraction.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <thrift/protocol/TCompactProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <algorithm>

namespace refserver {

namespace {

// Holds the process-wide registries of handler factories, setting keys and allowed setting values,
// and builds the texts and bytes that handlers answer with. The register functions append to the
// registries, and the query functions hand out copies, so a caller's changes do not reach the
// shared state. createHandlers() turns the factories into handler objects owned by its caller. The
// answer functions keep no state: assistantAnswer() composes a text and answerPieces() cuts it for
// streaming.
struct Registration {
    int order;
    QString name;
    HandlerFactory factory;
};

std::vector<Registration> &registry()
{
    // Built on first use: registrations run in static initializers of other translation units,
    // whose order is unspecified, so a plain global might not be constructed yet when the first
    // one arrives.
    static std::vector<Registration> r;
    return r;
}

std::vector<Registration> sortedRegistry()
{
    std::vector<Registration> out = registry();
    // Stable, so that groups of equal order keep their registration order: 20, 10, 20 become 10,
    // the first 20, the second 20.
    std::stable_sort(out.begin(), out.end(), [](const Registration &a, const Registration &b) { return a.order < b.order; });
    return out;
}

} // namespace

bool registerHandler(int order, const char *name, HandlerFactory factory)
{
    registry().push_back(Registration{order, QString::fromUtf8(name), std::move(factory)});
    return true;
}

std::vector<std::unique_ptr<ActionHandler>> createHandlers(const Options &options)
{
    std::vector<std::unique_ptr<ActionHandler>> out;
    for (const Registration &r : sortedRegistry()) {
        // A factory may return null for these options; its group is then left out here, although
        // handlerNames() still lists it.
        if (auto handler = r.factory(options))
            out.push_back(std::move(handler));
    }
    return out;
}

QStringList handlerNames()
{
    QStringList out;
    for (const Registration &r : sortedRegistry())
        out.append(r.name);
    return out;
}

namespace {

QStringList &settingRegistry()
{
    static QStringList keys;
    return keys;
}

} // namespace

bool registerSettings(std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        settingRegistry().append(QString::fromLatin1(key));
    return true;
}

QStringList knownSettings()
{
    QStringList keys = settingRegistry();
    keys.removeDuplicates();
    keys.sort();
    return keys;
}

namespace {

QMap<QString, QStringList> &settingValueRegistry()
{
    static QMap<QString, QStringList> values;
    return values;
}

} // namespace

bool registerSettingValues(const char *key, std::initializer_list<const char *> values)
{
    // operator[] creates the entry if needed, so a second call for the same key adds to its
    // values. An empty value list leaves the key as unrestricted as one never registered.
    QStringList &known = settingValueRegistry()[QString::fromLatin1(key)];
    for (const char *value : values)
        known.append(QString::fromLatin1(value));
    return true;
}

QStringList settingValues(const QString &key)
{
    return settingValueRegistry().value(key);
}

QStringList assistantAnswer(const QString &question)
{
    // The answer quotes the question's start only: a question of many megabytes (a whole
    // document) gets an answer of a few lines, so that the server's memory follows the request,
    // not several copies of it in the answer too.
    constexpr int QuotedCharacters = 1000;
    int words = 0;
    bool inWord = false;
    for (const QChar c : question) {
        const bool space = c.isSpace();
        // Counts word starts, so runs of spaces do not matter: "  two  words" gives 2.
        words += !space && !inWord ? 1 : 0;
        inWord = !space;
    }
    QString text;
    if (words == 0) {
        text = QStringLiteral("Hello! I am the reference assistant of toviclient. Ask me anything and I will answer in a few words.");
    } else {
        // Cut before simplified(), so that a huge question is not copied whole; twice the limit
        // leaves room for whitespace that simplified() drops.
        QString asked = question.left(2 * QuotedCharacters).simplified();
        // The size limit is on the uncut question: a long one whose first part simplifies to "hi"
        // is no greeting.
        const bool greeting = question.size() < 64 &&
            (asked.compare(QStringLiteral("hello"), Qt::CaseInsensitive) == 0 ||
             asked.compare(QStringLiteral("hi"), Qt::CaseInsensitive) == 0);
        // The second test marks text lost to the first cut: 3000 characters that begin with many
        // spaces may leave fewer than 1000 here, yet still need the dots.
        if (asked.size() > QuotedCharacters || question.size() > 2 * QuotedCharacters)
            asked = asked.left(QuotedCharacters) + QStringLiteral("...");
        if (greeting)
            text = QStringLiteral("Hello! I am the reference assistant of toviclient. This answer travelled from a separate server "
                                  "process over the local socket, one piece at a time, and the library put it back together for you.");
        else
            text = QStringLiteral("You asked: \"%1\". I am the reference assistant of toviclient, a stand-in for the real service: "
                                  "I answer every question the same way, %2 words long, so that you can see a streamed answer arrive.")
                       .arg(asked)
                       .arg(words);
    }
    return answerPieces(text);
}

QStringList answerPieces(const QString &text)
{
    // Pieces of about three words, each keeping its trailing space, so that joining them gives
    // the text back.
    QStringList pieces;
    const QStringList words = text.split(QLatin1Char(' '));
    QString piece;
    for (int i = 0; i < words.size(); ++i) {
        piece += words.at(i);
        if (i + 1 < words.size())
            piece += QLatin1Char(' ');
        // Closes a piece after each third word and after the last: "a b c d" gives "a b c " and
        // "d". Doubled spaces yield empty words, which count too; an empty text gives one empty
        // piece.
        if ((i + 1) % 3 == 0 || i + 1 == words.size()) {
            pieces.append(piece);
            piece.clear();
        }
    }
    return pieces;
}

QByteArray replyMessageBytes(int state, const TextMap *resultMap, int seqid)
{
    using namespace apache::thrift::protocol;
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    TCompactProtocolT<apache::thrift::transport::TMemoryBuffer> out(buffer);
    out.writeMessageBegin("copilotIpcCall", T_REPLY, seqid);
    out.writeStructBegin("ToviServices_copilotIpcCall_presult");
    out.writeFieldBegin("success", T_STRUCT, 0);
    out.writeStructBegin("CopilotIpcResult");
    out.writeFieldBegin("state", T_I32, 1);
    out.writeI32(state);
    out.writeFieldEnd();
    // A null map leaves field 2 out altogether, whereas an empty map is written as a field with no
    // entries.
    if (resultMap) {
        out.writeFieldBegin("resultMap", T_MAP, 2);
        out.writeMapBegin(T_STRING, T_STRING, uint32_t(resultMap->size()));
        for (auto it = resultMap->constBegin(); it != resultMap->constEnd(); ++it) {
            out.writeString(it.key().toStdString());
            out.writeString(it.value().toStdString());
        }
        out.writeMapEnd();
        out.writeFieldEnd();
    }
    out.writeFieldStop();
    out.writeStructEnd();
    out.writeFieldEnd();
    out.writeFieldStop();
    out.writeStructEnd();
    out.writeMessageEnd();
    uint8_t *bytes = nullptr;
    uint32_t size = 0;
    buffer->getBuffer(&bytes, &size);
    // The pointer leads into the memory of buffer, which goes when this function returns; this
    // QByteArray constructor makes a copy.
    return QByteArray(reinterpret_cast<const char *>(bytes), int(size));
}

QString jsonText(const QVariantMap &object)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact));
}

} // namespace refserver
