/*
 * Checks the base value class, the static registry that turns a kind number into a value info and
 * then a value, and the array classes. Small local subclasses stand in where a real value would
 * hide the base behaviour: one counts flag hooks, one records what reaches its real setter, and
 * one info has different kind numbers. Infos enter the registry when constructed, so tests that
 * add one use numbers of their own and depend on object lifetime to clean up. Created and cloned
 * values belong to the caller, hence the unique_ptr around them.
 */
#include "toolbox/values/VValue.h"

#include <gtest/gtest.h>

#include <memory>

#include "toolbox/files/VPtrStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VArrayString.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VDuration.h"
#include "toolbox/values/VTime.h"
#include "toolbox/values/VByte.h"
#include "toolbox/values/VEmpty.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VValueInfo.h"
#include "toolbox/values/VValueInfo_default.h"
#include "toolbox/values/VValueMultiple.h"
#include "toolbox/values/VWord.h"

namespace qarn {
namespace {

// A value that names no kind and counts the calls of its flag hooks.
class CountingValue : public VValue {
public:
    CountingValue* Clone() const override { return new CountingValue(*this); }

    // Counts transitions, not calls: the tests below call a setter twice with one value and expect
    // a single increment.
    int nullChanges = 0;
    int dirtyChanges = 0;

protected:
    void DoNullChanged() override { ++nullChanges; }
    void DoDirtyChanged() override { ++dirtyChanges; }
};

TEST(VValueTest, SetNullOnACleanValueSetsNullAndDirtyOnce)
{
    CountingValue value;
    ASSERT_FALSE(value.IsNull());
    ASSERT_FALSE(value.IsDirty());

    // Setting null on a clean value also marks it dirty, so this one call moves both counters from
    // 0 to 1.
    value.SetNull(true);
    EXPECT_TRUE(value.IsNull());
    EXPECT_TRUE(value.IsDirty());
    EXPECT_EQ(value.nullChanges, 1);
    EXPECT_EQ(value.dirtyChanges, 1);

    // The flag already has this value, so neither hook runs again.
    value.SetNull(true);
    EXPECT_EQ(value.nullChanges, 1);
    EXPECT_EQ(value.dirtyChanges, 1);
}

TEST(VValueTest, SetNullOnADirtyValueCallsOnlyTheNullHook)
{
    CountingValue value;
    // This call accounts for the only dirty change expected below. The two null changes that
    // follow find the value already dirty, so only the null counter moves, to 2.
    value.SetDirty(true);
    value.SetNull(true);
    value.SetNull(false);
    EXPECT_FALSE(value.IsNull());
    EXPECT_EQ(value.nullChanges, 2);
    EXPECT_EQ(value.dirtyChanges, 1);

    // The first call clears the flag and brings the count to 2; the second changes nothing and
    // must not call the hook.
    value.SetDirty(false);
    value.SetDirty(false);
    EXPECT_FALSE(value.IsDirty());
    EXPECT_EQ(value.dirtyChanges, 2);
}

TEST(VValueTest, AValueWithoutKindReportsTheSharedNoKindInfo)
{
    CountingValue value;
    const VValueInfo* info = value.GetValueInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(value.GetValueKind(), VK_UNDEFINED);
    // Compares addresses: two separate objects and the registry lookup must all yield one shared
    // info object, not equal copies.
    EXPECT_EQ(CountingValue().GetValueInfo(), info);
    EXPECT_EQ(VValue::ValueInfoFromValueKind(VK_UNDEFINED), info);

    // Even the info without a kind can generate. It yields a null VEmpty, so the caller gets an
    // object rather than a null pointer.
    std::unique_ptr<VValue> generated(info->Generate());
    ASSERT_NE(dynamic_cast<VEmpty*>(generated.get()), nullptr);
    EXPECT_TRUE(generated->IsNull());
}

TEST(VValueTest, NewValueFromValueKindCreatesEachScalarKind)
{
    struct Row {
        const char* name;
        ValueKind kind;
        bool null;
    };
    const Row rows[] = {
        {"empty", VK_EMPTY, true}, {"boolean", VK_BOOLEAN, false}, {"byte", VK_BYTE, false},
        {"word", VK_WORD, false},  {"long", VK_LONG, false},       {"long8", VK_LONG8, false},
        {"real", VK_REAL, false},  {"string", VK_STRING, false},
    };
    for (const Row& row : rows) {
        std::unique_ptr<VValue> value(VValue::NewValueFromValueKind(row.kind));
        ASSERT_NE(value, nullptr) << row.name;
        EXPECT_EQ(value->GetValueKind(), row.kind) << row.name;
        EXPECT_EQ(value->IsNull(), row.null) << row.name;
        ASSERT_NE(value->IsVValueSingle(), nullptr) << row.name;
        // A freshly made value converts to 0 whatever its kind, including the null VEmpty and the
        // string without text.
        EXPECT_EQ(value->IsVValueSingle()->GetLong8(), 0) << row.name;
        EXPECT_EQ(VValue::ValueInfoFromValueKind(row.kind)->GetKind(), row.kind) << row.name;
    }
}

TEST(VValueTest, UnusedKindsCreateNothing)
{
    // Number 250 is also borrowed by the registration test below. That test leaves it
    // unregistered, so this row holds whichever of the two runs first.
    for (ValueKind kind : {ValueKind{7}, ValueKind{12}, ValueKind{14}, ValueKind{99}, ValueKind{250}}) {
        EXPECT_EQ(VValue::NewValueFromValueKind(kind), nullptr) << "kind " << kind;
        EXPECT_EQ(VValue::ValueInfoFromValueKind(kind), nullptr) << "kind " << kind;
    }
}

TEST(VValueTest, RegistrationReplacesAndUnregistrationRemoves)
{
    constexpr ValueKind kTestKind = 250;
    // Constructing the info is what registers it; no separate call is made.
    auto first = std::make_unique<VValueInfo_default<VLong, kTestKind>>();
    EXPECT_EQ(VValue::ValueInfoFromValueKind(kTestKind), first.get());
    {
        // The same number is taken over by the newest info while the first object is still alive,
        // so values made now are VWord, not VLong.
        VValueInfo_default<VWord, kTestKind> second;
        EXPECT_EQ(VValue::ValueInfoFromValueKind(kTestKind), &second);
        std::unique_ptr<VValue> value(VValue::NewValueFromValueKind(kTestKind));
        EXPECT_NE(dynamic_cast<VWord*>(value.get()), nullptr);
    }
    // Leaving the block destroyed the second info and emptied the slot. The replaced first info
    // does not come back, although it still exists.
    EXPECT_EQ(VValue::ValueInfoFromValueKind(kTestKind), nullptr);
    // Destroying an info that no longer holds the slot must be harmless, and must not disturb
    // other kinds such as VK_LONG.
    first.reset();
    EXPECT_EQ(VValue::ValueInfoFromValueKind(kTestKind), nullptr);
    EXPECT_NE(VValue::ValueInfoFromValueKind(VK_LONG), nullptr);
}

TEST(VValueTest, TheTrueKindIsTheRegistryKey)
{
    class AliasInfo : public VValueInfo {
    public:
        // The first number is what GetKind reports, the second is the key in the registry. Were
        // the first used as key, this object would displace VLong::sInfo, which the last check
        // rules out.
        AliasInfo() : VValueInfo(VK_LONG, 252) {}
        VValue* Generate() const override { return new VLong(); }
        VValue* Generate(VBlob*) const override { return new VLong(); }
        VValue* LoadFromPtr(const void* data, bool) const override { return new VLong(data, false); }
        void* ByteSwapPtr(void* data, bool) const override { return data; }
    };
    AliasInfo alias;
    EXPECT_EQ(VValue::ValueInfoFromValueKind(252), &alias);
    EXPECT_EQ(alias.GetKind(), VK_LONG);
    EXPECT_EQ(VValue::ValueInfoFromValueKind(VK_LONG), &VLong::sInfo);
}

TEST(VValueTest, InvertCompResultExchangesOnlyTheOrder)
{
    struct Row {
        CompareResult in;
        CompareResult out;
    };
    const Row rows[] = {{CR_SMALLER, CR_BIGGER}, {CR_BIGGER, CR_SMALLER}, {CR_EQUAL, CR_EQUAL},
                        {CR_UNRELEVANT, CR_UNRELEVANT}};
    for (const Row& row : rows)
        EXPECT_EQ(VValue::InvertCompResult(row.in), row.out) << "input " << row.in;
}

TEST(VValueTest, BaseValueHasNoJSONFormAndNoStreamForm)
{
    CountingValue value;
    VString text("1");
    EXPECT_EQ(value.FromJSONString(text), VE_NOT_IMPLEMENTED);
    EXPECT_EQ(value.GetJSONString(text), VE_NOT_IMPLEMENTED);
    EXPECT_FALSE(value.CanBeStreamed());
    EXPECT_TRUE(VLong().CanBeStreamed());

    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    // The base writes no byte and passes back the state of the stream. That is why a stream closed
    // after a good write still gives VE_OK further down.
    EXPECT_EQ(value.WriteToStream(&stream), VE_OK);
    EXPECT_EQ(stream.GetDataSize(), 0u);
    stream.CloseWriting();
    EXPECT_EQ(value.WriteToStream(&stream), VE_OK);

    VPtrStream failed;
    // The stream was never opened, so this write fails and the error stays in it. Both calls below
    // return that stored error, even the read.
    EXPECT_EQ(failed.PutByte(1), VE_STREAM_CANNOT_WRITE);
    EXPECT_EQ(value.WriteToStream(&failed), VE_STREAM_CANNOT_WRITE);
    EXPECT_EQ(value.ReadFromStream(&failed), VE_STREAM_CANNOT_WRITE);
}

TEST(VValueTest, StorageHooksAreNeutral)
{
    VLong value(12);
    std::unique_ptr<VValue> copy(value.FullyClone());
    EXPECT_EQ(copy->IsVValueSingle()->GetLong(), 12);
    VString path("somewhere");
    // Both outputs start with values other than the expected ones, so the checks prove that
    // GetOutsidePath clears the text and resets the flag itself.
    bool relative = true;
    value.SetOutsidePath(path, true);
    value.GetOutsidePath(path, &relative);
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_FALSE(relative);
    EXPECT_FALSE(value.IsOutsidePath());
    EXPECT_EQ(value.GetDataBlob(), nullptr);
    EXPECT_EQ(value.GetLong(), 12);
}

// An array that keeps only what reaches its real setter.
class RecordingArray : public VValueMultiple {
public:
    // The count stays 0 although the rows use indexes 1 to 5, so the inherited setters must
    // forward the index without checking it against the count.
    int32 GetCount() const override { return 0; }
    void FromReal(double value, int32 index) override
    {
        real = value;
        lastIndex = index;
    }

