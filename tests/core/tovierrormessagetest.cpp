// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

#include "toviclientutil.h"

#include "logcapture.h"
#include "tovitestmain.h"

#include <QTest>

namespace {
// Pins the text ToviClientUtil::getErrorMessage returns for a code given as a string and a kind
// given as an int. The constants are the expected templates, with %1 in the place of the code, and
// message_data and rangeEnds_data pair them with codes for one shared check in message(). A third
// table compares a mapped code with its target by calling the function for both, and the last one
// checks that a code which is not a number is logged as well as answered. Texts are compared
// exactly, so a change of wording has to be made here too.
const QString kServiceIssueRetry = QStringLiteral("The service is experiencing issues, Please try again later(%1)");
const QString kEnableAiRights = QStringLiteral("Please enable AI rights to use this feature(%1)");
const QString kTooManyAssociatedDevices =
    QStringLiteral("There are too many devices associated with the current account. Please log out from some devices and try again(%1)");
const QString kTooManyDevicesInUse =
    QStringLiteral("Too many devices are currently using this account, Please log out from some devices and try again(%1)");
const QString kQueueFull = QStringLiteral("There is a high volume of people in the queue. Please try again later(%1)");
// The three studying texts answer the same codes and the kind picks one: 1 gives this one, 2 the
// data text, and 0 or an unknown kind such as 7 the question text.
const QString kStudyingDocument = QStringLiteral("I am still studying and cannot analyze this document for the time being, please try to "
                                                 "adjust the content or using a different document(%1)");
const QString kStudyingData =
    QStringLiteral("I am still studying and cannot analyze this data for the time being, please try to using a different dataset(%1)");
const QString kStudyingQuestion =
    QStringLiteral("I am still studying constantly and cannot answer this question for the time being, please try to ask again(%1)");
const QString kTooFewWords = QStringLiteral("Please upload a document with more than 100 words(%1)");
const QString kTooManyPages = QStringLiteral("Please upload documents within 500 pages(%1)");
const QString kTooLarge = QStringLiteral("Please upload documents within 80 MB(%1)");
const QString kShortenQuestion = QStringLiteral("Please shorten the question and try again(%1)");
const QString kFileFormat = QStringLiteral("Please upload files in docx format, images, or PDFs without encryption(%1)");
const QString kReserved = QStringLiteral("Reserve an error code, there is no logic to trigger(%1)");
const QString kAccountIssue = QStringLiteral("The account may be experiencing issues. Please retry or contact customer service(%1)");
const QString kAccountBanned =
    QStringLiteral("The current account is involved in a serious violation and has been banned from using Lumo AI(%1)");
const QString kServiceErrorRetry = QStringLiteral("Service error, please try again(%1)");
// Close to kServiceIssueRetry but a separate text: this is the answer for codes with no message of
// their own and for input that does not parse as an int, so the two must not be merged.
const QString kDefault = QStringLiteral("The service is experiencing issues, please try again later or contact customer service(%1)");

// No closing part, so a search for it finds the warning whatever code follows.
const QString kIllegalCode = QStringLiteral("get an illegal errorCode: [");
} // namespace

class ToviErrorMessageTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void message_data();
    void message();
    void rangeEnds_data();
    // Borrows the body of message(). QFETCH reads from the table of the test that is running, so
    // this works as long as rangeEnds_data has the same column names and types as message_data.
    void rangeEnds() { message(); }
    void mappedCodeSharesTheTargetsMessage_data();
    void mappedCodeSharesTheTargetsMessage();
    void illegalCodeIsLogged_data();
    void illegalCodeIsLogged();
};

