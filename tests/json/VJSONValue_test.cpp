/*
 * Checks JSON values and their containers through gtest: conversions, comparison, paths, array
 * edits, cloning, shared use, date handling and, at most length, when containers are freed. Trees
 * usually come from parsing text with Read, and results are checked through Text, Stringify or
 * direct reads. The lifetime tests take the count of living containers first, build cycles, chains
 * or parsed trees, let go of them in a chosen order and expect the count to return to where it
 * began. Those that start threads join them before comparing counts, because the counters are
 * shared by the whole process.
 */
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/json/JSONTestSupport.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONCloner.h"
#include "toolbox/json/VJSONContainer.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VStorageLocker.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VByte.h"
#include "toolbox/values/VDuration.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VTime.h"
#include "toolbox/values/VValueSingle.h"
#include "toolbox/values/VWord.h"

namespace qarn {
namespace {

using test::U8;
using test::Utf8;

// A parse error is reported with EXPECT, so the test goes on with whatever the parser left in the
// value. Callers that would dereference a missing container need their own ASSERT.
VJSONValue Read(const std::string& text)
{
    VJSONValue value;
    EXPECT_EQ(VJSONImporter::ParseString(U8(text), value), VE_OK) << text;
    return value;
}

// Uses GetString, the plain text conversion, and not Stringify: a string comes back without quotes
// and an array as its items joined by commas.
std::string Text(const VJSONValue& value)
{
    VString out;
    value.GetString(out);
    return Utf8(out);
}

// Containers alive, objects and arrays together.
int32 Alive()
{
    // The two counters are read one after the other, so the sum is exact only while no other
    // thread makes or frees containers. Tests compare it with an earlier reading, not with zero.
    return VJSONObject::sCount.load() + VJSONArray::sCount.load();
}

class VJSONValueTest : public test::JSONTest {};

TEST_F(VJSONValueTest, ConversionsFollowTheTable)
{
    VJSONValue date;
    date.SetDate(2024, 3, 5);
    struct Row {
        const char* name;
        VJSONValue value;
        bool boolean;
        double number;
        std::string text;
    };
    // Each row gives a value and what it becomes as a boolean, a number and text. The nested array
    // shows the join: the inner array adds its own "2,3" without brackets and null adds nothing,
    // so the text ends in a comma. Infinity stays infinite as a number but its text is "null", and
    // an empty object still counts as true.
    const Row rows[] = {
        {"undefined", VJSONValue(), false, 0, ""},
        {"null", VJSONValue(JSON_null), false, 0, ""},
        {"false", VJSONValue(false), false, 0, "false"},
        {"true", VJSONValue(true), true, 1, "true"},
        {"empty string", VJSONValue(VString()), false, 0, ""},
        {"hex string", VJSONValue(VString("0x1F")), true, 31, "0x1F"},
        {"number text", VJSONValue(VString("12.5")), true, 12.5, "12.5"},
        {"0.1", VJSONValue(0.1), true, 0.1, "0.1"},
        {"1e300", VJSONValue(1e300), true, 1e300, "1E+300"},
        {"infinity", VJSONValue(std::numeric_limits<double>::infinity()), true,
         std::numeric_limits<double>::infinity(), "null"},
        {"zero", VJSONValue(0.0), false, 0, "0"},
        {"empty object", VJSONValue(JSON_object), true, 0, "[object Object]"},
        {"nested array", Read("[1,[2,3],\"x\",null]"), true, 0, "1,2,3,x,"},
        {"date", date, true, 0, "2024-03-05"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.value.GetBool(), row.boolean) << row.name;
        // Compared exactly, so the rows with no numeric reading must give 0; a NaN would fail
        // here, since it equals nothing.
        EXPECT_EQ(row.value.GetNumber(), row.number) << row.name;
        EXPECT_EQ(Text(row.value), row.text) << row.name;
    }
    int32 year = 0, month = 0, day = 0;
    EXPECT_TRUE(date.GetDate(year, month, day));
    // Packs the three parts into one number, 2024 * 10000 + 3 * 100 + 5 = 20240305, so a single
    // check covers them all.
    EXPECT_EQ(year * 10000 + month * 100 + day, 20240305);
    EXPECT_FALSE(VJSONValue(1.0).GetDate(year, month, day));

    // An array that holds itself joins as the empty text instead of without end.
    VJSONValue self(JSON_array);
    self.GetArray()->Push(VJSONValue(1.0));
    // The array is now [1, itself]. Joining gives "1", a comma, and the empty text for the inner
    // reference, hence "1,".
    self.GetArray()->Push(self);
    EXPECT_EQ(Text(self), "1,");
    // Emptying the array drops its reference to itself, so the value's own reference is the last
    // one when the test ends.
    self.GetArray()->Clear();
}

TEST_F(VJSONValueTest, ClearEmptiesInPlace)
{
    struct Row {
        VJSONValue value;
        JSONType type;
    };
    VJSONValue date;
    date.SetDate(2000, 1, 1);
    // The second field is the type expected after Clear. Strings, numbers and dates keep their
    // type, true becomes false, objects and arrays turn into null, and undefined stays undefined
    // instead of becoming null.
    Row rows[] = {{VJSONValue(true), JSON_false}, {VJSONValue(VString("x")), JSON_string},
                  {VJSONValue(5.0), JSON_number}, {VJSONValue(JSON_object), JSON_null},
                  {VJSONValue(JSON_array), JSON_null}, {date, JSON_date},
                  {VJSONValue(), JSON_undefined}, {VJSONValue(JSON_null), JSON_null}};
    for (Row& row : rows) {
        row.value.Clear();
        EXPECT_EQ(row.value.GetType(), row.type);
        // Holds for the date as well: it keeps the type JSON_date but reads as false once cleared,
        // while a date that is set reads as true.
        EXPECT_FALSE(row.value.GetBool());
    }
}

TEST_F(VJSONValueTest, StampsChangeWithEveryCopy)
{
    VJSONValue a(1.0);
    VJSONValue b(a);
    EXPECT_GT(b.GetStamp(), a.GetStamp());
    // Taken before the assignment because b's stamp is already above a's. Only a comparison with
    // b's own earlier stamp shows that assigning gives a new one.
    uint32 before = b.GetStamp();
    b = a;
    EXPECT_GT(b.GetStamp(), before);
}

TEST_F(VJSONValueTest, ComparisonAndDeepEquality)
{
    EXPECT_EQ(VJSONValue().CompareTo(VJSONValue(JSON_null)), CR_EQUAL);
    // The two differ by 1e-7, a tenth of the tolerance, so they count as equal. The next pair
    // differs by 1 and is ordered normally.
    EXPECT_EQ(VJSONValue(1.0).CompareTo(VJSONValue(1.0000001)), CR_EQUAL) << "reals compare within 1e-6";
    EXPECT_EQ(VJSONValue(1.0).CompareTo(VJSONValue(2.0)), CR_SMALLER);
    EXPECT_EQ(VJSONValue(true).CompareTo(VJSONValue(VString("a"))), CR_SMALLER) << "types order by number";
    EXPECT_EQ(VJSONValue(VString("b")).CompareTo(VJSONValue(VString("a"))), CR_BIGGER);

    // Both texts hold the same properties in opposite order. They are parsed separately, so no
    // container is common to the two trees and only DeepEqualTo can find them equal.
    VJSONValue a = Read("{\"x\":[1,{\"y\":null}],\"z\":\"t\"}");
    VJSONValue b = Read("{\"z\":\"t\",\"x\":[1,{\"y\":null}]}");
    EXPECT_NE(a.CompareTo(b), CR_EQUAL) << "different containers";
    EXPECT_TRUE(a.DeepEqualTo(b)) << "property order does not matter";
    // The three unequal cases differ in one way each: null against 0 deep inside, a property that
    // is absent, and the same items in another order, which matters in arrays though not in
    // objects.
    EXPECT_FALSE(a.DeepEqualTo(Read("{\"z\":\"t\",\"x\":[1,{\"y\":0}]}")));
    EXPECT_FALSE(a.DeepEqualTo(Read("{\"z\":\"t\"}")));
    EXPECT_FALSE(Read("[1,2]").DeepEqualTo(Read("[2,1]")));

    // Containers that hold themselves compare without end.
    VJSONValue c(JSON_object);
    VJSONValue d(JSON_object);
    // Each object's only property leads back to the object itself. Following "me" from the pair c
    // and d arrives at the same pair again, so the comparison has to stop there and take it as
    // equal.
    c.GetObject()->SetProperty(VString("me"), c);
    d.GetObject()->SetProperty(VString("me"), d);
    EXPECT_TRUE(c.DeepEqualTo(d));
    c.GetObject()->Clear();
    d.GetObject()->Clear();
}

TEST_F(VJSONValueTest, PropertyPaths)
{
    VJSONValue root = Read("{\"a\":{\"b\":[5,6]}}");
    // A plain pointer into root's container, usable for the rest of the test because root keeps
    // holding the object.
    VJSONObject* object = root.GetObject();
    // A dot leads to a named property and brackets to an array index counted from 0, so a.b[1] is
    // the 6 of [5,6]. The name "length" on an array gives its item count. A step that finds
    // nothing yields undefined and not an error.
    EXPECT_EQ(object->GetPropertyWithPath(VString("a.b[1]")).GetNumber(), 6);
    EXPECT_EQ(object->GetPropertyWithPath(VString("a.b.length")).GetNumber(), 2);
    EXPECT_TRUE(object->GetPropertyWithPath(VString("a.c.d")).IsUndefined());
    EXPECT_TRUE(object->GetPropertyWithPath(VString("a.b[7]")).IsUndefined());

    struct Row {
        const char* path;
        VError error;
    };
    // The first three lack a name: between two dots, in an empty path, and before an index that
    // opens the path. The other three have an index that is not a number, is not closed, or is
    // empty.
    const Row bad[] = {{"a..b", VE_JSON_EMPTY_NAME}, {"", VE_JSON_EMPTY_NAME},     {"[1]", VE_JSON_EMPTY_NAME},
                       {"a[x]", VE_JSON_INVALID_INDEX}, {"a[1", VE_JSON_INVALID_INDEX}, {"a[]", VE_JSON_INVALID_INDEX}};
    for (const Row& row : bad) {
        std::vector<VJSONPathStep> steps;
        // A malformed path is reported twice, as the returned code and as a raised error. Capture
        // collects the raised ones, and the check after it demands exactly one, equal to the
        // returned code.
        test::CapturedErrors errors = test::Capture([&] { EXPECT_EQ(VJSONObject::ExtractPath(VString(row.path), steps), row.error) << row.path; });
        EXPECT_EQ(errors.Codes(), std::vector<VError>{row.error}) << row.path;
    }

    // Setting through a path builds what is absent. The array [5,6] has no index 3, so index 2 is
    // filled with null and a new object is put at 3 to hold "c". In the next call "x" is made as
    // an object to hold "y".
    ASSERT_EQ(object->SetPropertyWithPath(VString("a.b[3].c"), VJSONValue(true)), VE_OK);
    ASSERT_EQ(object->SetPropertyWithPath(VString("x.y"), VJSONValue(VString("z"))), VE_OK);
    VString out;
    root.Stringify(out, JSON_WithQuotes);
    EXPECT_EQ(Utf8(out), "{\"a\":{\"b\":[5,6,null,{\"c\":true}]},\"x\":{\"y\":\"z\"}}");

    VString text;
    // The typed getters tell by their result whether the path led to a value and hand the value
    // itself back through the last argument. Check the result first: "nowhere" gives false.
    EXPECT_TRUE(VJSONValue::GetStringByPath(root, VString("x.y"), text));
    EXPECT_EQ(Utf8(text), "z");
    int64 number = 0;
    EXPECT_TRUE(VJSONValue::GetLongByPath(root, VString("a.b[0]"), number));
    EXPECT_EQ(number, 5);
    EXPECT_FALSE(VJSONValue::GetLongByPath(root, VString("nowhere"), number));
}

TEST_F(VJSONValueTest, ArrayOperations)
{
    VJSONValue value = Read("[1,2,3]");
    VJSONArray* array = value.GetArray();
    array->SetAt(5, VJSONValue(9.0));
    EXPECT_EQ(array->GetCount(), 3u) << "SetAt past the end changes nothing";
    EXPECT_TRUE(array->GetAt(3).IsUndefined());
    // A count that runs past the end is cut to what is there: of [1,2,3], the two items from index
    // 1 on go and [1] is left. A start index past the end removes nothing.
    array->RemoveAt(1, 100);
    EXPECT_EQ(array->GetCount(), 1u);
    array->RemoveAt(5);
    EXPECT_EQ(array->GetCount(), 1u);
    ASSERT_TRUE(array->Resize(3, JSON_null));
    VString out;
    value.Stringify(out, JSON_WithQuotes);
    EXPECT_EQ(Utf8(out), "[1,null,null]");
    // The array comes from a temporary value, which lives until the end of this statement and so
    // through the whole call. Keeping the reference for a later statement would leave it dangling.
    array->Concatenate(*Read("[\"b\",\"a\"]").GetArray());
    // The comparator must answer true only for strictly smaller, as sorting needs a strict order;
    // equal items such as the two nulls give false both ways. The array [1,null,null,"b","a"] is
    // ordered by type first and by content within a type.
    array->Sort([](const VJSONValue& a, const VJSONValue& b) { return a.CompareTo(b) < 0; });
    value.Stringify(out, JSON_WithQuotes);
    EXPECT_EQ(Utf8(out), "[null,null,\"a\",\"b\",1]") << "strings (type 3) before numbers (type 4)";
}

TEST_F(VJSONValueTest, EmptyNameSetFromAStringOutlivesTheString)
{
    // The units of an empty string live inside it: the object must not keep them.
    VJSONValue value(JSON_object);
    {
        // The inner block ends this string before the lookup, which uses another empty string. A
        // name still pointing into the first would then refer to storage that is gone.
        VString empty;
        value.SetProperty(empty, VJSONValue(1.0));
    }
    EXPECT_EQ(value.GetProperty(VString()).GetNumber(), 1.0);
    VString out;
    value.Stringify(out, JSON_WithQuotes);
    EXPECT_EQ(Utf8(out), "{\"\":1}");
    value.GetObject()->Clear();
}

TEST_F(VJSONValueTest, CyclesAreFreedWhenNothingOutsideHoldsThem)
{
    const int32 before = Alive();
    {
        VJSONValue self(JSON_object);
        // The object now holds a reference to itself, so plain reference counting would never
        // reach zero. Leaving the block must still free it.
        self.GetObject()->SetProperty(VString("me"), self);
        EXPECT_EQ(Alive(), before + 1);
    }
    EXPECT_EQ(Alive(), before) << "an object holding itself";

    {
        VJSONValue a(JSON_object);
        VJSONValue b(JSON_array);
        a.GetObject()->SetProperty(VString("b"), b);
        b.GetArray()->Push(a);
        // Lets go of the direct hold on b while a still reaches it, so both stay alive. When a
        // goes at the end of the block, only the references inside the cycle remain and the two
        // are freed together.
        b.SetUndefined();
        EXPECT_EQ(Alive(), before + 2);
    }
    EXPECT_EQ(Alive(), before) << "two containers holding each other";

    {
        VJSONValue a(JSON_object);
        VJSONValue b(JSON_object);
        a.GetObject()->SetProperty(VString("b"), b);
        b.GetObject()->SetProperty(VString("a"), a);
        // Turns the cycle into a plain chain from a to b. Both are still held by their own values,
        // so nothing may be freed by mistake when the cycle opens.
        b.GetObject()->RemoveProperty(VString("a"));
        EXPECT_EQ(Alive(), before + 2) << "removing the closing property frees nothing";
        b.SetUndefined();
        EXPECT_EQ(Alive(), before + 2) << "a still holds b";
    }
    EXPECT_EQ(Alive(), before);

    {
        // A cycle hanging off a tree is freed when the tree lets go of it.
        VJSONValue root(JSON_object);
        VJSONValue x(JSON_object);
        VJSONValue y(JSON_object);
        x.GetObject()->SetProperty(VString("y"), y);
        y.GetObject()->SetProperty(VString("x"), x);
        root.GetObject()->SetProperty(VString("x"), x);
        // After these two releases root alone reaches x, and x and y hold each other, which makes
        // three containers. Removing root's property cuts off the pair, and both go at once
        // although root itself lives on.
        x.SetUndefined();
        y.SetUndefined();
        EXPECT_EQ(Alive(), before + 3);
        root.GetObject()->RemoveProperty(VString("x"));
        EXPECT_EQ(Alive(), before + 1);
    }
    EXPECT_EQ(Alive(), before);

    {
        // A deep chain goes away without one frame per level.
        VJSONValue top(JSON_array);
        // Shares top's array, then moves one level deeper each turn. At the end of the block
        // current is destroyed first, then top, whose release takes down a chain of 200001 arrays;
        // recursion once per level could run out of stack.
        VJSONValue current = top;
        for (int i = 0; i < 200000; ++i) {
            VJSONValue next(JSON_array);
            current.GetArray()->Push(next);
            current = next;
        }
    }
    EXPECT_EQ(Alive(), before);
}

TEST_F(VJSONValueTest, ReleasesFromManyThreadsKeepCountsRight)
{
    const int32 before = Alive();
    VJSONValue shared(JSON_object);
    shared.GetObject()->SetProperty(VString("me"), shared);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The threads capture a plain pointer that holds no reference. It stays valid because
        // shared is released only after all of them have been joined.
        threads.emplace_back([object = shared.GetObject()] {
            for (int i = 0; i < 2000; ++i) {
                VJSONValue copy(object);
                VJSONValue other(JSON_array);
                // Links a fresh array to the shared object, which is part of a cycle. Both values
                // go at the end of each turn, so four threads keep adding and dropping references
                // to the same object.
                other.GetArray()->Push(copy);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Only the object's reference to itself is left now. One count lost or added in the threads
    // would show here as an early free or a leak.
    shared.SetUndefined();
    EXPECT_EQ(Alive(), before);
}

TEST_F(VJSONValueTest, TreesTakenAndLetGoFromManyThreadsKeepCountsRight)
{
    // A parsed tree is in no graph, so its counts change without the graph lock, until it is
    // linked into a graph while other threads still take and let go of it.
    const int32 before = Alive();
    for (int round = 0; round < 20; ++round) {
        VJSONValue tree = Read("{\"a\":[1,{\"b\":2}],\"c\":{}}");
        VJSONValue kept;
        // A starting gate: three threads and the test's own thread each add one and spin until it
        // reads 4. They then run together, so the linking below is likely to overlap with the
        // threads' counting; the twenty rounds give it more chances.
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, object = tree.GetObject(), t] {
                ready.fetch_add(1);
                while (ready.load() < 4) {
                }
                for (int i = 0; i < 300; ++i) {
                    // Takes references down the tree: the root object, the array under "a", and
                    // that array's item 1, the object {"b":2}. All three are let go at the end of
                    // each turn.
                    VJSONValue copy(object);
                    VJSONValue list = copy.GetProperty(VString("a"));
                    VJSONValue inner = list.GetArray()->GetAt(1);
                    // Only the first thread writes kept, once, in its last turn, and the test
                    // reads it after the join, so it needs no lock.
                    if (t == 0 && i == 299)
                        kept = inner;
                }
            });
        }
        ready.fetch_add(1);
        while (ready.load() < 4) {
        }
        VJSONValue holder(JSON_array);
        // Puts the parsed tree into another container while the threads may still be counting on
        // it. This is the switch from lock-free to locked counting that the round is about.
        holder.GetArray()->Push(tree);
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(tree.GetObject()->GetRefCount(), 2) << "the tree value and the array";
        EXPECT_EQ(kept.GetObject()->GetRefCount(), 2) << "its array and the kept value";
        // The tree goes while a value still holds one of its containers, which stays whole.
        holder.SetUndefined();
        // With holder and tree both let go, kept is the only owner left of the inner object. Its
        // count must be 1 and its property still readable.
        tree.SetUndefined();
        EXPECT_EQ(kept.GetObject()->GetRefCount(), 1);
        EXPECT_EQ(kept.GetProperty(VString("b")).GetNumber(), 2);
    }
    EXPECT_EQ(Alive(), before);

    // The same with trees that are never linked: only the lock-free counts.
    VJSONValue tree = Read("[{\"x\":[]},{\"y\":[]}]");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([array = tree.GetArray(), t] {
            for (int i = 0; i < 2000; ++i) {
                // The four threads split over two items, t % 2 being 0 or 1, so two threads at a
                // time change the counts of the same object.
                VJSONValue item = array->GetAt(t % 2);
                VJSONValue copy = item;
                EXPECT_TRUE(copy.IsObject());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // GetAt returns a value that holds a reference of its own, so the count is 2 while this
    // expression runs even though all threads have let go.
    EXPECT_EQ(tree.GetArray()->GetAt(0).GetObject()->GetRefCount(), 2) << "the array and the value read";
    tree.SetUndefined();
    EXPECT_EQ(Alive(), before);
}

TEST_F(VJSONValueTest, ParsedTreesGoWithoutTheGraphLock)
{
    // Another task holds the graph lock all along: a parsed tree is still freed, and a container
    // read from it stays whole.
    const int32 before = Alive();
    VJSONValue tree = Read("[{\"name\":\"a long enough text to have its own buffer\",\"list\":[1,2,[3]]},{\"x\":{}}]");
    // Holds the second item, {"x":{}}, on its own, so it must survive when the rest of the tree is
    // freed.
    VJSONValue kept = tree.GetArray()->GetAt(1);
    {
        StGraphLocker lock;
        // The release runs on another thread because the lock is held by this one. If freeing a
        // parsed tree had to wait for the lock, join would never return and the test would hang
        // instead of failing.
        std::thread freeing([&tree] { tree.SetUndefined(); });
        freeing.join();
    }
    EXPECT_EQ(kept.GetObject()->GetRefCount(), 1);
    EXPECT_TRUE(kept.GetProperty(VString("x")).IsObject());
    kept.SetUndefined();
    EXPECT_EQ(Alive(), before);
}

TEST_F(VJSONValueTest, LongParsedArraysChangeAndGoAsOthers)
{
    // Past a thousand items an array takes the parser's list of them as its storage.
    const int32 before = Alive();
    for (bool failing : {false, true}) {
        std::string text = "[";
        // The items alternate by i % 3: an object, a string, a number. So 2997 is an object, 2998
        // a text and 2999 a number, which the checks below rely on.
        for (int i = 0; i < 3000; ++i)
            text += (i % 3 == 0 ? "{\"n\":" + std::to_string(i) + "}" : i % 3 == 1 ? "\"text " + std::to_string(i) + "\"" : std::to_string(i)) + ",";
        // Adds the last of 3001 items. The good text ends with an empty array; the failing one
        // ends with 1 followed by a stray 2, so the parse breaks off after 1 has been read and the
        // array read so far is still handed over.
        text += failing ? "1 2]" : "[]]";
        VJSONValue value;
        // Capture keeps the error raised by the malformed text from counting against the test. The
        // returned code is not looked at, since both texts must leave a usable array.
        test::Capture([&] { VJSONImporter::ParseString(U8(text), value); });
        VJSONArray* array = value.GetArray();
        ASSERT_NE(array, nullptr) << failing;
        ASSERT_EQ(array->GetCount(), 3001u) << failing;
        EXPECT_EQ(array->GetAt(2997).GetProperty(VString("n")).GetNumber(), 2997) << failing;
        EXPECT_EQ(Text(array->GetAt(2998)), "text 2998") << failing;
        EXPECT_EQ(array->GetAt(2999).GetNumber(), 2999) << failing;
        VJSONValue kept = array->GetAt(0);
        array->Push(VJSONValue(JSON_object));
        // One item pushed and one removed keep the count at 3001, while both the end and the front
        // of the storage taken from the parser have been changed.
        array->RemoveAt(1, 1);
        array->GetAt(0).GetObject()->SetProperty(VString("self"), value);
        EXPECT_EQ(array->GetCount(), 3001u) << failing;
        // Item 0 now refers back to the array, and kept still holds item 0, so the whole cycle
        // stays alive here. It goes when kept lets go two statements below.
        value.SetUndefined();
        EXPECT_EQ(kept.GetProperty(VString("n")).GetNumber(), 0) << failing;
        kept.SetUndefined();
        EXPECT_EQ(Alive(), before) << failing;
    }
}

TEST_F(VJSONValueTest, ContainersKeptFromAParsedTreeOutliveIt)
{
    // A parse makes its containers side by side in shared room; the ones kept after the tree
    // goes must stay whole, grow, link into graphs and go in turn.
    const int32 before = Alive();
    // Builds 2000 objects such as {"id":7,"tags":["t",7],"inner":{"n":7}}, followed by an array of
    // 3000 numbers at index 2000.
    std::string text = "[";
    for (int i = 0; i < 2000; ++i)
        text.append(i > 0 ? "," : "").append("{\"id\":").append(std::to_string(i)).append(",\"tags\":[\"t\",")
            .append(std::to_string(i)).append("],\"inner\":{\"n\":").append(std::to_string(i)).append("}}");
    // And one array too large for the shared room, made on its own.
    text += ",[0";
    for (int i = 1; i < 3000; ++i)
        text += ",1";
    text += "]]";
    std::vector<VJSONValue> kept;
    {
        VJSONValue tree = Read(text);
        ASSERT_TRUE(tree.IsArray());
        // Takes objects from both ends and the middle of the parse. Each adds two entries, so the
        // object of turn k is at kept[2 * k] and its tags at kept[2 * k + 1]; the lone inner
        // object then lands at 10 and the large array at 11.
        for (int i : {0, 1, 999, 1998, 1999}) {
            kept.push_back(tree.GetArray()->GetAt(i));
            kept.push_back(tree.GetArray()->GetAt(i).GetProperty(VString("tags")));
        }
        kept.push_back(tree.GetArray()->GetAt(500).GetProperty(VString("inner")));
        kept.push_back(tree.GetArray()->GetAt(2000));
    }
    // Five objects with their tags and inner objects make 15, and the single inner object and the
    // large array make 17. The tags entries add none, as their objects hold the same arrays.
    EXPECT_EQ(Alive(), before + 17) << "5 objects with their tags and inner objects, one more inner, the large array";
    int indexes[] = {0, 1, 999, 1998, 1999};
    for (size_t k = 0; k < 5; ++k) {
        VJSONObject* object = kept[2 * k].GetObject();
        EXPECT_EQ(object->GetProperty(VString("id")).GetNumber(), indexes[k]);
        EXPECT_EQ(kept[2 * k + 1].GetArray()->GetAt(1).GetNumber(), indexes[k]);
        // Past the room they were made with, onto the heap.
        for (int p = 0; p < 20; ++p)
            object->SetProperty(VString("p") + VString(std::to_string(p).c_str()), VJSONValue(static_cast<double>(p)));
        kept[2 * k + 1].GetArray()->Push(VJSONValue(VString("more")));
    }
    // A kept object and a kept array holding each other: a cycle, freed as one.
    kept[0].GetObject()->SetProperty(VString("cycle"), kept[1]);
    kept[1].GetArray()->Push(kept[0]);
    // The parsed id, tags and inner plus the 20 properties added above. The object at kept[2] is
    // used because kept[0] also has "cycle".
    EXPECT_EQ(kept[2].GetObject()->GetPropertyCount(), 23);
    EXPECT_EQ(kept[10].GetProperty(VString("n")).GetNumber(), 500);
    EXPECT_EQ(kept[11].GetArray()->GetCount(), 3000);
    kept.clear();
    EXPECT_EQ(Alive(), before);

    // Containers of every size up to the largest made in shared room, each the first of its
    // parse and after smaller ones.
    for (int count : {1, 40, 41, 100, 300, 600, 680, 683, 700}) {
        std::string items = "[0";
        for (int i = 1; i < count; ++i)
            items.append(",").append(std::to_string(i));
        items += "]";
        // Each size is parsed twice: as the whole document, and as the last two items of a
        // document that starts with small containers, so that it begins at another place in the
        // shared room.
        for (const std::string& document : {items, "[[1],{\"a\":[2,3]}," + items + "," + items + "]"}) {
            VJSONValue value = Read(document);
            VJSONValue last = value.GetArray()->GetAt(value.GetArray()->GetCount() - 1);
            // In the plain document the last item is a number, so the array to check is the value
            // itself; in the longer one the last item is the array.
            VJSONValue list = last.IsArray() ? last : value;
            ASSERT_EQ(list.GetArray()->GetCount(), static_cast<size_t>(count)) << document;
            EXPECT_EQ(list.GetArray()->GetAt(count - 1).GetNumber(), count - 1) << document;
        }
    }
    EXPECT_EQ(Alive(), before);
}

TEST_F(VJSONValueTest, ClonesKeepSharingAndCycles)
{
    const int32 before = Alive();
    {
        VJSONValue root = Read("{\"a\":{\"n\":1},\"list\":[]}");
        VJSONValue a = root.GetProperty(VString("a"));
        // Gives root two properties that lead to one object, and the next statement puts root into
        // its own list. The clone has to reproduce both the sharing and the cycle.
        root.GetObject()->SetProperty(VString("again"), a);
        root.GetProperty(VString("list")).GetArray()->Push(root);

        VJSONCloner cloner;
        VJSONValue copy;
        ASSERT_EQ(root.GetObject()->Clone(copy, cloner), VE_OK);
        EXPECT_NE(copy.GetObject(), root.GetObject());
        EXPECT_TRUE(copy.DeepEqualTo(root));
        // The pointers must match inside the copy: "a" and "again" lead to one cloned object, and
        // the list's item leads back to the copy and not to the original root. DeepEqualTo alone
        // compares content and would not show the sharing.
        EXPECT_EQ(copy.GetProperty(VString("a")).GetObject(), copy.GetProperty(VString("again")).GetObject());
        EXPECT_EQ(copy.GetProperty(VString("list")).GetArray()->GetAt(0).GetObject(), copy.GetObject());
        // Changes the clone's "n" to 2; the original must still read 1, which shows that the two
        // trees share no inner object.
        copy.GetProperty(VString("a")).GetObject()->SetProperty(VString("n"), VJSONValue(2.0));
        EXPECT_EQ(root.GetProperty(VString("a")).GetProperty(VString("n")).GetNumber(), 1);
    }
    EXPECT_EQ(Alive(), before) << "originals and clones with their cycles are all freed";
}

TEST_F(VJSONValueTest, SharedObjectsChangeOnlyInsideUse)
{
    VJSONValue value;
    ASSERT_EQ(VJSONImporter::ParseString(U8("{\"a\":{\"b\":1}}"), value, JSON_SharedObjects), VE_OK);
    VJSONObject* object = value.GetObject();
    ASSERT_TRUE(object->IsShared());
    EXPECT_TRUE(value.GetProperty(VString("a")).GetObject()->IsShared());
    VString name;
    object->GetClassName(name);
    EXPECT_EQ(Utf8(name), "Shared Object");
    EXPECT_EQ(object->GetProperty(VString("__LockerID")).GetNumber(), object->GetStorageLocker()->GetID());

    // The locker is not in use here, so the change is refused: the code is returned, the same
    // error is raised, and the property is not added.
    test::CapturedErrors errors = test::Capture([&] {
        EXPECT_EQ(object->SetProperty(VString("c"), VJSONValue(1.0)), VE_JSON_NOT_IN_USE_OBJECT);
    });
    EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_JSON_NOT_IN_USE_OBJECT});
    EXPECT_FALSE(object->HasProperty(VString("c")));

    VStorageLocker* locker = object->GetStorageLocker();
    // Changes to the object are accepted only between Use and EndUse.
    locker->Use();
    EXPECT_EQ(object->SetProperty(VString("c"), VJSONValue(1.0)), VE_OK);
    VJSONValue added(JSON_array);
    // Storing the array ties it to the object's locker, even though added still holds it from
    // outside. That is why the push after EndUse fails for the array too.
    EXPECT_EQ(object->SetProperty(VString("d"), added), VE_OK);
    EXPECT_TRUE(added.GetArray()->IsShared()) << "a stored container joins the locker";
    EXPECT_EQ(object->SetProperty(VString("__LockerID"), VJSONValue(5.0)), VE_OK);
    locker->EndUse();

    errors = test::Capture([&] { EXPECT_EQ(added.GetArray()->Push(VJSONValue(1.0)), VE_JSON_NOT_IN_USE_ARRAY); });
    EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_JSON_NOT_IN_USE_ARRAY});

