/*
 * Tests the binary form of JSON values from both ends: values are written to bytes and read back,
 * and bytes made by hand, cut or damaged are given to the importer. Write and Read wrap one writer
 * or importer per call, and Capturing keeps the errors that were pushed next to the result
 * returned. Delegates get their data into the form through their own write methods and come back
 * through a factory registered by signature. The last tests go through the text form, where the
 * bytes travel as Base64 inside a wrapper object.
 */
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/json/JSONTestSupport.h"
#include "toolbox/json/IJSONObject.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONBinaryImporter.h"
#include "toolbox/json/VJSONBinaryWriter.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONObjectFactory.h"
#include "toolbox/kernel/VMemoryBuffer.h"

namespace qarn {
namespace {

using test::CapturedErrors;
using test::U8;
using test::Utf8;
using Bytes = std::vector<uint8>;

// The call's result, with the errors it pushed kept in errors.
template <class Call>
VError Capturing(CapturedErrors& errors, Call&& call)
{
    VError result = VE_OK;
    // Capture hands back the pushed errors, so the call's own result leaves the lambda through the
    // captured variable. Whatever errors held before is replaced.
    errors = test::Capture([&] { result = call(); });
    return result;
}

// Uses a new writer for each call, so nothing one value leaves in it can affect the bytes of the
// next. The bytes are copied out because the buffer ends with this function. A write error is
// reported as a failed expectation, but the function still returns.
Bytes Write(const VJSONValue& value)
{
    VMemoryBuffer buffer;
    VJSONBinaryWriter writer;
    EXPECT_EQ(writer.StreamValue(value, buffer), VE_OK);
    const auto* data = static_cast<const uint8*>(buffer.GetDataPtr());
    return Bytes(data, data + buffer.GetDataSize());
}

// Reads only the first size bytes, which lets a test cut a form short. size must not exceed
// bytes.size(), since that many bytes are copied. For size 0 one byte is still allocated, so the
// importer gets a real pointer with a length of 0.
VError Read(const Bytes& bytes, VJSONValue& out, size_t size)
{
    // A block of its own, so that the sanitizers see any read past its end.
    std::unique_ptr<uint8[]> block(new uint8[size == 0 ? 1 : size]);
    if (size > 0)
        std::memcpy(block.get(), bytes.data(), size);
    VJSONBinaryImporter importer(block.get(), size);
    return importer.GetValue(out);
}

VError Read(const Bytes& bytes, VJSONValue& out)
{
    return Read(bytes, out, bytes.size());
}

// Gives two upper-case digits per byte with single spaces between, so a mismatch can be read in
// the test's output. piece has room for the space, two digits and the closing zero.
std::string Hex(const Bytes& bytes)
{
    std::string text;
    char piece[4];
    for (uint8 byte : bytes) {
        std::snprintf(piece, sizeof(piece), text.empty() ? "%02X" : " %02X", byte);
        text += piece;
    }
    return text;
}

// The result of Stringify is not looked at: a failure shows only as text that differs from what
// the test expects. With the default options strings keep their quotes, so n comes out as "n" with
// them.
std::string Text(const VJSONValue& value, uint32 options = JSON_WithQuotes)
{
    VString out;
    value.Stringify(out, options);
    return Utf8(out);
}

// value must hold an object, because its pointer is used unchecked. The tests compare the returned
// pointers to tell whether two names lead to the same container, and use them only while value is
// alive.
VJSONObject* Object(const VJSONValue& value, const char* name)
{
    return value.GetObject()->GetProperty(VString(name)).GetObject();
}

VJSONArray* Array(const VJSONValue& value, const char* name)
{
    return value.GetObject()->GetProperty(VString(name)).GetArray();
}

class VJSONBinaryTest : public test::JSONTest {};

TEST_F(VJSONBinaryTest, KnownValuesAreWrittenByteForByte)
{
    struct Row {
        const char* name;
        VJSONValue value;
        std::string bytes;
    };
    // The object becomes its own property, so a writer that simply followed values would never
    // finish.
    VJSONValue selfHolding(JSON_object);
    selfHolding.SetProperty(VString("me"), selfHolding);
    VJSONValue sharedEmpty(JSON_object);
    VJSONValue twoNames(JSON_object);
    twoNames.SetProperty(VString("a"), sharedEmpty);
    twoNames.SetProperty(VString("b"), sharedEmpty);
    VJSONValue oddName(JSON_object);
    VJSONValue list(JSON_array);
    // The name holds both characters that JSON Pointer escapes: a/b~c has to appear as a~1b~0c in
    // the reference written for the second property.
    oddName.SetProperty(VString("a/b~c"), list);
    oddName.SetProperty(VString("d"), list);
    VJSONValue pair(JSON_array);
    pair.GetArray()->Push(VJSONValue(true));
    pair.GetArray()->Push(VJSONValue(VString("x")));
    // Exact bytes are compared, not just a round trip, because a round trip would still pass if
    // writer and importer changed their layout together.
    const Row rows[] = {
        {"one number", [] {
             VJSONValue v(JSON_object);
             v.SetProperty(VString("a"), VJSONValue(1.0));
             return v;
         }(),
         "05 01 00 61 00 04 00 00 00 00 00 00 F0 3F FF FF"},
        {"array", pair, "06 02 00 00 00 02 03 01 00 00 00 78 00"},
        {"object holding itself", selfHolding, "05 02 00 6D 00 65 00 FF 01 00 00 00 23 00 FF FF"},
        {"object shared by two names", twoNames,
         "05 01 00 61 00 05 FF FF 01 00 62 00 FF 03 00 00 00 23 00 2F 00 61 00 FF FF"},
        {"escaped name in a pointer", oddName,
         "05 05 00 61 00 2F 00 62 00 7E 00 63 00 06 00 00 00 00 01 00 64 00 FF 09 00 00 00 23 00 2F 00 61 00 "
         "7E 00 31 00 62 00 7E 00 30 00 63 00 FF FF"},
        {"null", VJSONValue(JSON_null), "00"},
        {"undefined", VJSONValue(), "07"},
        {"empty string", VJSONValue(VString()), "03 00 00 00 00"},
        {"date", [] {
             VJSONValue v;
             v.SetDate(1970, 1, 2);
             return v;
         }(),
         // Milliseconds from the start of the time's day count, midnight UTC.
         "08 00 50 E6 40 C8 BF 00 00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes written = Write(row.value);
        EXPECT_EQ(Hex(written), row.bytes);
    }
}

TEST_F(VJSONBinaryTest, SharedArrayAndCycleComeBackSharedAndCyclic)
{
    // root = {list: [1, "two"], again: <list>, self: <root>, inner: {back: <list>, up: <root>},
    //         items: [<inner>, <list>]}
    VJSONValue root(JSON_object);
    VJSONValue list(JSON_array);
    list.GetArray()->Push(VJSONValue(1.0));
    list.GetArray()->Push(VJSONValue(VString("two")));
    VJSONValue inner(JSON_object);
    inner.SetProperty(VString("back"), list);
    inner.SetProperty(VString("up"), root);
    VJSONValue items(JSON_array);
    items.GetArray()->Push(inner);
    items.GetArray()->Push(list);
    // The list is first met under this name. It is then held by "again", by inner and by items as
    // well, and root is held by itself and by inner, so the form has to carry shared containers
    // and cycles at several depths.
    root.SetProperty(VString("list"), list);
    root.SetProperty(VString("again"), list);
    root.SetProperty(VString("self"), root);
    root.SetProperty(VString("inner"), inner);
    root.SetProperty(VString("items"), items);

    // Taken after the originals were built, so the differences below count only the containers
    // that reading creates.
    const int32 objectsBefore = VJSONObject::sCount.load();
    const int32 arraysBefore = VJSONArray::sCount.load();
    {
        VJSONValue read;
        ASSERT_EQ(Read(Write(root), read), VE_OK);
        VJSONObject* top = read.GetObject();
        ASSERT_NE(top, nullptr);
        // The copy must be a new object, or the comparisons below would only prove that the
        // original equals itself.
        ASSERT_NE(top, root.GetObject());
        VJSONArray* readList = Array(read, "list");
        ASSERT_NE(readList, nullptr);
        EXPECT_EQ(readList->GetCount(), 2u);
        EXPECT_EQ(readList->GetAt(1).GetType(), JSON_string);
        EXPECT_EQ(Array(read, "again"), readList);
        EXPECT_EQ(Object(read, "self"), top);
        VJSONObject* readInner = Object(read, "inner");
        ASSERT_NE(readInner, nullptr);
        EXPECT_EQ(readInner->GetProperty(VString("back")).GetArray(), readList);
        EXPECT_EQ(readInner->GetProperty(VString("up")).GetObject(), top);
        VJSONArray* readItems = Array(read, "items");
        ASSERT_NE(readItems, nullptr);
        EXPECT_EQ(readItems->GetAt(0).GetObject(), readInner);
        EXPECT_EQ(readItems->GetAt(1).GetArray(), readList);
        // The copy writes the same bytes as the original.
        EXPECT_EQ(Hex(Write(read)), Hex(Write(root)));
        // Two objects, the root and inner, and two arrays, list and items, however many names lead
        // to them. A reference that was read as a copy would raise these counts.
        EXPECT_EQ(VJSONObject::sCount.load(), objectsBefore + 2);
        EXPECT_EQ(VJSONArray::sCount.load(), arraysBefore + 2);
    }
    // The cycles read are freed with their last outside reference.
    EXPECT_EQ(VJSONObject::sCount.load(), objectsBefore);
    EXPECT_EQ(VJSONArray::sCount.load(), arraysBefore);
}

TEST_F(VJSONBinaryTest, ScalarsComeBackExactly)
{
    // Covers units that text handling tends to spoil: a zero in the middle, surrogates without
    // their partner, a quote and 0xFFFF. They must come back unchanged, neither repaired nor
    // escaped.
    const UniChar awkward[] = {u'a', 0, 0xD800, u'"', 0xDC00, 0xFFFF, u'z'};
    VJSONValue list(JSON_array);
    VJSONArray* items = list.GetArray();
    items->Push(VJSONValue(JSON_null));
    items->Push(VJSONValue());
    items->Push(VJSONValue(true));
    items->Push(VJSONValue(false));
    VString awkwardText;
    // The length is given because the zero unit would otherwise end the text after its first
    // character.
    awkwardText.AppendUniChars(awkward, 7);
    items->Push(VJSONValue(awkwardText));
    items->Push(VJSONValue(-0.0));
    // NaN and infinity have no notation in JSON text, but the binary form must carry them.
    items->Push(VJSONValue(std::nan("")));
    items->Push(VJSONValue(HUGE_VAL));
    items->Push(VJSONValue(5e-324));
    VJSONValue date;
    date.SetDate(2024, 2, 29);
    items->Push(date);

    VJSONValue read;
    ASSERT_EQ(Read(Write(list), read), VE_OK);
    VJSONArray* got = read.GetArray();
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->GetCount(), items->GetCount());
    // Types are compared first for every item, so that null and undefined, which print alike
    // inside an array, are told apart.
    for (size_t i = 0; i < items->GetCount(); ++i)
        EXPECT_EQ(got->GetAt(i).GetType(), items->GetAt(i).GetType()) << i;
    VString text;
    got->GetAt(4).GetString(text);
    ASSERT_EQ(text.GetLength(), 7);
    EXPECT_EQ(std::memcmp(text.GetCPointer(), awkward, sizeof(awkward)), 0);
    // -0.0 compares equal to 0.0 and NaN is not equal even to itself, so these two need signbit
    // and isnan in place of a plain comparison.
    EXPECT_TRUE(std::signbit(got->GetAt(5).GetNumber()));
    EXPECT_TRUE(std::isnan(got->GetAt(6).GetNumber()));
    EXPECT_EQ(got->GetAt(7).GetNumber(), HUGE_VAL);
    EXPECT_EQ(got->GetAt(8).GetNumber(), 5e-324);
    int32 year = 0, month = 0, day = 0;
    EXPECT_TRUE(got->GetAt(9).GetDate(year, month, day));
    // Folds the three parts into one number: 2024 * 10000 + 2 * 100 + 29 = 20240229.
    EXPECT_EQ(year * 10000 + month * 100 + day, 20240229);
}

// A form holding every kind of value, a shared container and a cycle.
VJSONValue RichValue()
{
    VJSONValue root(JSON_object);
    VJSONValue list(JSON_array);
    list.GetArray()->Push(VJSONValue(2.5));
    list.GetArray()->Push(VJSONValue(VString("text")));
    list.GetArray()->Push(VJSONValue(JSON_null));
    list.GetArray()->Push(VJSONValue(true));
    VJSONValue date;
    date.SetDate(2001, 9, 9);
    list.GetArray()->Push(date);
    root.SetProperty(VString("list"), list);
    // An empty name is legal, so the form must cope with a name of no characters.
    root.SetProperty(VString(""), VJSONValue(JSON_object));
    root.SetProperty(VString("same"), list);
    // Closes the cycle while the object is still being filled; the property added after it shows
    // that writing goes on past a reference.
    root.SetProperty(VString("me"), root);
    root.SetProperty(VString("u"), VJSONValue());
    return root;
}

TEST_F(VJSONBinaryTest, EveryCutOfAValidFormIsRefused)
{
    const Bytes form = Write(RichValue());
    VJSONValue whole;
    ASSERT_EQ(Read(form, whole), VE_OK);
    // Tries every length from 0 to one byte short of the whole. No shorter piece may pass for a
    // complete value, and each refusal must push its error exactly once.
    for (size_t size = 0; size < form.size(); ++size) {
        SCOPED_TRACE(size);
        CapturedErrors errors;
        VJSONValue read;
        VError error = Capturing(errors, [&] { return Read(form, read, size); });
        EXPECT_EQ(error, VE_JSON_END_OF_DATA);
        EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_JSON_END_OF_DATA});
    }
}

