#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "toolbox/errors/ILocalizer.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/errors/VErrorTaskContext.h"
#include "toolbox/kernel/VProcess.h"
#include "toolbox/kernel/VTask.h"

namespace qarn {
namespace {

constexpr VError kErrorA = MakeVError(FourCC("TEST"), 1);
constexpr VError kErrorB = MakeVError(FourCC("TEST"), 2);
constexpr VError kErrorC = MakeVError(FourCC("TEST"), 3);

// Errors are recorded only while a process object and the task manager exist.
class ErrorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fProcess.Init(0));
        VTask::FlushErrors();
    }
    void TearDown() override { VTask::FlushErrors(); }

    VProcess fProcess;
};

std::vector<VError> Codes(const VErrorContext& context)
{
    std::vector<VError> codes;
    for (const auto& error : context.GetErrors())
        codes.push_back(error->GetError());
    return codes;
}

TEST_F(ErrorsTest, NestedContextsHandTheirErrorsOutwardAsKeepAndFilterSay)
{
    struct Row {
        const char* name;
        bool innerKeep;
        bool innerSilent;
        bool filterInner;
        std::vector<VError> outerHolds;
    };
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
        _ThrowError(kErrorA);
        {
            std::unique_ptr<StErrorContextInstaller> inner =
                row.filterInner ? std::make_unique<StErrorContextInstaller>(std::initializer_list<VError>{kErrorB})
                                : std::make_unique<StErrorContextInstaller>(row.innerKeep, row.innerSilent);
            _ThrowError(kErrorB);
            EXPECT_EQ(inner->GetLastError(), kErrorB) << row.name;
        }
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
        if (row.filtered)
            outer.GetContext()->AddErrorToFilter(kErrorC);
        StErrorContextInstaller inner(true, false);
        VRefPtr<VErrorBase> error(new VErrorBase(kErrorC), true);
        bool silent = !row.expectSilent;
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
    EXPECT_EQ(VTask::GetLastError(), kErrorB);
    VTask::FlushErrors();
    EXPECT_EQ(VTask::GetLastError(), VE_OK);
}

TEST_F(ErrorsTest, ErrorsOfAnotherTaskAreNotSeenHere)
{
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
    EXPECT_EQ(VTask::GetLastError(), VE_OK);
}

TEST_F(ErrorsTest, MemoryFailureSetsTheFlagUntilFlushed)
{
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
        EXPECT_EQ(Codes(*context.GetContext()), (std::vector<VError>{cause, fileError}));
    }
    {
        StErrorContextInstaller context({fileError});
        _PushRetainedError(new VErrorBase(fileError), cause);
        EXPECT_EQ(Codes(*context.GetContext()), (std::vector<VError>{fileError}));
    }
}

TEST(VErrorBase, NativeErrorConversion)
{
    const VError fallback = MakeVError(kCOMPONENT_TOOLBOX, 604);
    struct Row {
        VError native;
        VError expected;
    };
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
    const Row rows[] = {
        {kErrorA, "Localized A"},
        {kErrorB, "Error code: 2 (TEST)"},
        {MakePosixVError(ENOENT), std::strerror(ENOENT)},
        {MakeVError(kCOMPONENT_TOOLBOX, 600), "Error code: 600 (qarn)"},
        {MakeVError(kCOMPONENT_TOOLBOX, static_cast<uint32>(-3)), "Error code: -3 (qarn)"},
    };
    for (const Row& row : rows) {
        VRefPtr<VErrorBase> error(new VErrorBase(row.code), true);
        VString text;
        error->GetErrorDescription(text);
        EXPECT_EQ(ToUTF8(text), row.description) << "code " << std::hex << row.code;
    }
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
    EXPECT_EQ(ToUTF8(text), "Error code: 600 (qarn)\nError code: 600 (qarn)\nqarnkits\ntask 0\n");
    VRefPtr<VErrorBase> other(new VErrorBase(kErrorB), true);
    other->GetLocation(text);
    EXPECT_EQ(ToUTF8(text), "component: 'TEST'");
}

}  // namespace
}  // namespace qarn