void ToviErrorMessageTest::message_data()
{
    // A string, because the rows need input that an int column could not hold: letters, an empty
    // code, leading zeros and a number too large for int.
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");

    QTest::addRow("500 pages") << "50016" << 0 << kTooManyPages.arg(QStringLiteral("50016"));
    // The mapping chooses the text only. 400426004 takes the 500-page message of 50016 but prints
    // the code that was passed in.
    QTest::addRow("mapped to 500 pages") << "400426004" << 0 << kTooManyPages.arg(QStringLiteral("400426004"));
    QTest::addRow("mapped to 50001 prints the unmapped number") << "500426001" << 0 << kServiceIssueRetry.arg(QStringLiteral("500426001"));
    // Input that does not parse as an int falls to the default text and is printed as it came, so
    // the empty code leaves an empty pair of brackets.
    QTest::addRow("letters") << "abc" << 0 << kDefault.arg(QStringLiteral("abc"));
    QTest::addRow("empty code") << "" << 0 << kDefault.arg(QString());
    // 99999999999 is above 2147483647, the largest int, so it counts as no number rather than
    // being cut down to some other code.
    QTest::addRow("beyond int") << "99999999999" << 0 << kDefault.arg(QStringLiteral("99999999999"));
    QTest::addRow("studying, document") << "51006" << 1 << kStudyingDocument.arg(QStringLiteral("51006"));
    QTest::addRow("studying, data") << "51006" << 2 << kStudyingData.arg(QStringLiteral("51006"));
    QTest::addRow("studying, question") << "51006" << 0 << kStudyingQuestion.arg(QStringLiteral("51006"));
    QTest::addRow("studying, unknown kind") << "50010" << 7 << kStudyingQuestion.arg(QStringLiteral("50010"));
    QTest::addRow("studying, mapped 403000004") << "403000004" << 1 << kStudyingDocument.arg(QStringLiteral("403000004"));
    QTest::addRow("studying, nine digits") << "500426403" << 2 << kStudyingData.arg(QStringLiteral("500426403"));
    // Leading zeros do not change which message is found, but they show how it is filled: this
    // text and the studying one keep the code as passed, here "0050016", while the service issue
    // and default texts print the parsed number, so "0050001" ends in (50001) and "00401" in
    // (401).
    QTest::addRow("leading zeros, text message") << "0050016" << 0 << kTooManyPages.arg(QStringLiteral("0050016"));
    QTest::addRow("leading zeros, number message") << "0050001" << 0 << kServiceIssueRetry.arg(QStringLiteral("50001"));
    QTest::addRow("leading zeros, default prints the number") << "00401" << 0 << kDefault.arg(QStringLiteral("401"));
    QTest::addRow("leading zeros, studying") << "0051006" << 1 << kStudyingDocument.arg(QStringLiteral("0051006"));
    QTest::addRow("plain 500") << "500" << 0 << kServiceIssueRetry.arg(QStringLiteral("500"));
    QTest::addRow("range start 50031") << "50031" << 0 << kServiceIssueRetry.arg(QStringLiteral("50031"));
    QTest::addRow("range end 50044") << "50044" << 0 << kServiceIssueRetry.arg(QStringLiteral("50044"));
    // One past the run that ends at 50044: the neighbour must fall to the default instead of being
    // drawn into the run.
    QTest::addRow("past range end 50045") << "50045" << 0 << kDefault.arg(QStringLiteral("50045"));
    QTest::addRow("nine-digit range 500426111") << "500426111" << 0 << kServiceIssueRetry.arg(QStringLiteral("500426111"));
    QTest::addRow("gap 500426116") << "500426116" << 0 << kDefault.arg(QStringLiteral("500426116"));
    QTest::addRow("500426003 is not mapped") << "500426003" << 0 << kServiceIssueRetry.arg(QStringLiteral("500426003"));
    QTest::addRow("AI rights") << "50024" << 0 << kEnableAiRights.arg(QStringLiteral("50024"));
    QTest::addRow("AI rights, mapped") << "403000002" << 0 << kEnableAiRights.arg(QStringLiteral("403000002"));
    QTest::addRow("associated devices") << "50061" << 0 << kTooManyAssociatedDevices.arg(QStringLiteral("50061"));
    QTest::addRow("devices in use, mapped") << "403426004" << 0 << kTooManyDevicesInUse.arg(QStringLiteral("403426004"));
    QTest::addRow("queue") << "51004" << 0 << kQueueFull.arg(QStringLiteral("51004"));
    QTest::addRow("queue, mapped") << "429000001" << 0 << kQueueFull.arg(QStringLiteral("429000001"));
    QTest::addRow("100 words") << "50059" << 0 << kTooFewWords.arg(QStringLiteral("50059"));
    QTest::addRow("80 MB") << "50056" << 0 << kTooLarge.arg(QStringLiteral("50056"));
    QTest::addRow("shorten") << "51014" << 0 << kShortenQuestion.arg(QStringLiteral("51014"));
    QTest::addRow("shorten, mapped to 50030") << "500426335" << 0 << kShortenQuestion.arg(QStringLiteral("500426335"));
    QTest::addRow("file format") << "50065" << 0 << kFileFormat.arg(QStringLiteral("50065"));
    QTest::addRow("reserved") << "50071" << 0 << kReserved.arg(QStringLiteral("50071"));
    QTest::addRow("account") << "500426330" << 0 << kAccountIssue.arg(QStringLiteral("500426330"));
    QTest::addRow("account, mapped to 51003") << "500426331" << 0 << kAccountIssue.arg(QStringLiteral("500426331"));
    QTest::addRow("banned") << "403000003" << 0 << kAccountBanned.arg(QStringLiteral("403000003"));
    QTest::addRow("service error") << "500426326" << 0 << kServiceErrorRetry.arg(QStringLiteral("500426326"));
    QTest::addRow("unknown 401") << "401" << 0 << kDefault.arg(QStringLiteral("401"));
    QTest::addRow("unknown 41002") << "41002" << 0 << kDefault.arg(QStringLiteral("41002"));
    // A mapping whose target has no message ends at the default, still with the code passed in:
    // (500426360).
    QTest::addRow("mapped to an unknown code") << "500426360" << 0 << kDefault.arg(QStringLiteral("500426360"));
    // The sign is part of the number, so -50016 does not find the message of 50016, and the
    // default prints it with the minus.
    QTest::addRow("negative") << "-50016" << 0 << kDefault.arg(QStringLiteral("-50016"));
}

