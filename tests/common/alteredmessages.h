// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#ifndef TOVI_TESTS_ALTEREDMESSAGES_H
#define TOVI_TESTS_ALTEREDMESSAGES_H

#include <QMetaType>
#include <QRandomGenerator>
#include <QTest>

#include <string>

Q_DECLARE_METATYPE(std::string)

/// message altered once at a random place: a byte changed, dropped or doubled, or the message cut
/// there. message must not be empty.
inline std::string alteredOnce(std::string message, QRandomGenerator &random)
{
    const size_t at = random.bounded(uint32_t(message.size()));
    switch (random.bounded(4)) {
    case 0:
        message[at] = char(random.bounded(256));
        break;
    case 1:
        message.erase(at, 1);
        break;
    case 2:
        message.insert(at, 1, message[at]);
        break;
    default:
        message.resize(at);
        break;
    }
    return message;
}

/// Rows of a test with the columns "message" (std::string) and "inPlace" (bool): plain, a message
/// the library reads in place, whose map's first value is "t1", altered in its sizes and its end.
/// Only a length spelt in more bytes than it needs is still read in place.
inline void addAlteredSizeRows(const std::string &plain)
{
    // "t1", the first value, is preceded by its length 2: the same length in two bytes.
    const size_t t1 = plain.find("t1");
    QTest::addRow("a length in more bytes than it needs")
        << plain.substr(0, t1 - 1) + std::string("\x82\x00", 2) + plain.substr(t1) << true;
    QTest::addRow("a length in six bytes") << plain.substr(0, t1 - 1) + std::string("\x82\x80\x80\x80\x80\x00", 6) + plain.substr(t1)
                                           << false;
    QTest::addRow("a length beyond the end") << plain.substr(0, t1 - 1) + std::string("\xff\xff\xff\x07", 4) + plain.substr(t1) << false;
    QTest::addRow("a negative length") << plain.substr(0, t1 - 1) + std::string("\xff\xff\xff\xff\x0f", 5) + plain.substr(t1) << false;
    const size_t count = plain.find(char(0x88)) - 1; // the map's count, before its types
    QTest::addRow("a count beyond the end") << plain.substr(0, count) + std::string("\xff\xff\x03", 3) + plain.substr(count + 1) << false;
    QTest::addRow("a negative count") << plain.substr(0, count) + std::string("\xff\xff\xff\xff\x0f", 5) + plain.substr(count + 1) << false;
    QTest::addRow("a count of zero with members after it")
        << plain.substr(0, count) + std::string(1, '\0') + plain.substr(count + 2) << false;
    QTest::addRow("bytes after the message") << plain + std::string("\x00\x01", 2) << false;
    QTest::addRow("cut before its last stop") << plain.substr(0, plain.size() - 1) << false;
    QTest::addRow("cut in a value") << plain.substr(0, t1 + 1) << false;
}

#endif