    VRefPtr<VStorageLocker> root(new VStorageLocker(true), true);
    VJSONValue stored(JSON_object);
    // Attaches an existing object to a locker instead of parsing it as shared. With this locker
    // being in use is not enough: the number is refused as not storable while an object is
    // accepted.
    ASSERT_EQ(stored.GetObject()->SetStorageLocker(root.Get()), VE_OK);
    root->Use();
    errors = test::Capture([&] { EXPECT_EQ(stored.GetObject()->SetProperty(VString("n"), VJSONValue(1.0)), VE_JSON_NOT_STORABLE); });
    EXPECT_EQ(stored.GetObject()->SetProperty(VString("o"), VJSONValue(JSON_object)), VE_OK);
    root->EndUse();
}

TEST_F(VJSONValueTest, CreateVValueGivesTheValueModelsKind)
{
    struct Row {
        VJSONValue value;
        ValueKind kind;
        bool null;
    };
    VJSONValue date;
    date.SetDate(2020, 5, 1);
    // Objects have no kind of their own among these values and come out as strings. Undefined and
    // null come out as strings too, but null ones, so the kind alone does not tell them from a
    // real text.
    const Row rows[] = {{VJSONValue(true), VK_BOOLEAN, false}, {VJSONValue(2.5), VK_REAL, false}, {date, VK_TIME, false},
                        {VJSONValue(VString("s")), VK_STRING, false}, {VJSONValue(JSON_object), VK_STRING, false},
                        {VJSONValue(), VK_STRING, true}, {VJSONValue(JSON_null), VK_STRING, true}};
    for (const Row& row : rows) {
        // The result belongs to the caller, so it goes straight into a unique_ptr.
        std::unique_ptr<VValueSingle> created(row.value.CreateVValue());
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->GetValueKind(), row.kind);
        EXPECT_EQ(created->IsNull(), row.null);
    }
}