// Each run of codes that shares a message, at both of its ends and just beyond them: the first
// and last code of every run the message table gives ("50001 to 50005", "51007, 51008", ...) and
// their neighbours, with the message the table gives each.
void ToviErrorMessageTest::rangeEnds_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    // The entries pin both sides of a bound. 50025 expects the default, 50026 and 50029 the
    // service issue text, 50030 the text about shortening the question, and 50031 the service
    // issue text again, so a bound moved by one in either direction changes the result of a row.
    // Gaps count as well: 500426116 alone falls to the default between 500426115 and 500426117.
    const struct {
        int code;
        const QString *message;
    } ends[] = {{50000, &kDefault},
                {50001, &kServiceIssueRetry},
                {50005, &kServiceIssueRetry},
                {50006, &kDefault},
                {50025, &kDefault},
                {50026, &kServiceIssueRetry},
                {50029, &kServiceIssueRetry},
                {50030, &kShortenQuestion},
                {50031, &kServiceIssueRetry},
                {50044, &kServiceIssueRetry},
                {50045, &kDefault},
                {50065, &kFileFormat},
                {50066, &kServiceIssueRetry},
                {50069, &kServiceIssueRetry},
                {50070, &kDefault},
                {50200, &kDefault},
                {50201, &kServiceIssueRetry},
                {50203, &kServiceIssueRetry},
                {50204, &kDefault},
                {50208, &kDefault},
                {50209, &kServiceIssueRetry},
                {50212, &kServiceIssueRetry},
                {50213, &kDefault},
                {51014, &kShortenQuestion},
                {51015, &kServiceIssueRetry},
                {51021, &kServiceIssueRetry},
                {51022, &kDefault},
                {51023, &kServiceIssueRetry},
                {51025, &kServiceIssueRetry},
                {51026, &kDefault},
                {52000, &kDefault},
                {52001, &kServiceIssueRetry},
                {52006, &kServiceIssueRetry},
                {52007, &kDefault},
                {500426099, &kDefault},
                {500426100, &kServiceIssueRetry},
                {500426102, &kServiceIssueRetry},
                {500426103, &kDefault},
                {500426110, &kDefault},
                {500426111, &kServiceIssueRetry},
                {500426115, &kServiceIssueRetry},
                {500426116, &kDefault},
                {500426120, &kServiceIssueRetry},
                {500426123, &kServiceIssueRetry},
                {500426124, &kDefault},
                {500426200, &kDefault},
                {500426201, &kServiceIssueRetry},
                {500426203, &kServiceIssueRetry},
                {500426204, &kDefault},
                {50009, &kServiceIssueRetry},
                {50010, &kStudyingQuestion},
                {50011, &kStudyingQuestion},
                {50012, &kTooFewWords},
                {50056, &kTooLarge},
                {50057, &kStudyingQuestion},
                {50058, &kStudyingQuestion},
                {50059, &kTooFewWords},
                {50061, &kTooManyAssociatedDevices},
                {50062, &kServiceIssueRetry},
                {50063, &kServiceIssueRetry},
                {50064, &kShortenQuestion},
                {50215, &kStudyingQuestion},
                {50216, &kServiceIssueRetry},
                {50217, &kServiceIssueRetry},
                {50218, &kDefault},
                {51006, &kStudyingQuestion},
                {51007, &kAccountIssue},
                {51008, &kAccountIssue},
                {51009, &kServiceIssueRetry},
                {51011, &kServiceIssueRetry},
                {51012, &kEnableAiRights},
                {51013, &kEnableAiRights},
                {500426107, &kDefault},
                {500426108, &kServiceIssueRetry},
                {500426109, &kServiceIssueRetry},
                {500426117, &kServiceIssueRetry},
                {500426118, &kServiceIssueRetry},
                {500426125, &kDefault},
                {500426126, &kServiceIssueRetry},
                {500426127, &kServiceIssueRetry},
                {500426128, &kDefault},
                {500426300, &kDefault},
                {500426301, &kServiceIssueRetry},
                {500426302, &kServiceIssueRetry},
                {500426303, &kDefault},
                {500426304, &kServiceIssueRetry},
                {500426305, &kServiceIssueRetry},
                {500426306, &kDefault},
                {500426332, &kServiceIssueRetry},
                {500426333, &kServiceIssueRetry},
                {500426400, &kDefault},
                {500426401, &kServiceIssueRetry},
                {500426402, &kServiceIssueRetry},
                {500426403, &kStudyingQuestion}};
    for (const auto &end : ends) {
        const QString code = QString::number(end.code);
        // Kind 0 makes the studying codes expect the question text: 50010 becomes the row "50010"
        // with kStudyingQuestion ending in (50010).
        QTest::addRow("%s", qPrintable(code)) << code << 0 << end.message->arg(code);
    }
}

