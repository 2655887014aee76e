/*
 * Checks the helpers built on JSON values: setting a member by path, walking arrays and objects,
 * holding a shared value's locker for a scope, and counting live containers per task. Results are
 * compared mostly as serialized text, through Text, or as the sequence an iterator yields, through
 * Walk. The container counter and the monitored task id are static, so the last test sets both
 * itself and clears the id when it is done.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/json/JSONTestSupport.h"
#include "toolbox/json/IJSONObject.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/JSONOptions.h"
#include "toolbox/json/VJSONAlter.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONIter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONUser.h"
#include "toolbox/json/VStorageLocker.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "toolbox/values/VTime.h"

namespace qarn {
namespace {

class VJSONCompanionsTest : public test::JSONTest {};

std::string Text(const VJSONValue& value)
{
    VString text;
    EXPECT_EQ(value.Stringify(text, JSON_WithQuotes), VE_OK);
    return ToUTF8(text);
}

TEST_F(VJSONCompanionsTest, AlterSetsAPathAndMakesAnObjectOfAnythingElse)
{
    VTime time;
    time.FromUTCTime(2024, 2, 29, 12, 30, 0, 0);
    VString timeText;
    time.GetJSONString(timeText, 0);
    struct Row {
        // The lambdas capture nothing, so they convert to plain function pointers; that is why the
        // time arrives as a parameter.
        const char* name;
        void (*alter)(VJSONValue&, const VTime&);
        std::string expected;
    };
    const Row rows[] = {
        {"bool", [](VJSONValue& v, const VTime&) { VJSONAlter(v, VString("a.b"), true); }, R"({"a":{"b":true}})"},
        {"int", [](VJSONValue& v, const VTime&) { VJSONAlter(v, VString("a"), int32{-7}); }, R"({"a":-7})"},
        {"double", [](VJSONValue& v, const VTime&) { VJSONAlter(v, VString("a"), 1.5); }, R"({"a":1.5})"},
        {"text", [](VJSONValue& v, const VTime&) { VJSONAlter(v, VString("a"), VString("x")); }, R"({"a":"x"})"},
        {"time", [](VJSONValue& v, const VTime& t) { VJSONAlter(v, VString("t"), t); },
         "{\"t\":\"" + ToUTF8(timeText) + "\"}"},
        {"json", [](VJSONValue& v, const VTime&) { VJSONAlter(v, VString("a"), VJSONValue(JSON_null)); }, R"({"a":null})"},
        {"object type", [](VJSONValue& v, const VTime&) { VJSONAlter(v, VString("a"), JSON_object); }, R"({"a":{}})"},
    };
    for (const Row& row : rows) {
        // Each start value is a fresh copy, since the call changes it in place. None of the three
        // is an object, so each must be replaced by one: 5.0 altered at a.b becomes
        // {"a":{"b":true}}.
        for (VJSONValue start : {VJSONValue(5.0), VJSONValue(JSON_undefined), VJSONValue(VString("s"))}) {
            row.alter(start, time);
            EXPECT_EQ(Text(start), row.expected) << row.name;
        }
    }

    // An object keeps what it held; the new array comes back and is the one in the value.
    VJSONValue value;
    ASSERT_EQ(value.ParseFromString(VString(R"({"keep":1})")), VE_OK);
    VJSONArray* array = nullptr;
    VJSONAlter alter(value, VString("list"), JSON_array, &array);
    EXPECT_EQ(alter.GetError(), VE_OK);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(value.GetProperty(VString("list")).GetArray(), array);
    array->Push(VJSONValue(2.0));
    EXPECT_EQ(Text(value), R"({"keep":1,"list":[2]})");

    // Starts non-null to show that asking for a type other than an array clears the pointer. The
    // member gets a default of its type, here 0.
    VJSONArray* none = array;
    VJSONAlter number(value, VString("n"), JSON_number, &none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Text(value), R"({"keep":1,"list":[2],"n":0})");
}

TEST_F(VJSONCompanionsTest, AlterReportsAPathThatCannotBeSet)
{
    VJSONValue value(JSON_object);
    VJSONAlter alter(value, VString("a..b"), true);
    EXPECT_NE(alter.GetError(), VE_OK);
    EXPECT_TRUE(value.IsObject());
}

// Drains the iterator, taking the string form of each item: elements for an array, names for an
// object. The further Next after the loop checks that a finished iterator stays finished.
std::vector<std::string> Walk(VJSONIter& iter)
{
    std::vector<std::string> seen;
    VJSONValue item;
    while (iter.Next(item)) {
        VString text;
        item.GetString(text);
        seen.push_back(ToUTF8(text));
    }
    EXPECT_FALSE(iter.Next(item));
    return seen;
}

TEST_F(VJSONCompanionsTest, IterWalksArrayRangesAndObjectNamesInOrder)
{
    VJSONValue list;
    ASSERT_EQ(list.ParseFromString(VString(R"([0,1,2,3,4])")), VE_OK);
    struct Row {
        size_t start;
        size_t end;
        std::vector<std::string> expected;
    };
    // The end is exclusive and is cut to the array's length: 1..3 gives items 1 and 2, and 3..99
    // stops after item 4. A start past the end or past the array gives nothing.
    const Row rows[] = {
        {1, 3, {"1", "2"}},
        {3, 99, {"3", "4"}},
        {0, 5, {"0", "1", "2", "3", "4"}},
        {4, 2, {}},
        {7, 9, {}},
    };
    for (const Row& row : rows) {
        VJSONIter iter(list.GetArray(), row.start, row.end);
        EXPECT_EQ(Walk(iter), row.expected) << row.start << ".." << row.end;
    }

    VJSONValue object;
    ASSERT_EQ(object.ParseFromString(VString(R"({"z":1,"a":2,"m":3})")), VE_OK);
    // z, a, m loses a and then gains b, so the walk must give z, m, b: insertion order, with no
    // gap and no sorting.
    object.GetObject()->RemoveProperty(VString("a"));
    object.GetObject()->SetProperty(VString("b"), VJSONValue(4.0));
    std::unique_ptr<VJSONIter> names(VJSONIter::Make(*object.GetObject()));
    EXPECT_EQ(Walk(*names), (std::vector<std::string>{"z", "m", "b"}));
}

// A delegate that walks its own way: it yields one fixed text.
class OwnWalkDelegate : public IJSONObject {
public:
    // Yields its text once; fDone makes later calls return false, which the extra Next in Walk
    // relies on.
    class OneText : public VJSONIter {
    public:
        bool Next(VJSONValue& out) override
        {
            if (fDone)
                return false;
            fDone = true;
            out.SetString(VString("own"));
            return true;
        }

    private:
        bool fDone = false;
    };
    bool IJSON_MakeIterator(const VJSONObject&, VJSONIter*& out) const override
    {
        out = new OneText();
        return true;
    }
};

TEST_F(VJSONCompanionsTest, IterOfADelegatedObjectIsTheDelegates)
{
    VRefPtr<VJSONObject> object(new VJSONObject(), true);
    // An ordinary walk would yield this name; its absence from the result shows that the
    // delegate's iterator was used.
    object->SetProperty(VString("hidden"), VJSONValue(1.0));
    VRefPtr<OwnWalkDelegate> delegate(new OwnWalkDelegate(), true);
    object->SetDelegate(delegate.Get());
    std::unique_ptr<VJSONIter> iter(VJSONIter::Make(*object));
    EXPECT_EQ(Walk(*iter), (std::vector<std::string>{"own"}));
}

TEST_F(VJSONCompanionsTest, UserHoldsTheLockerOfASharedValueForItsScope)
{
    VRefPtr<VStorageLocker> locker(new VStorageLocker(), true);
    VRefPtr<VJSONObject> object(new VJSONObject(), true);
    ASSERT_EQ(object->SetStorageLocker(locker.Get()), VE_OK);
    VJSONValue value(object.Get());
    {
        // The constructor takes the locker and the destructor gives it back, so the inner braces
        // decide when the locker is free again.
        VJSONUser user(value);
        EXPECT_TRUE(locker->IsUsedByCurrentTask());
        // Inside the scope the owner may change the shared object.
        EXPECT_EQ(object->SetProperty(VString("a"), VJSONValue(1.0)), VE_OK);
    }
    EXPECT_FALSE(locker->IsUsedByCurrentTask());

    // Plain values and unshared containers hold nothing.
    for (const VJSONValue& plain : {VJSONValue(1.0), VJSONValue(JSON_object), VJSONValue(JSON_array)}) {
        VJSONUser user(plain);
        EXPECT_FALSE(locker->IsUsedByCurrentTask());
    }
}

TEST_F(VJSONCompanionsTest, TaskCounterFollowsOnlyTheMonitoredTask)
{
    // The counter is reset and the current task chosen before the first container is made, so the
    // counts below are absolute.
    VJSONContainer::sTaskCounter = 0;
    VJSONContainer::sTaskToMonitor = VTaskMgr::GetCurrentTaskID();
    {
        VJSONValue made(JSON_object);
        VJSONValue parsed;
        ASSERT_EQ(parsed.ParseFromString(VString(R"({"a":[{},[]],"b":{}})")), VE_OK);
        // made is one container; the parsed text adds five: the outer object, the array, the
        // object and the array inside it, and the object under b.
        EXPECT_EQ(VJSONContainer::sTaskCounter.load(), 1 + 5);

        // Another task's containers are not counted.
        VRefPtr<VTask> other(new VTask(0, eTaskStylePreemptive, [](VTask*) {
            VJSONValue elsewhere(JSON_array);
        }), true);
        ASSERT_TRUE(other->Run());
        EXPECT_TRUE(other->WaitForDeath(10000));
        EXPECT_EQ(VJSONContainer::sTaskCounter.load(), 6);
    }
    // Leaving the block destroyed made and parsed while their task was still monitored, which
    // takes the count from 6 back to 0.
    EXPECT_EQ(VJSONContainer::sTaskCounter.load(), 0);
    VJSONContainer::sTaskToMonitor = 0;
    { VJSONValue unmonitored(JSON_object); }
    EXPECT_EQ(VJSONContainer::sTaskCounter.load(), 0);
}

}  // namespace
}  // namespace qarn