TEST_F(VJSONValueTest, ValueClassesConvertToAndFromJSONValues)
{
    struct FromRow {
        const char* name;
        std::unique_ptr<VValueSingle> value;
        VJSONValue json;
        bool null;
        double number;
    };
    // Whole numbers are rounded down, so -2.5 gives -3. The long and long8 rows give 0 when the
    // number does not fit, while word and byte keep the low bits: 65537 - 65536 = 1 and -129 + 256
    // = 127. A duration takes its number as seconds.
    FromRow rows[] = {
        {"long floors 2.5", std::make_unique<VLong>(), VJSONValue(2.5), false, 2},
        {"long floors -2.5", std::make_unique<VLong>(), VJSONValue(-2.5), false, -3},
        {"long past 32 bits", std::make_unique<VLong>(), VJSONValue(1e12), false, 0},
        {"long from null", std::make_unique<VLong>(7), VJSONValue(JSON_null), true, 7},
        {"word narrows", std::make_unique<VWord>(), VJSONValue(65537.0), false, 1},
        {"byte narrows", std::make_unique<VByte>(), VJSONValue(-129.0), false, 127},
        {"long8 keeps 64 bits", std::make_unique<VLong8>(), VJSONValue(1e15), false, 1e15},
        {"long8 past 64 bits", std::make_unique<VLong8>(), VJSONValue(1e19), false, 0},
        {"real", std::make_unique<VReal>(), VJSONValue(0.25), false, 0.25},
        {"boolean", std::make_unique<VBoolean>(), VJSONValue(VString("x")), false, 1},
        {"duration in seconds", std::make_unique<VDuration>(), VJSONValue(1.5), false, 1.5},
    };
    for (FromRow& row : rows) {
        EXPECT_EQ(row.value->FromJSONValue(row.json), VE_OK) << row.name;
        EXPECT_EQ(row.value->IsNull(), row.null) << row.name;
        // A null value has no number to compare, so the 7 in the null row is not checked.
        if (!row.null) {
            EXPECT_EQ(row.value->GetReal(), row.number) << row.name;
        }
    }
    VDuration duration;
    duration.FromJSONValue(VJSONValue(1.5));
    EXPECT_EQ(duration.ConvertToMilliseconds(), 1500);

    VJSONValue json;
    VLong(5).GetJSONValue(json);
    EXPECT_EQ(json.GetNumber(), 5);
    VLong nullLong;
    nullLong.SetNull(true);
    nullLong.GetJSONValue(json);
    EXPECT_TRUE(json.IsNull());
    VString text("hé");
    text.GetJSONValue(json);
    EXPECT_EQ(Text(json), "hé");
    VString nullText;
    nullText.SetNull(true);
    nullText.GetJSONValue(json);
    EXPECT_TRUE(json.IsNull());
    VString back;
    // An array has no string form of its own, so the string takes the joined text, without
    // brackets or quotes.
    back.FromJSONValue(Read("[1,\"a\"]"));
    EXPECT_EQ(Utf8(back), "1,a");
    // 3725000 ms are 3725 s: one hour leaves 125 s, which is 2 minutes and 5 seconds, written with
    // two digits each after the hours.
    VDuration(3725000).GetJSONValue(json, VDuration::kJSON_HoursMinutesSeconds);
    EXPECT_EQ(Text(json), "1:02:05");
    VDuration(3725000).GetJSONValue(json, VDuration::kJSON_Milliseconds);
    EXPECT_EQ(json.GetNumber(), 3725000);

    VTime time;
    time.FromUTCTime(2020, 1, 5, 13, 45, 0, 250);
    // This option gives a date value, whose text has no time of day. The plain call below gives
    // text down to the millisecond, and that one is read back, since a date alone could not
    // restore 13:45:00.250.
    time.GetJSONValue(json, VTime::kJSON_Quoted);
    EXPECT_TRUE(json.IsDate());
    EXPECT_EQ(Text(json), "2020-01-05");
    time.GetJSONValue(json);
    EXPECT_EQ(Text(json), "2020-01-05T13:45:00.250Z");
    VTime read;
    read.FromJSONValue(json);
    EXPECT_EQ(read, time);
    read.FromJSONValue(VJSONValue(JSON_null));
    EXPECT_TRUE(read.IsNull());
}