    double real = 0;
    int32 lastIndex = 0;
};

TEST(VValueTest, ArraySettersWidenUntilTheyReachTheRealSetter)
{
    struct Row {
        const char* name;
        void (*set)(VValueMultiple&);
        double real;
        int32 index;
    };
    // The inputs are whole numbers that a double holds exactly, so EXPECT_EQ is correct here; 1
    // shifted left by 40 is 1099511627776.
    const Row rows[] = {
        {"boolean", [](VValueMultiple& a) { a.FromBoolean(true, 3); }, 1.0, 3},
        {"byte", [](VValueMultiple& a) { a.FromByte(-2, 1); }, -2.0, 1},
        {"word", [](VValueMultiple& a) { a.FromWord(-300, 2); }, -300.0, 2},
        {"long", [](VValueMultiple& a) { a.FromLong(70000, 4); }, 70000.0, 4},
        {"long8", [](VValueMultiple& a) { a.FromLong8(int64{1} << 40, 5); }, 1099511627776.0, 5},
    };
    for (const Row& row : rows) {
        RecordingArray array;
        row.set(array);
        EXPECT_EQ(array.real, row.real) << row.name;
        EXPECT_EQ(array.lastIndex, row.index) << row.name;
    }
    RecordingArray array;
    EXPECT_EQ(array.CompareTo(VLong(1), false, 1), CR_UNRELEVANT);
    EXPECT_EQ(array.Clone(), nullptr);
    EXPECT_EQ(array.IsVValueSingle(), nullptr);
}

TEST(VValueTest, StringArrayIsIndexedFromOneAndMadeByItsKind)
{
    std::unique_ptr<VValue> made(VValue::NewValueFromValueKind(VK_ARRAY_STRING));
    // Borrowed from made, which keeps ownership; it must not be deleted here.
    auto* array = dynamic_cast<VArrayString*>(made.get());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->GetValueKind(), VK_ARRAY_STRING);