// Serves two tables, so it may rely only on the columns code, kind and expected, which both
// define.
void ToviErrorMessageTest::message()
{
    QFETCH(QString, code);
    QFETCH(int, kind);
    QFETCH(QString, expected);
    QCOMPARE(ToviClientUtil::getErrorMessage(code, kind), expected);
}

// A nine-digit service code reads like the five-digit code it maps to, with the service's code in
// place of "%1". A few pairs of the mapping table, one for each kind of message they reach: a
// text message, a number message, the messages chosen by kind, and the default.
void ToviErrorMessageTest::mappedCodeSharesTheTargetsMessage_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("mapped");
    QTest::addRow("500 pages") << 400426004 << 50016;
    QTest::addRow("queue") << 429426002 << 50072;
    QTest::addRow("shorten") << 500426335 << 50030;
    // A pair whose text varies with the kind; it is the reason the check goes through 0, 1 and 2.
    QTest::addRow("studying") << 403000004 << 50215;
    QTest::addRow("service issue") << 500426001 << 50001;
    QTest::addRow("last pair") << 500426410 << 53002;
    QTest::addRow("default") << 401426002 << 41002;
}

void ToviErrorMessageTest::mappedCodeSharesTheTargetsMessage()
{
    QFETCH(int, code);
    QFETCH(int, mapped);
    for (int kind : {0, 1, 2}) {
        // The function itself supplies the expected text, so what is compared here is that both
        // codes share a message; the wording is pinned by the rows of message_data.
        QString expected = ToviClientUtil::getErrorMessage(QString::number(mapped), kind);
        // The brackets are part of the search, so nothing but the code in its place at the end is
        // swapped: for 400426004 and 50016, "within 500 pages(50016)" becomes "within 500
        // pages(400426004)".
        expected.replace(QLatin1Char('(') + QString::number(mapped) + QLatin1Char(')'),
                         QLatin1Char('(') + QString::number(code) + QLatin1Char(')'));
        QCOMPARE(ToviClientUtil::getErrorMessage(QString::number(code), kind), expected);
    }
}

void ToviErrorMessageTest::illegalCodeIsLogged_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("illegal");
    QTest::addRow("letters") << "abc" << true;
    // A leading run of digits is not enough: "500x" must not be taken for 500, which has a message
    // of its own.
    QTest::addRow("digits then letters") << "500x" << true;
    QTest::addRow("empty") << "" << true;
    // Codes are read as decimal only; a parse that worked out the base from the prefix would
    // accept 0x1f as 31.
    QTest::addRow("hexadecimal") << "0x1f" << true;
    QTest::addRow("number") << "50016" << false;
}

void ToviErrorMessageTest::illegalCodeIsLogged()
{
    QFETCH(QString, code);
    QFETCH(bool, illegal);
    // Created before the call, so that the call's warning falls within the capture.
    LogCapture log;
    const QString message = ToviClientUtil::getErrorMessage(code, 0);
    // Pinned as a whole, prefix and function name included; a reworded warning fails here.
    const QString line =
        QStringLiteral("__ai_copilot__>func: ToviClientUtil::getErrorMessage, warning: get an illegal errorCode: [%1]").arg(code);
    if (illegal) {
        // The warning comes on top of the answer and does not replace it: "500x" still yields the
        // default text, ending in (500x).
        QCOMPARE(message, kDefault.arg(code));
        QCOMPARE(log.texts(QStringLiteral("toviclient")), QStringList{line});
        QCOMPARE(log.lines().constFirst().type, QtWarningMsg);
    } else {
        // Searches by the common start of the warning, so the code inside the brackets does not
        // matter; other log lines are allowed here.
        QCOMPARE(log.count(kIllegalCode), 0);
    }
}

TOVI_TEST_MAIN(ToviErrorMessageTest)
#include "tovierrormessagetest.moc"
