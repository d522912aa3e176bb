// SPDX-FileCopyrightText: 2026 The toviclient developers
//
// SPDX-License-Identifier: Apache-2.0

// Error codes and their user-facing messages.
//
// The service answers with nine-digit codes for some failures; they are first mapped to the
// five-digit codes the message table knows. The message texts are the source texts of the
// "tovierrormsg" catalogue (context "ToviClientUtil"), installed by initErrorMessageResource().

#include "toviclientutil.h"

#include "tovilog.h"

#include <lumolite/khostservices.h>
#include <lumort/kapptranslators.h>

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

namespace {

// Turns an error code given as text into a translated message that shows the code.
// getErrorMessage() parses the text, passes the number through codeMapping(), finds a Message in
// messageTable(), lets studyingMessage() choose by kind where needed, and has fill() translate it
// and put in the code. Apart from that, initErrorMessageResource() installs the translations
// through the host's translator, and a static handler removes them at unload. Without the
// catalogue the lookups still work and give the English source texts.
const char kContext[] = "ToviClientUtil";

// The messages, by the way "%1" is filled: Text puts in the code as the caller wrote it,
// Number the parsed code in decimal.
struct Message {
    // The untranslated text, which is also the lookup key at run time: rewording it loses its
    // translation until the catalogue has the new wording. It is null in kStudying, which must
    // therefore never reach fill().
    const char *source;
    // The two differ when the caller's spelling is not the plain number: "0500" is shown as 500
    // under kServiceIssueRetry, while "040302" keeps its zero under kEnableAiRights.
    bool printsNumber;
};

const Message kServiceIssueRetry{QT_TRANSLATE_NOOP("ToviClientUtil", "The service is experiencing issues, Please try again later(%1)"),
                                 true};
const Message kEnableAiRights{QT_TRANSLATE_NOOP("ToviClientUtil", "Please enable AI rights to use this feature(%1)"), false};
const Message kTooManyAssociatedDevices{
    QT_TRANSLATE_NOOP("ToviClientUtil",
                      "There are too many devices associated with the current account. Please log out from some devices and try again(%1)"),
    false};
const Message kTooManyDevicesInUse{
    QT_TRANSLATE_NOOP("ToviClientUtil",
                      "Too many devices are currently using this account, Please log out from some devices and try again(%1)"),
    false};
const Message kQueueFull{QT_TRANSLATE_NOOP("ToviClientUtil", "There is a high volume of people in the queue. Please try again later(%1)"),
                         false};
const Message kStudyingDocument{
    QT_TRANSLATE_NOOP(
        "ToviClientUtil",
        "I am still studying and cannot analyze this document for the time being, please try to adjust the content or using a "
        "different document(%1)"),
    false};
const Message kStudyingData{
    QT_TRANSLATE_NOOP("ToviClientUtil",
                      "I am still studying and cannot analyze this data for the time being, please try to using a different dataset(%1)"),
    false};
const Message kStudyingQuestion{
    QT_TRANSLATE_NOOP("ToviClientUtil",
                      "I am still studying constantly and cannot answer this question for the time being, please try to ask again(%1)"),
    false};
const Message kTooFewWords{QT_TRANSLATE_NOOP("ToviClientUtil", "Please upload a document with more than 100 words(%1)"), false};
const Message kTooManyPages{QT_TRANSLATE_NOOP("ToviClientUtil", "Please upload documents within 500 pages(%1)"), false};
const Message kTooLarge{QT_TRANSLATE_NOOP("ToviClientUtil", "Please upload documents within 80 MB(%1)"), false};
const Message kShortenQuestion{QT_TRANSLATE_NOOP("ToviClientUtil", "Please shorten the question and try again(%1)"), false};
const Message kFileFormat{QT_TRANSLATE_NOOP("ToviClientUtil", "Please upload files in docx format, images, or PDFs without encryption(%1)"),
                          false};
const Message kReserved{QT_TRANSLATE_NOOP("ToviClientUtil", "Reserve an error code, there is no logic to trigger(%1)"), false};
const Message kAccountIssue{
    QT_TRANSLATE_NOOP("ToviClientUtil", "The account may be experiencing issues. Please retry or contact customer service(%1)"), false};
const Message kAccountBanned{
    QT_TRANSLATE_NOOP("ToviClientUtil",
                      "The current account is involved in a serious violation and has been banned from using Lumo AI(%1)"),
    false};
const Message kServiceErrorRetry{QT_TRANSLATE_NOOP("ToviClientUtil", "Service error, please try again(%1)"), false};
// Serves both the codes missing from messageTable() and text that is no number at all.
const Message kDefault{
    QT_TRANSLATE_NOOP("ToviClientUtil", "The service is experiencing issues, please try again later or contact customer service(%1)"),
    true};

// Placeholder in the message table for the codes whose text depends on the kind of content.
const Message kStudying{nullptr, false};

// Nine-digit service codes and the five-digit codes they stand for.
const QHash<int, int> &codeMapping()
{
    // One step only: a result is not mapped again. A target needs no entry in messageTable();
    // 401426002 becomes 41002, which is not listed there and so gets kDefault.
    static const QHash<int, int> table{
        {400000003, 40002}, {400426001, 50012}, {400426002, 50017}, {400426003, 50012}, {400426004, 50016}, {400426006, 50065},
        {400426013, 50018}, {400426021, 40000}, {401000001, 40005}, {401426002, 41002}, {401426003, 40006}, {403000002, 40302},
        {403000004, 50215}, {403000005, 50019}, {403000010, 41004}, {403426003, 40303}, {403426004, 40304}, {403426005, 40009},
        {404426002, 41003}, {429000001, 42901}, {500426360, 50023}, {500426362, 50027}, {429426002, 50072}, {429426003, 50073},
        {429426004, 50074}, {500000004, 50005}, {500426001, 50001}, {500426002, 50002}, {500426010, 50003}, {500426011, 50013},
        {500426020, 52001}, {500426021, 52002}, {500426022, 52003}, {500426023, 52004}, {500426024, 52005}, {500426025, 52006},
        {500426119, 50210}, {500426331, 51003}, {500426334, 51004}, {500426335, 50030}, {500426336, 51005}, {500426337, 51022},
        {500426361, 50026}, {500426410, 53002},
    };
    return table;
}

// Both ends belong to the range, so a single code is written with first equal to last.
struct CodeRange {
    int first;
    int last;
};

// Mapped codes and their messages; codes not listed get kDefault.
const QHash<int, const Message *> &messageTable()
{
    static const QHash<int, const Message *> table = [] {
        // The table holds addresses, not copies. The messages must therefore outlive it, which
        // namespace-scope constants do, and kStudying can be recognised by its address.
        QHash<int, const Message *> t;
        auto add = [&t](const Message &message, std::initializer_list<CodeRange> ranges) {
            for (const CodeRange &r : ranges) {
                // insert() replaces an earlier entry, so if two ranges overlapped, the one added
                // last would win.
                for (int code = r.first; code <= r.last; ++code)
                    t.insert(code, &message);
            }
        };
        // Gaps in these ranges are deliberate to the lookup: 50030 is left out between 50029 and
        // 50031 because it belongs to kShortenQuestion. The nine-digit codes are found here only
        // because codeMapping() has no entry for them; adding one there would make the entry here
        // unreachable from that code.
        add(kServiceIssueRetry,
            {{500, 500},
             {40000, 40000},
             {50001, 50005},
             {50007, 50007},
             {50009, 50009},
             {50013, 50013},
             {50015, 50015},
             {50026, 50029},
             {50031, 50044},
             {50062, 50063},
             {50066, 50069},
             {50201, 50203},
             {50209, 50212},
             {50214, 50214},
             {50216, 50217},
             {51002, 51002},
             {51009, 51009},
             {51011, 51011},
             {51015, 51021},
             {51023, 51025},
             {52001, 52006},
             {53002, 53002},
             {500426003, 500426003},
             {500426100, 500426102},
             {500426108, 500426109},
             {500426111, 500426115},
             {500426117, 500426118},
             {500426120, 500426123},
             {500426126, 500426127},
             {500426201, 500426203},
             {500426301, 500426302},
             {500426304, 500426305},
             {500426332, 500426333},
             {500426401, 500426402}});
        add(kEnableAiRights, {{40302, 40302}, {50008, 50008}, {50019, 50019}, {50024, 50024}, {50060, 50060}, {51012, 51013}});
        add(kTooManyAssociatedDevices, {{40303, 40303}, {50061, 50061}});
        add(kTooManyDevicesInUse, {{40304, 40304}});
        // 50073, between two of these codes, goes to kShortenQuestion instead.
        add(kQueueFull, {{42901, 42901}, {50072, 50072}, {50074, 50074}, {51004, 51004}});
        // These codes store the placeholder, and getErrorMessage() exchanges it for a real
        // message. For example, 403000004 maps to 50215, and kind 1 then gives kStudyingDocument.
        add(kStudying, {{50010, 50011}, {50014, 50014}, {50057, 50058}, {50215, 50215}, {51006, 51006}, {500426403, 500426403}});
        add(kTooFewWords, {{50012, 50012}, {50059, 50059}});
        add(kTooManyPages, {{50016, 50016}, {50055, 50055}});
        add(kTooLarge, {{50017, 50017}, {50056, 50056}});
        add(kShortenQuestion, {{50018, 50018}, {50030, 50030}, {50064, 50064}, {50073, 50073}, {51014, 51014}});
        add(kFileFormat, {{50065, 50065}});
        add(kReserved, {{50071, 50071}});
        add(kAccountIssue, {{51003, 51003}, {51007, 51008}, {51010, 51010}, {500426330, 500426330}});
        add(kAccountBanned, {{403000003, 403000003}});
        add(kServiceErrorRetry, {{500426326, 500426326}});
        return t;
    }();
    return table;
}

// Any kind other than 1 and 2 counts as a question, so an unknown value still gets a usable
// message.
const Message &studyingMessage(int kind)
{
    switch (kind) {
    case 1:
        return kStudyingDocument;
    case 2:
        return kStudyingData;
    default:
        return kStudyingQuestion;
    }
}

QString fill(const Message &message, const QString &codeText, int code)
{
    // Translated on every call rather than stored, so the text follows the translators installed
    // at that moment.
    const QString text = QCoreApplication::translate(kContext, message.source);
    return text.arg(message.printsNumber ? QString::number(code) : codeText);
}

// The catalogue's owner is identified by an address inside this library.
void moduleAnchor() { }

// Installing and uninstalling must pass the same token, and the address of a function stays the
// same while the library is loaded.
const void *moduleToken()
{
    return reinterpret_cast<const void *>(&moduleAnchor);
}

// Asked anew each time and not cached, because the host's services may be gone by the time the
// unload handler runs. Callers must check for null.
KAppTranslators *hostTranslator()
{
    KHostServices *services = KHostServices::instance();
    return services ? services->translator() : nullptr;
}

// Not a static QString: the unload handler runs while statics are being destroyed.
QString pluginName()
{
    return QStringLiteral("tovisdk");
}

// Removes the catalogue again when the library is unloaded (or the process ends), as long as the
// host's application object and translators still exist then.
struct TranslationUnloadHandler {
    ~TranslationUnloadHandler()
    {
        // The name and token must match those given at installation. With no translator left there
        // is nothing to remove from, and the step is skipped.
        if (KAppTranslators *translator = hostTranslator())
            translator->uninstallPluginTranslation(pluginName(), moduleToken());
    }
};

} // namespace