TEST_F(VJSONBinaryTest, RandomDamageIsRefusedOrReadNeverCrashes)
{
    const Bytes form = Write(RichValue());
    // The fixed seed makes the sequence the same on every run, so a failing round can be repeated.
    std::mt19937 random(20240229);
    int refused = 0;
    const int rounds = 3000;
    for (int round = 0; round < rounds; ++round) {
        Bytes damaged = form;
        // Makes one to four changes per round. Each overwrites, removes or inserts a byte, so
        // lengths shift as well as contents.
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            // The position is drawn from the current size, because earlier changes in the same
            // round may have made the form longer or shorter.
            size_t at = random() % damaged.size();
            switch (random() % 3) {
                case 0:
                    damaged[at] = static_cast<uint8>(random());
                    break;
                case 1:
                    damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(at));
                    break;
                default:
                    damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8>(random()));
                    break;
            }
            // Keeps the remainder above from dividing by zero if removals ever emptied the form.
            if (damaged.empty())
                damaged.push_back(0xFF);
        }
        CapturedErrors errors;
        VJSONValue read;
        VError error = Capturing(errors, [&] { return Read(damaged, read); });
        // Success is a legitimate outcome too, since a changed byte inside a number or a text
        // still makes a valid form. What is refused must be refused with one of these two errors.
        if (error != VE_OK) {
            ++refused;
            EXPECT_TRUE(error == VE_JSON_END_OF_DATA || error == VE_JSON_STACK_OVERFLOW) << round;
        }
    }
    // Most damage breaks the structure; what reads is a value as good as any other.
    EXPECT_GT(refused, rounds / 2);
}

