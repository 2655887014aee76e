/*
 * Checks how errors travel through a task's stack of error contexts and how a single error
 * describes itself. An installer puts a context on the stack for its scope; a thrown error lands
 * in the innermost one, and what passes outward is decided when that scope closes. That is why
 * many tests open an inner block and look at the outer context only after it. Other tests save the
 * held errors to a bag or to JSON and read them back. The VErrorBase tests need no context: they
 * build errors directly and check their texts, JSON form and conversion from native codes.
 */
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/CapturedErrors.h"
#include "tests/support/ProcessTest.h"

#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/ILocalizer.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/errors/VErrorTaskContext.h"
#include "toolbox/json/JSONOptions.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/kernel/VProcess.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {
namespace {

// The three codes share the component TEST and differ in the number, which the generic text shows:
// kErrorB reads "Error code: 2 (TEST)".
constexpr VError kErrorA = MakeVError(FourCC("TEST"), 1);
constexpr VError kErrorB = MakeVError(FourCC("TEST"), 2);
constexpr VError kErrorC = MakeVError(FourCC("TEST"), 3);

using ErrorsTest = test::ProcessTest;

using test::Codes;

TEST_F(ErrorsTest, NestedContextsHandTheirErrorsOutwardAsKeepAndFilterSay)
{
    struct Row {
        const char* name;
        bool innerKeep;
        bool innerSilent;
        bool filterInner;
        std::vector<VError> outerHolds;
    };
    // Whether the inner context is silent makes no difference to what the outer one holds: the
    // rows differ in outcome by keep and by the filter.
    const Row rows[] = {
        {"keep, silent", true, true, false, {kErrorA, kErrorB}},
        {"keep, not silent", true, false, false, {kErrorA, kErrorB}},
        {"no keep, silent", false, true, false, {kErrorA}},
        {"no keep, not silent", false, false, false, {kErrorA}},
        // A filtered code turns the inner context silent and non-keeping.
        {"keep, filtered", true, false, true, {kErrorA}},
    };
    for (const Row& row : rows) {
        StErrorContextInstaller outer(true, true);
        // Thrown before the inner context exists, so the outer one holds kErrorA in every row,
        // whatever the inner one does with kErrorB.
        _ThrowError(kErrorA);
        {
            // Held by pointer because the two cases use different constructors: a list of codes
            // makes a filtering context, two flags make a plain one. It is destroyed at the
            // closing brace, before the outer context is examined.
            std::unique_ptr<StErrorContextInstaller> inner =
                row.filterInner ? std::make_unique<StErrorContextInstaller>(std::initializer_list<VError>{kErrorB})
                                : std::make_unique<StErrorContextInstaller>(row.innerKeep, row.innerSilent);
            _ThrowError(kErrorB);
            // Not keeping or filtering an error does not hide it from the context it was thrown
            // in: kErrorB is still the last error there.
            EXPECT_EQ(inner->GetLastError(), kErrorB) << row.name;
        }
        // Codes gives the errors oldest first, so a kept kErrorB stands after kErrorA and is also
        // the outer context's last error.
        EXPECT_EQ(Codes(*outer.GetContext()), row.outerHolds) << row.name;
        EXPECT_EQ(outer.GetLastError(), row.outerHolds.back()) << row.name;
    }
}

TEST_F(ErrorsTest, PushReportsSilenceFromTheContextsAbove)
{
    VErrorTaskContext* taskContext = VTask::GetErrorContext(true);
    ASSERT_NE(taskContext, nullptr);
    struct Row {
        const char* name;
        bool outerSilent;
        bool filtered;
        bool expectSilent;
    };
    const Row rows[] = {
        {"loud stack", false, false, false},
        {"silent outer context", true, false, true},
        {"filtered code", false, true, true},
    };
    for (const Row& row : rows) {
        StErrorContextInstaller outer(true, row.outerSilent);
        // The filter goes on the outer context while the push reaches the inner one, so the third
        // row shows that a filter further out silences the error although neither context is
        // silent.
        if (row.filtered)
            outer.GetContext()->AddErrorToFilter(kErrorC);
        StErrorContextInstaller inner(true, false);
        VRefPtr<VErrorBase> error(new VErrorBase(kErrorC), true);
        // Starts as the opposite of the expected answer, so a push that leaves the flag unwritten
        // fails the row.
        bool silent = !row.expectSilent;
        // Silence is reported through the flag alone; the push still answers true.
        EXPECT_TRUE(taskContext->PushError(error.Get(), &silent)) << row.name;
        EXPECT_EQ(silent, row.expectSilent) << row.name;
    }
}

TEST_F(ErrorsTest, BottomContextOutlivesItsInstallerAsTheTaskLastError)
{
    {
        StErrorContextInstaller run(true, true);
        _ThrowError(kErrorA);
        _ThrowError(kErrorB);
    }
    // Read after the installer is gone. Both errors were thrown under it, and the later one,
    // kErrorB, is what the task reports.
    EXPECT_EQ(VTask::GetLastError(), kErrorB);
    VTask::FlushErrors();
    EXPECT_EQ(VTask::GetLastError(), VE_OK);
}

TEST_F(ErrorsTest, ErrorsOfAnotherTaskAreNotSeenHere)
{
    // The other task writes this through a captured reference. It is read only after WaitForDeath
    // has succeeded, so the two tasks do not touch it at the same time.
    VError seenThere = VE_OK;
    VTask* task = new VTask(0, eTaskStylePreemptive, [&seenThere](VTask*) {
        StErrorContextInstaller context(true, true);
        _ThrowError(kErrorA);
        seenThere = context.GetLastError();
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    task->Release();
    EXPECT_EQ(seenThere, kErrorA);
    // The other task's kErrorA must not show up here, where nothing was thrown.
    EXPECT_EQ(VTask::GetLastError(), VE_OK);
}

TEST_F(ErrorsTest, MemoryFailureSetsTheFlagUntilFlushed)
{
    // The test installs no context of its own and asks the task itself for the flag, not an
    // installer.
    _ThrowError(VE_MEMORY_FULL);
    EXPECT_TRUE(VTask::FailedForMemory());
    VTask::FlushErrors();
    EXPECT_FALSE(VTask::FailedForMemory());
}

TEST_F(ErrorsTest, NativeCauseGoesBelowUnlessFiltered)
{
    const VError fileError = MakeVError(kCOMPONENT_TOOLBOX, 604);
    const VError cause = MakePosixVError(EACCES);
    {
        StErrorContextInstaller context(false, true);
        _PushRetainedError(new VErrorBase(fileError), cause);
        // The cause comes first in the list, so it lies below the file error, which stays the last
        // error a caller sees.
        EXPECT_EQ(Codes(*context.GetContext()), (std::vector<VError>{cause, fileError}));
    }
    {
        // Filtering fileError does not keep that error out of the context; it is still held, and
        // what disappears is its native cause.
        StErrorContextInstaller context({fileError});
        _PushRetainedError(new VErrorBase(fileError), cause);
        EXPECT_EQ(Codes(*context.GetContext()), (std::vector<VError>{fileError}));
    }
}

TEST_F(ErrorsTest, ContextParametersAreMergedIntoInnerErrors)
{
    StErrorContextInstaller outer(true, true);
    VValueBag* parameters = outer.GetContext()->GetParametersForPushedErrors(true);
    ErrorBagKeys::path.Set(*parameters, VString("/Applications/App.app"));
    // Set under p1 on purpose: the text given to _ThrowError also ends up as p1, so the two values
    // compete for one name.
    ErrorBagKeys::p1.Set(*parameters, VString("from the context"));
    {
        StErrorContextInstaller inner(true, true);
        VString text("from the thrower");
        _ThrowError(kErrorA, &text);
        // Merging happens as the error reaches the context that holds the parameters.
        EXPECT_FALSE(inner.GetContext()->GetLast()->GetParameters().AttributeExists(ErrorBagKeys::path));
    }
    // Looked at only after the inner scope has closed, since the error reaches the outer context,
    // and with it the parameters, at that moment.
    const VValueBag& merged = outer.GetContext()->GetLast()->GetParameters();
    EXPECT_EQ(ToUTF8(ErrorBagKeys::path.Get(merged)), "/Applications/App.app");
    // The context's attributes replace same-named ones of the error.
    EXPECT_EQ(ToUTF8(ErrorBagKeys::p1.Get(merged)), "from the context");
}

// A context recycled for the next installer starts without the parameters of the last one.
TEST_F(ErrorsTest, ARecycledContextForgetsTheParametersOfItsLastInstaller)
{
    // Stays installed throughout, so silentOne is not the bottom context, the one whose errors
    // outlive their installer.
    StErrorContextInstaller outer(true, false);
    {
        StErrorContextInstaller silentOne(true, true);
        // Only parameters are set here and nothing is thrown, so a path seen later could come only
        // from a context that was not reset.
        ErrorBagKeys::path.Set(*silentOne.GetContext()->GetParametersForPushedErrors(true), VString("/old/path"));
    }
    StErrorContextInstaller next(true, false);
    EXPECT_FALSE(next.GetContext()->HasParameters());
    _ThrowError(kErrorA);
    ASSERT_NE(next.GetContext()->GetLast(), nullptr);
    EXPECT_FALSE(next.GetContext()->GetLast()->GetParameters().AttributeExists(ErrorBagKeys::path));
}

TEST_F(ErrorsTest, SavedErrorsLoadBackAndBuildTheStackBag)
{
    VRefPtr<VValueBag> saved(new VValueBag(), true);
    {
        StErrorContextInstaller context(false, true);
        VString path("/tmp/x");
        _ThrowError(kErrorA, &path);
        _ThrowError(MakePosixVError(ENOENT));
        // Saving has to happen inside the scope, while the context still holds its errors.
        context.GetContext()->SaveToBag(*saved);
    }
    StErrorContextInstaller context(false, true);
    ASSERT_EQ(VTask::GetErrorContext(false)->PushErrorsFromBag(*saved), VE_OK);
    // Exactly the two loaded errors in their old order: nothing of the first context was left
    // behind to precede them.
    EXPECT_EQ(Codes(*context.GetContext()), (std::vector<VError>{kErrorA, MakePosixVError(ENOENT)}));
    const VErrorBase* first = context.GetContext()->GetFirst();
    EXPECT_EQ(ToUTF8(ErrorBagKeys::p1.Get(first->GetParameters())), "/tmp/x");
    // A loaded error carries the ID of the task that reads it back.
    EXPECT_EQ(first->GetTaskID(), VTask::GetCurrent()->GetID());

    VRefPtr<VValueBag> stack(new VValueBag(), true);
    // Takes no context as argument: the stack is built from the errors the current task holds,
    // here the two just loaded.
    VErrorTaskContext::BuildErrorStack(*stack);
    VBagArray* entries = stack->GetElements(ErrorBagKeys::stack_error);
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->GetCount(), 2);
    // GetNth counts from 1, so entry 2 is the error thrown second. Its errCode is the bare ENOENT,
    // with the component kept apart in componentSignature.
    const VValueBag& posix = *entries->GetNth(2);
    EXPECT_EQ(ToUTF8(ErrorBagKeys::componentSignature.Get(posix)), "POSX");
    EXPECT_EQ(ErrorBagKeys::errCode.Get(posix), ENOENT);
    EXPECT_EQ(ToUTF8(ErrorBagKeys::message.Get(posix)), std::strerror(ENOENT));
}

TEST_F(ErrorsTest, SavedJSONArrayReadsBackAsTextOneObjectPerError)
{
    VJSONValue saved;
    {
        StErrorContextInstaller context(false, true);
        context.GetContext()->SaveToJSONArray(saved);
        // Saving an empty context leaves the value undefined instead of making it an empty array.
        EXPECT_TRUE(saved.IsUndefined());
        _ThrowError(MakePosixVError(ENOENT));
        // The cast stores -10719 as 4294956577 in the unsigned code part; the JSON must give the
        // signed number back, both in errCode and in the message.
        _ThrowError(MakeVError(FourCC("TEST"), static_cast<uint32>(-10719)));
        context.GetContext()->SaveToJSONArray(saved);
    }
    VString text;
    ASSERT_EQ(saved.Stringify(text, JSON_WithQuotes), VE_OK);
    VJSONValue back;
    ASSERT_EQ(back.ParseFromString(text), VE_OK) << ToUTF8(text);
    ASSERT_TRUE(back.IsArray()) << ToUTF8(text);
    ASSERT_EQ(back.GetArray()->GetCount(), 2u);
    const struct {
        const char* component;
        double code;
        std::string message;
    } rows[] = {
        {"POSX", ENOENT, std::strerror(ENOENT)},
        {"TEST", -10719, "Error code: -10719 (TEST)"},
    };
    // GetAt counts from 0, unlike GetNth of the bag array.
    for (size_t i = 0; i < 2; ++i) {
        VJSONValue entry = back.GetArray()->GetAt(i);
        VString component;
        VString message;
        entry.GetProperty(VString("componentSignature")).GetString(component);
        entry.GetProperty(VString("message")).GetString(message);
        EXPECT_EQ(ToUTF8(component), rows[i].component) << i;
        EXPECT_EQ(entry.GetProperty(VString("errCode")).GetNumber(), rows[i].code) << i;
        EXPECT_EQ(ToUTF8(message), rows[i].message) << i;
    }
}

TEST(VErrorBase, JSONObjectHoldsCodeComponentAndMessageAndTheCrawlIsEmpty)
{
    VRefPtr<VErrorBase> error(new VErrorBase(MakePosixVError(EACCES)), true);
    VRefPtr<VJSONObject> object(error->CreateJSONObject(), true);
    VString component;
    VString message;
    // A single error's object uses the names "component" and "code", where the saved array uses
    // "componentSignature" and "errCode".
    object->GetProperty(VString("component")).GetString(component);
    object->GetProperty(VString("message")).GetString(message);
    EXPECT_EQ(object->GetProperty(VString("code")).GetNumber(), EACCES);
    EXPECT_EQ(ToUTF8(component), "POSX");
    EXPECT_EQ(ToUTF8(message), std::strerror(EACCES));
    EXPECT_EQ(object->GetPropertyCount(), 3);
    // Filled beforehand, so the check passes only if GetStackCrawl empties the string and does not
    // merely leave it alone.
    VString crawl("left over");
    error->GetStackCrawl(crawl);
    EXPECT_TRUE(crawl.IsEmpty());
}

TEST(VErrorBase, NativeErrorConversion)
{
    // Its number, 604, differs from the 600 that Carbon -43 maps to, so a mapped result cannot be
    // mistaken for the fallback.
    const VError fallback = MakeVError(kCOMPONENT_TOOLBOX, 604);
    struct Row {
        VError native;
        VError expected;
    };
    // Two Carbon codes have a counterpart of their own here, while Carbon -1 and the POSIX and
    // Mach codes become the fallback. A toolbox code and VE_OK pass through unchanged, but
    // VE_UNKNOWN_ERROR is replaced.
    const Row rows[] = {
        {MakePosixVError(13), fallback},
        {MakeVError(kCOMPONENT_MACH, 5), fallback},
        {MakeVError(kCOMPONENT_CARBON, static_cast<uint32>(-43)), MakeVError(kCOMPONENT_TOOLBOX, 600)},
        {MakeVError(kCOMPONENT_CARBON, static_cast<uint32>(-108)), VE_MEMORY_FULL},
        {MakeVError(kCOMPONENT_CARBON, static_cast<uint32>(-1)), fallback},
        {MakeVError(kCOMPONENT_TOOLBOX, 5), MakeVError(kCOMPONENT_TOOLBOX, 5)},
        {VE_UNKNOWN_ERROR, fallback},
        {VE_OK, VE_OK},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VErrorBase::EncodedNativeErrorToVError(row.native, fallback), row.expected)
            << "native " << std::hex << row.native;
}

class FixedLocalizer : public ILocalizer {
public:
    bool LocalizeErrorMessage(VError error, VString& out) const override
    {
        // Answering false hands the code on to the next source of text, so kErrorB and kErrorC get
        // no words from here although they share the component.
        if (error != kErrorA)
            return false;
        out.FromCString("Localized A");
        return true;
    }
    bool LocalizeStringWithKey(const VString&, VString&) const override { return false; }
};

TEST(VErrorBase, DescriptionsComeFromLocalizerThenSystemThenGenericText)
{
    FixedLocalizer localizer;
    VErrorBase::RegisterLocalizer(FourCC("TEST"), &localizer);
    struct Row {
        VError code;
        std::string description;
    };
    // One row per source: the localizer for kErrorA, the system's text for ENOENT, and the generic
    // text, with a signed number such as -3, where neither has an answer. kErrorC brings its own
    // description in its parameters, which is used instead of the generic text.
    const Row rows[] = {
        {kErrorA, "Localized A"},
        {kErrorB, "Error code: 2 (TEST)"},
        {MakePosixVError(ENOENT), std::strerror(ENOENT)},
        {MakeVError(kCOMPONENT_TOOLBOX, 600), "Error code: 600 (qarn)"},
        {MakeVError(kCOMPONENT_TOOLBOX, static_cast<uint32>(-3)), "Error code: -3 (qarn)"},
        {kErrorC, "The thrower's own words"},
    };
    for (const Row& row : rows) {
        VRefPtr<VErrorBase> error(new VErrorBase(row.code), true);
        if (row.code == kErrorC)
            ErrorBagKeys::error_description.Set(error->GetParameters(), VString("The thrower's own words"));
        VString text;
        error->GetErrorDescription(text);
        EXPECT_EQ(ToUTF8(text), row.description) << "code " << std::hex << row.code;
    }
    // The localizer is a local object registered by address, so the registration must end before
    // the test returns. The same kErrorA then falls back to the generic text.
    VErrorBase::UnregisterLocalizer(FourCC("TEST"));
    VRefPtr<VErrorBase> error(new VErrorBase(kErrorA), true);
    VString text;
    error->GetErrorDescription(text);
    EXPECT_EQ(ToUTF8(text), "Error code: 1 (TEST)");
}

TEST(VErrorBase, DumpNamesLocationAndTask)
{
    VRefPtr<VErrorBase> error(new VErrorBase(MakeVError(kCOMPONENT_TOOLBOX, 600)), true);
    VString text;
    error->DumpToString(text);
    // The description and the code line are equal here because this error has no text but the
    // generic one. It was never pushed to a task, and the task shows as 0.
    EXPECT_EQ(ToUTF8(text), "Error code: 600 (qarn)\nError code: 600 (qarn)\nqarnkits\ntask 0\n");
    VRefPtr<VErrorBase> other(new VErrorBase(kErrorB), true);
    // Replaces the dump still in the string. For TEST the location is the quoted component
    // signature, where the toolbox component gave a plain name.
    other->GetLocation(text);
    EXPECT_EQ(ToUTF8(text), "component: 'TEST'");
}

}  // namespace
}  // namespace qarn