// kind matters only for codes listed under kStudying. The message shows the caller's code, not the
// mapped one: "400426001" is looked up as 50012, gives kTooFewWords and ends in (400426001).
QString ToviClientUtil::getErrorMessage(const QString &errorCode, int kind)
{
    bool ok = false;
    // Fails for text that is not a decimal number and for values beyond int, such as "3000000000".
    const int code = errorCode.toInt(&ok, 10);
    if (!ok) {
        TOVI_CLIENT_WARNING("ToviClientUtil::getErrorMessage", QStringLiteral("get an illegal errorCode: [%1]").arg(errorCode));
        // fill() is bypassed because kDefault prints the parsed number, which is 0 after a failed
        // parse; the caller's own text is shown instead.
        return QCoreApplication::translate(kContext, kDefault.source).arg(errorCode);
    }
    const int mapped = codeMapping().value(code, code);
    const Message *message = messageTable().value(mapped, &kDefault);
    // Must come before fill(), as the placeholder has no text to translate.
    if (message == &kStudying)
        message = &studyingMessage(kind);
    return fill(*message, errorCode, code);
}

// Call this once the application object and the host's translator exist: the first call settles it
// for the process, and later calls do nothing even if that one found no translator.
void ToviClientUtil::initErrorMessageResource()
{
    static const bool done = [] {
        if (QCoreApplication::instance()) {
            if (KAppTranslators *translator = hostTranslator())
                translator->installPluginTranslation(pluginName(), QStringList{QStringLiteral("tovierrormsg")}, moduleToken());
        }
        // Constructed on the first call only, so a process that never gets here runs no removal at
        // unload.
        static TranslationUnloadHandler unloadHandler;
        Q_UNUSED(unloadHandler)
        return true;
    }();
    Q_UNUSED(done)
}