TEST_F(VJSONBinaryTest, DamagedCountsAreRefusedWithoutReservingTheirClaim)
{
    struct Row {
        const char* name;
        Bytes bytes;
    };
    // An importer that reserved room for whatever a count claims would ask for two billion items
    // here, before noticing that only a few bytes follow. Negative counts must be caught as well,
    // not taken for huge positive ones.
    const Row rows[] = {
        {"string longer than the data", {0x03, 0xFF, 0xFF, 0xFF, 0x7F, 0x41, 0x00}},
        {"negative string count", {0x03, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"array of two billion items", {0x06, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00}},
        {"negative array count", {0x06, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"arrays each claiming the rest", {0x06, 0x09, 0, 0, 0, 0x06, 0x04, 0, 0, 0, 0x06, 0x00, 0, 0, 0}},
        {"name longer than the data", {0x05, 0xFF, 0x7F, 0x61, 0x00}},
        {"reference path longer than the data", {0x05, 0x01, 0x00, 0x61, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x40}},
        {"typed block longer than the data",
         {0x05, 0xFD, 0xFF, 0x74, 0x73, 0x69, 0x67, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"negative typed block", {0x05, 0xFD, 0xFF, 0x74, 0x73, 0x69, 0x67, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"object ending after its block marker", {0x05, 0xFD, 0xFF}},
        {"later kind skipping past the end", {0x09, 0x10, 0x00, 0x00, 0x00, 0x00}},
        {"later kind counting less than its count", {0x09, 0x02, 0x00, 0x00, 0x00}},
        {"number cut short", {0x04, 0x00, 0x00, 0x00}},
        {"date cut short", {0x06, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00}},
        {"no bytes", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CapturedErrors errors;
        VJSONValue read;
        EXPECT_EQ(Capturing(errors, [&] { return Read(row.bytes, read); }), VE_JSON_END_OF_DATA);
    }
}

TEST_F(VJSONBinaryTest, WhatLaterWritersAddIsSkipped)
{
    struct Row {
        const char* name;
        Bytes bytes;
        std::string text;
    };
    // An unknown kind tells its own length, so the importer can step over it and go on. In the
    // array row its count of 4 covers just the count itself, and the item after it must still be
    // read as true. A reference that leads nowhere gives null, not an error.
    const Row rows[] = {
        // Kind 9 with a count of 6 (the count itself and two more bytes).
        {"later kind alone", {0x09, 0x06, 0x00, 0x00, 0x00, 0xAA, 0xBB}, "null"},
        {"later kind in an array", {0x06, 0x02, 0, 0, 0, 0x09, 0x04, 0, 0, 0, 0x02}, "[null,true]"},
        {"unknown marker in an object", {0x05, 0xFE, 0xFF, 0x01, 0x00, 0x61, 0x00, 0x01, 0xFF, 0xFF}, "{\"a\":false}"},
        {"class reference", {0x05, 0xFD, 0xFF, 0x2A, 0x2A, 0x2A, 0x2A, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x6F,
                             0x00, 0x03, 0x00, 0x43, 0x00, 0x6C, 0x00, 0x73, 0x00},
         "{}"},
        {"unregistered delegate", {0x05, 0x01, 0x00, 0x6B, 0x00, 0x02, 0xFD, 0xFF, 0x78, 0x78, 0x78, 0x78, 0x02, 0, 0, 0,
                                   0, 0, 0, 0, 0x01, 0x02},
         "{\"k\":true}"},
        {"pointer leading nowhere", {0x06, 0x01, 0, 0, 0, 0xFF, 0x03, 0, 0, 0, 0x23, 0x00, 0x2F, 0x00, 0x35, 0x00},
         "[null]"},
        {"pointer that is not one", {0x06, 0x01, 0, 0, 0, 0xFF, 0x01, 0, 0, 0, 0x78, 0x00}, "[null]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VJSONValue read;
        ASSERT_EQ(Read(row.bytes, read), VE_OK);
        EXPECT_EQ(Text(read), row.text);
    }
    // The value a skipped kind stands for is left as it was.
    const Bytes later = {0x09, 0x06, 0x00, 0x00, 0x00, 0xAA, 0xBB};
    // The importer is called directly because the target has to hold a value beforehand. A skipped
    // kind leaves the 3 in place, while the importer without a block further down sets the same
    // variable to undefined.
    VJSONBinaryImporter importer(later.data(), later.size());
    VJSONValue kept(3.0);
    EXPECT_EQ(importer.GetValue(kept), VE_OK);
    EXPECT_EQ(kept.GetNumber(), 3.0);
    // An importer without a block reads undefined.
    VJSONBinaryImporter empty;
    EXPECT_EQ(empty.GetValue(kept), VE_OK);
    EXPECT_TRUE(kept.IsUndefined());
}

TEST_F(VJSONBinaryTest, NameRepeatedInAnObjectKeepsItsFirstValue)
{
    // {s: [[], [], ...], t: [], a: <s>, a: <t>, a: <s>, ...}: each repeat would otherwise make
    // the reference graph walk all of s again.
    Bytes form = {0x05, 0x01, 0x00, 's', 0x00, 0x06};
    // Appends the value with its lowest byte first, as the form stores its counts: 1000 is 0x3E8
    // and becomes E8 03 00 00.
    auto put32 = [&](int32 value) {
        for (int i = 0; i < 4; ++i)
            form.push_back(static_cast<uint8>(value >> (8 * i)));
    };
    // The array s holds 1000 empty arrays, which makes each walk over it costly enough to matter.
    put32(1000);
    for (int i = 0; i < 1000; ++i) {
        form.push_back(0x06);
        put32(0);
    }
    form.insert(form.end(), {0x01, 0x00, 't', 0x00, 0x06});
    put32(0);
    // Repeats the name a 1000 times, pointing at s for even i and at t for odd i. The first repeat
    // points at s, which is the one that must be kept.
    for (int i = 0; i < 1000; ++i) {
        form.insert(form.end(), {0x01, 0x00, 'a', 0x00, 0xFF});
        // The number of characters in the pointer that follows, #/s or #/t.
        put32(3);
        form.insert(form.end(), {'#', 0x00, '/', 0x00, static_cast<uint8>(i % 2 == 0 ? 's' : 't'), 0x00});
    }
    // Ends the outer object.
    form.insert(form.end(), {0xFF, 0xFF});
    VJSONValue read;
    ASSERT_EQ(Read(form, read), VE_OK);
    // The names are s, t and a; the repeats add none.
    EXPECT_EQ(read.GetObject()->GetPropertyCount(), 3);
    EXPECT_EQ(Array(read, "a"), Array(read, "s"));
}

// Builds one array inside another, each with a count of 1 except the innermost, which is empty. A
// depth of 3 gives the counts 1, 1, 0, and a depth of 0 gives no bytes at all.
Bytes NestedArrays(int32 depth)
{
    Bytes bytes;
    for (int32 i = 0; i < depth; ++i) {
        const uint8 count = i + 1 < depth ? 1 : 0;
        bytes.insert(bytes.end(), {0x06, count, 0x00, 0x00, 0x00});
    }
    return bytes;
}

TEST_F(VJSONBinaryTest, NestingIsBoundedLikeTheText)
{
    VJSONValue read;
    // Exactly the limit is still read; one level more is refused.
    EXPECT_EQ(Read(NestedArrays(VJSONBinaryImporter::kMaxNestingDepth), read), VE_OK);
    CapturedErrors errors;
    EXPECT_EQ(Capturing(errors, [&] { return Read(NestedArrays(VJSONBinaryImporter::kMaxNestingDepth + 1), read); }),
              VE_JSON_STACK_OVERFLOW);
    // Objects a hundred thousand deep: refused at the limit, without recursing into them.
    Bytes deep;
    // Each object opens with an empty name whose value is the next object, and none is ever
    // closed. Getting the depth error, not the one for missing data, shows that the limit takes
    // effect on the way down, before the end of the bytes is reached.
    for (int32 i = 0; i < 100000; ++i)
        deep.insert(deep.end(), {0x05, 0x00, 0x00});
    CapturedErrors deepErrors;
    EXPECT_EQ(Capturing(deepErrors, [&] { return Read(deep, read); }), VE_JSON_STACK_OVERFLOW);
}

// A delegate whose object exists only in the binary form: its data is a counter.
class CounterDelegate : public IJSONObject {
public:
    static constexpr uint32 kSignature = 0x63746E72;  // "ctnr"

    explicit CounterDelegate(uint32 count) : fCount(count) {}
    uint32 GetCount() const { return fCount; }

    uint32 IJSON_GetBinarySignature() const override { return kSignature; }
    // Writes the length of its data as eight bytes and then the data. The length covers the
    // counter alone, 4 bytes, and not itself. Returning 0 reports success.
    int32 IJSON_WriteToBuffer(VMemoryBuffer& buffer, VError*) const override
    {
        const int64 size = sizeof(fCount);
        buffer.AddData(&size, sizeof(size));
        buffer.AddData(&fCount, sizeof(fCount));
        return 0;
    }

    // Called by the factory with the data block of the form. Exactly four bytes are accepted,
    // because that many are copied below whatever size says. For another size it sets the error
    // and returns null, so outError must point to a variable.
    static IJSONObject* Make(VJSONObject&, uint32, const void* data, uint64 size, VJSONObject*&, VError* outError)
    {
        if (size != sizeof(uint32)) {
            *outError = VE_JSON_END_OF_DATA;
            return nullptr;
        }
        uint32 count = 0;
        // Copied instead of read through a cast pointer, since a block inside a byte stream need
        // not be aligned for a uint32.
        std::memcpy(&count, data, sizeof(count));
        return new CounterDelegate(count);
    }

private:
    uint32 fCount;
};

// Registers the counter's signature for the length of one test. The factory is shared by the whole
// program, so the destructor takes the signature out again and later tests do not find it there.
class StCounterFactory {
public:
    StCounterFactory() { VJSONObjectFactory::Get().RegisterSignature(CounterDelegate::kSignature, &CounterDelegate::Make); }
    ~StCounterFactory() { VJSONObjectFactory::Get().UnRegisterSignature(CounterDelegate::kSignature); }
};

VJSONValue CounterObject(uint32 count)
{
    VJSONValue object(JSON_object);
    object.SetProperty(VString("label"), VJSONValue(VString("n")));
    auto* delegate = new CounterDelegate(count);
    object.GetObject()->SetDelegate(delegate);
    // The object holds its own reference after SetDelegate, so the one that came from new is given
    // up here.
    delegate->Release();
    return object;
}

TEST_F(VJSONBinaryTest, DelegateDataTravelsThroughItsFactory)
{
    StCounterFactory factory;
    EXPECT_TRUE(VJSONObjectFactory::Get().IsSignatureSupported(CounterDelegate::kSignature));
    const Bytes form = Write(CounterObject(42));
    EXPECT_EQ(Hex(form), "05 05 00 6C 00 61 00 62 00 65 00 6C 00 03 01 00 00 00 6E 00 FD FF 72 6E 74 63 04 00 00 00 "
                         "00 00 00 00 2A 00 00 00");
    VJSONValue read;
    ASSERT_EQ(Read(form, read), VE_OK);
    auto* delegate = dynamic_cast<CounterDelegate*>(read.GetObject()->GetDelegate());
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->GetCount(), 42u);
    EXPECT_EQ(Text(read.GetProperty(VString("label"))), "\"n\"");

    // The factory's refusal is the result; the object keeps its properties.
    Bytes bad = form;
    bad[bad.size() - 8] = 3;  // a block of 3 bytes, the last one dropped
    bad.pop_back();
    EXPECT_EQ(Read(bad, read), VE_JSON_END_OF_DATA);
    EXPECT_EQ(read.GetObject()->GetDelegate(), nullptr);
}

TEST_F(VJSONBinaryTest, WriterRefusesWhatCannotBeReadBack)
{
    // A name past 32,767 units would read back as a marker.
    VJSONValue object(JSON_object);
    VString longName;
    // 32768 is one more than a signed 16-bit count can hold. The letters are ASCII, so the number
    // of bytes given is also the number of characters in the name.
    longName.FromBlock(std::string(32768, 'n').data(), 32768, CS_UTF_8);
    object.SetProperty(longName, VJSONValue(1.0));
    VMemoryBuffer buffer;
    VJSONBinaryWriter writer;
    CapturedErrors errors;
    EXPECT_EQ(Capturing(errors, [&] { return writer.StreamValue(object, buffer); }), VE_JSON_NAME_TOO_LONG);

    // A delegate that fails without saying why still fails the writing.
    class Failing : public IJSONObject {
    public:
        uint32 IJSON_GetBinarySignature() const override { return 0x66616C6C; }
        // Returns a failure code but leaves the error variable alone, so the writer has to supply
        // an error itself.
        int32 IJSON_WriteToBuffer(VMemoryBuffer&, VError*) const override { return 2; }
    };
    VJSONValue failing(JSON_object);
    auto* delegate = new Failing;
    failing.GetObject()->SetDelegate(delegate);
    delegate->Release();
    VMemoryBuffer other;
    VJSONBinaryWriter otherWriter;
    CapturedErrors failingErrors;
    EXPECT_EQ(Capturing(failingErrors, [&] { return otherWriter.StreamValue(failing, other); }),
              VE_JSON_BINARY_NOT_SUPPORTED);
}

TEST_F(VJSONBinaryTest, WriterRefusesNestingDeeperThanTheStack)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "300,000 levels are beyond what ThreadSanitizer's runtime survives";
#endif
    // Objects and arrays in turn, so that both kinds must check the stack on the way down.
    VJSONValue root(JSON_array);
    // Copies of a value share their container, so adding to innermost makes the tree below root
    // grow.
    VJSONValue innermost = root;
    for (int i = 0; i < 300000; ++i) {
        // The first child is an object, the next an array, and so on; the branch below picks the
        // matching way to attach it to its parent.
        VJSONValue child(i % 2 == 0 ? JSON_object : JSON_array);
        if (innermost.IsArray())
            innermost.GetArray()->Push(child);
        else
            innermost.SetProperty(VString("k"), child);
        innermost = child;
    }
    VMemoryBuffer buffer;
    VJSONBinaryWriter writer;
    CapturedErrors errors;
    EXPECT_EQ(Capturing(errors, [&] { return writer.StreamValue(root, buffer); }), VE_JSON_STACK_OVERFLOW);
    ASSERT_FALSE(errors.Codes().empty());
    // Only the first code is checked here, so the test allows further errors to follow it.
    EXPECT_EQ(errors.Codes().front(), VE_JSON_STACK_OVERFLOW);
    // Drops the handle on the deepest level first, then the root, so the whole chain is taken down
    // inside the test body.
    innermost.SetNull();
    root.SetNull();
}

// Writes another value in place of its object.
class StandInDelegate : public IJSONObject {
public:
    explicit StandInDelegate(const VJSONValue& standIn) : fStandIn(standIn) {}
    void IJSON_GetValueToWriteToBuffer(VJSONValue& value) const override { value = fStandIn; }

private:
    VJSONValue fStandIn;
};

TEST_F(VJSONBinaryTest, DelegateMayWriteAnotherValueInItsPlace)
{
    VJSONValue list(JSON_array);
    list.GetArray()->Push(VJSONValue(5.0));
    VJSONValue standing(JSON_object);
    auto* delegate = new StandInDelegate(list);
    standing.GetObject()->SetDelegate(delegate);
    delegate->Release();
    VJSONValue root(JSON_object);
    root.SetProperty(VString("x"), standing);
    root.SetProperty(VString("y"), standing);
    // The array is also held directly, without the delegate. It must still be recognised as the
    // one written for x, so sharing has to be judged after the delegate has put its value in
    // place.
    root.SetProperty(VString("z"), list);
    VJSONValue read;
    ASSERT_EQ(Read(Write(root), read), VE_OK);
    EXPECT_EQ(Text(read), "{\"x\":[5],\"y\":[5],\"z\":[5]}");
    // The stand-in is written once; both later occurrences point at it.
    EXPECT_EQ(Array(read, "y"), Array(read, "x"));
    EXPECT_EQ(Array(read, "z"), Array(read, "x"));
}

TEST_F(VJSONBinaryTest, StringifyFallsBackToTheBinaryFormAndTheParserReadsItBack)
{
    VJSONValue selfHolding(JSON_object);
    selfHolding.SetProperty(VString("me"), selfHolding);
    CapturedErrors errors;
    VString text;
    EXPECT_EQ(Capturing(errors, [&] { return selfHolding.Stringify(text, JSON_WithQuotes | JSON_BinaryFallback); }), VE_OK);
    EXPECT_EQ(Utf8(text), "{\"__PRIVATE_BINARY_OBJECT\":\"BQIAbQBlAP8BAAAAIwD//w==\"}");
    // The cycle error that led to the fallback is not left behind.
    EXPECT_TRUE(errors.Codes().empty());

    // The wrapper must be understood in the default mode and in the strict one.
    for (uint32 options : {0u, static_cast<uint32>(JSON_Strict)}) {
        VJSONValue read;
        ASSERT_EQ(VJSONImporter::ParseString(text, read, options), VE_OK);
        ASSERT_TRUE(read.IsObject());
        EXPECT_EQ(read.GetObject()->GetProperty(VString("me")).GetObject(), read.GetObject());
        // One property means that the wrapper is gone and only "me" remains.
        EXPECT_EQ(read.GetObject()->GetPropertyCount(), 1);
    }

    VString pretty;
    EXPECT_EQ(selfHolding.Stringify(pretty, JSON_WithQuotes | JSON_BinaryFallback | JSON_PrettyFormatting), VE_OK);
    // Formatting affects the wrapper alone; the Base64 text is the same as in the compact output.
    EXPECT_EQ(Utf8(pretty), "{\n\t\"__PRIVATE_BINARY_OBJECT\": \"BQIAbQBlAP8BAAAAIwD//w==\"\n}");

    // A value with a text form is written as text.
    VJSONValue plain(JSON_object);
    plain.SetProperty(VString("a"), VJSONValue(1.0));
    EXPECT_EQ(Text(plain, JSON_WithQuotes | JSON_BinaryFallback), "{\"a\":1}");
    // Without the option a cycle is still an error.
    CapturedErrors cycleErrors;
    VString failed;
    EXPECT_EQ(Capturing(cycleErrors, [&] { return selfHolding.Stringify(failed, JSON_WithQuotes); }), VE_JSON_CIRCULAR);
    // Unties the object from itself before the test ends.
    selfHolding.GetObject()->RemoveProperty(VString("me"));
}

TEST_F(VJSONBinaryTest, BinaryOnlyDelegateFallsBackInsideADocument)
{
    StCounterFactory factory;
    VJSONValue root(JSON_array);
    root.GetArray()->Push(VJSONValue(1.0));
    root.GetArray()->Push(CounterObject(7));
    VString text;
    ASSERT_EQ(root.Stringify(text, JSON_WithQuotes | JSON_BinaryFallback), VE_OK);
    // Finding the text at position 0 means it starts with the wrapper. A single object without a
    // text form therefore turns the whole array into binary, including the 1 that could have been
    // written as text.
    EXPECT_EQ(Utf8(text).rfind("{\"__PRIVATE_BINARY_OBJECT\":\"", 0), 0u) << Utf8(text);

    // The parser reads it back wherever it sits in a document.
    VJSONValue read;
    // Places the wrapper as the second item of an outer array, so the value decoded from it must
    // appear at index 1.
    ASSERT_EQ(VJSONImporter::ParseString(U8("[0," + Utf8(text) + "]"), read), VE_OK);
    VJSONArray* inner = read.GetArray()->GetAt(1).GetArray();
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->GetCount(), 2u);
    auto* delegate = dynamic_cast<CounterDelegate*>(inner->GetAt(1).GetObject()->GetDelegate());
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->GetCount(), 7u);
}

TEST_F(VJSONBinaryTest, ParserKeepsOrRefusesWhatIsNotABinaryForm)
{
    struct Row {
        const char* name;
        std::string text;
        VError result;
        std::string value;
    };
    // When the content cannot be decoded, the parser reports the error and still leaves the object
    // as it was parsed, which the value column checks. When it can be decoded, the result replaces
    // the whole object: in the last row x disappears and the number 1 is all that remains.
    const Row rows[] = {
        {"not a string", "{\"__PRIVATE_BINARY_OBJECT\":1}", VE_OK, "{\"__PRIVATE_BINARY_OBJECT\":1}"},
        {"empty text reads as undefined", "[{\"__PRIVATE_BINARY_OBJECT\":\"\"}]", VE_OK, "[null]"},
        {"not Base64", "{\"__PRIVATE_BINARY_OBJECT\":\"B*\"}", VE_JSON_INVALID_BASE64,
         "{\"__PRIVATE_BINARY_OBJECT\":\"B*\"}"},
        {"not ASCII", "{\"__PRIVATE_BINARY_OBJECT\":\"BQ\u00e9=\"}", VE_JSON_INVALID_BASE64,
         "{\"__PRIVATE_BINARY_OBJECT\":\"BQ\u00e9=\"}"},
        // 05 01 00: an object cut inside its first name.
        {"damaged form", "{\"__PRIVATE_BINARY_OBJECT\":\"BQEA\"}", VE_JSON_END_OF_DATA,
         "{\"__PRIVATE_BINARY_OBJECT\":\"BQEA\"}"},
        {"another property beside it", "{\"x\":2,\"__PRIVATE_BINARY_OBJECT\":\"BAAAAAAAAPA/\"}", VE_OK, "1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CapturedErrors errors;
        VJSONValue read;
        EXPECT_EQ(Capturing(errors, [&] { return VJSONImporter::ParseString(U8(row.text), read); }), row.result);
        EXPECT_EQ(Text(read), row.value);
        if (row.result != VE_OK) {
            // Exactly one error is expected, so a decoding failure must not be reported a second
            // time on the way out.
            EXPECT_EQ(errors.Codes(), std::vector<VError>{row.result});
        }
    }
}

TEST_F(VJSONBinaryTest, NestingInsideATextDocumentCountsTheTextLevels)
{
    // Arrays nested to the limit fit at the top of a document but not one level down.
    const Bytes nested = NestedArrays(VJSONBinaryImporter::kMaxNestingDepth);
    VString base64;
    // The form is encoded by hand, so the test depends on the parser alone and not on what
    // Stringify would choose to write.
    ASSERT_TRUE(base64.EncodeBase64(nested.data(), nested.size()));
    const std::string object = "{\"__PRIVATE_BINARY_OBJECT\":\"" + Utf8(base64) + "\"}";
    VJSONValue read;
    // A form already at the limit passes here, so the wrapper object itself costs no level. The
    // array put around it below does cost one, and that takes the same form over the limit.
    EXPECT_EQ(VJSONImporter::ParseString(U8(object), read), VE_OK);
    CapturedErrors errors;
    EXPECT_EQ(Capturing(errors, [&] { return VJSONImporter::ParseString(U8("[" + object + "]"), read); }),
              VE_JSON_STACK_OVERFLOW);
}

}  // namespace
}  // namespace qarn