    // The append fills item 1. Writing item 3 grows the array to three with item 2 empty, and
    // index 0 is ignored, so the count ends at 3.
    array->AppendString(VString("one"));
    array->FromString(VString("three"), 3);  // past the end: the gap becomes an empty text
    array->FromString(VString("ignored"), 0);
    ASSERT_EQ(array->GetCount(), 3);
    VString text;
    EXPECT_TRUE(array->GetString(text, 1));
    EXPECT_TRUE(text.EqualToStringRaw(VString("one")));
    EXPECT_TRUE(array->GetString(text, 2));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_FALSE(array->GetString(text, 4));
    EXPECT_FALSE(array->GetString(text, 0));
    // The flag turns on case sensitivity: "THREE" matches "three" only without it. Index 9 lies
    // beyond the three items and compares as unrelevant rather than as smaller or bigger.
    EXPECT_EQ(array->CompareTo(VString("THREE"), false, 3), CR_EQUAL);
    EXPECT_NE(array->CompareTo(VString("THREE"), true, 3), CR_EQUAL);
    EXPECT_EQ(array->CompareTo(VString("x"), false, 9), CR_UNRELEVANT);
    // Arrays of texts store no durations or times: those setters leave the items alone.
    EXPECT_TRUE(array->CanBeEvaluated());
    array->FromDuration(VDuration(5000), 1);
    array->FromTime(VTime(), 2);
    ASSERT_EQ(array->GetCount(), 3);
    EXPECT_TRUE(array->GetString(text, 1));
    EXPECT_TRUE(text.EqualToStringRaw(VString("one")));
    EXPECT_TRUE(array->GetString(text, 2));
    EXPECT_TRUE(text.IsEmpty());

    std::unique_ptr<VArrayString> copy(array->Clone());
    copy->FromString(VString("changed"), 1);
    EXPECT_TRUE(array->GetString(text, 1));
    EXPECT_TRUE(text.EqualToStringRaw(VString("one")));
    // The first items decide: "one" sorts after "changed", so the original is bigger. Copying its
    // content back then makes the two equal.
    EXPECT_EQ(array->CompareToSameKind(copy.get(), true), CR_BIGGER);
    ASSERT_TRUE(copy->FromValueSameKind(array));
    EXPECT_EQ(copy->CompareToSameKind(array, true), CR_EQUAL);
}

}  // namespace
}  // namespace qarn