TEST_F(VJSONValueTest, DatesReadAndWritten)
{
    struct Row {
        const char* name;
        std::string text;
        uint32 options;
        bool date;
    };
    // The same text is a date or a plain string depending on the options: "!!" marks need
    // JSON_MarkedDates and bare ISO text needs JSON_ISODates. Adding JSON_NonAmbiguousDates leaves
    // a marked text with a time of day as a string.
    const Row rows[] = {
        {"marked", "\"!!2020-05-01T10:00:00Z!!\"", JSON_MarkedDates, true},
        {"marked without the option", "\"!!2020-05-01T10:00:00Z!!\"", 0, false},
        {"ISO", "\"2020-05-01\"", JSON_ISODates, true},
        {"ISO without the option", "\"2020-05-01\"", JSON_MarkedDates, false},
        {"non-ambiguous", "\"!!2020-05-01!!\"", JSON_MarkedDates | JSON_NonAmbiguousDates, true},
        {"marked time is not non-ambiguous", "\"!!2020-05-01T10:00:00Z!!\"", JSON_MarkedDates | JSON_NonAmbiguousDates, false},
        {"not a date", "\"!!hello there!!\"", JSON_MarkedDates, false},
    };
    for (const Row& row : rows) {
        VJSONValue value;
        // Text that does not qualify as a date is no error: the parse succeeds and the value is
        // simply not a date.
        ASSERT_EQ(VJSONImporter::ParseString(U8(row.text), value, row.options), VE_OK) << row.name;
        EXPECT_EQ(value.IsDate(), row.date) << row.name;
        if (row.date) {
            EXPECT_EQ(Text(value), "2020-05-01") << row.name;
        }
    }
    VJSONValue withDates;
    ASSERT_EQ(withDates.ParseFromString(U8("{\"d\":\"2021-02-03\"}"), true), VE_OK);
    VString out;
    withDates.Stringify(out, JSON_WithQuotes | JSON_DateOnlyAtMidnight);
    EXPECT_EQ(Utf8(out), "{\"d\":\"2021-02-03\"}");
}

}  // namespace
}  // namespace qarn
