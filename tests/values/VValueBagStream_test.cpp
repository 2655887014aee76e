/*
 * Checks how a VValueBag is written to a stream and read back: the exact bytes in both byte
 * orders, round trips, and the error returned for damaged input. Input comes from the bag's own
 * writers or is assembled little-endian with Builder; Read then wraps the bytes in a VPtrStream
 * and fills a bag from it. A stream is one header, a flags byte, an attribute part if flag 1 is
 * set and an element part if flag 2 is set; a nested bag repeats this without the header. Several
 * of the refusal tests also expect the bag to end up empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TestBytes.h"
#include "toolbox/files/VPtrStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/values/VValueInfo.h"

namespace qarn {
namespace {

using test::Bytes;
using BagRef = VRefPtr<VValueBag>;

BagRef NewBag()
{
    // With true the handle takes over the reference that new created, so the bag's count stays at
    // 1 until something else retains it.
    return BagRef(new VValueBag(), true);
}

// Uses EXPECT_EQ for the open because the ASSERT macros return without a value and so cannot stand
// in a function that returns VError. The byte order must match the one the data was built with,
// since the tag itself is read in that order.
VError Read(const Bytes& data, VValueBag& bag, bool bigEndian = false)
{
    VPtrStream stream(data.data(), data.size());
    if (bigEndian)
        stream.SetBigEndian();
    else
        stream.SetLittleEndian();
    EXPECT_EQ(stream.OpenReading(), VE_OK);
    return bag.ReadFromStream(&stream);
}

// Little-endian byte sequences for hand-made streams.
struct Builder {
    Bytes bytes;
    Builder& U8(uint8 v)
    {
        bytes.push_back(v);
        return *this;
    }
    // Low byte first: U16(0x0102) appends 02 and then 01. U32 builds on this, so its low half
    // comes first as well.
    Builder& U16(uint16 v) { return U8(static_cast<uint8>(v)).U8(static_cast<uint8>(v >> 8)); }
    Builder& U32(uint32 v) { return U16(static_cast<uint16>(v)).U16(static_cast<uint16>(v >> 16)); }
    Builder& Text(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Tag, version 1 and a zero word, 8 bytes in all. The flags byte is left to the caller,
    // because it decides which parts must follow.
    Builder& Header() { return U32(0x56424147).U16(1).U16(0); }
    // A keys block without an index for the given names.
    Builder& Keys(const std::vector<std::string>& names)
    {
        // The store size counts one length byte per name plus the name's characters, so {"a", "b"}
        // gives 2 + 2 = 4.
        uint32 size = 0;
        for (const auto& name : names)
            size += 1 + static_cast<uint32>(name.size());
        U32(static_cast<uint32>(names.size())).U32(size);
        for (const auto& name : names)
            U8(static_cast<uint8>(name.size())).Text(name);
        // The zero tells the reader that no bucket table follows the names.
        return U8(0);
    }
    // Appends a VLong value (kind word and four bytes).
    Builder& Long(int32 v) { return U16(VK_LONG).U32(static_cast<uint32>(v)); }
};

int32 LongOf(const VValueBag& bag, const char* name)
{
    // The start value stays in place if the lookup writes nothing, so a missing attribute fails
    // the comparison with a number that is easy to recognise.
    int32 value = -999;
    bag.GetLong(name, value);
    return value;
}

std::string StringOf(const VValueBag& bag, const char* name)
{
    VString value("<missing>");
    bag.GetString(name, value);
    return ToUTF8(value);
}

// A bag with every scalar kind, more than five attributes, a value that outgrew its words and
// two levels of elements.
BagRef MakeRichBag()
{
    // Seven attributes in the end, the empty name included, so lookups by name go past the five
    // keys that are still scanned without an index.
    BagRef bag = NewBag();
    bag->SetLong("long", -123456);
    bag->SetLong8("long8", 0x0102030405060708LL);
    bag->SetReal("real", 3.25);
    bag->SetBool("bool", true);
    bag->SetString("text", VString("h\xC3\xA9llo"));
    bag->SetLong("grown", 1);
    bag->SetString("grown", VString("now a longer text"));
    bag->SetString("", VString("empty name"));
    // Each child holds one "inner" bag, so the third child has index 2 and the deep text
    // "level2-2".
    for (int i = 0; i < 3; ++i) {
        BagRef child = NewBag();
        child->SetLong("index", i);
        BagRef grandchild = NewBag();
        std::string deep("level2-");
        deep.append(std::to_string(i));
        grandchild->SetString("deep", VString(deep.c_str()));
        child->AddElement("inner", grandchild.Get());
        bag->AddElement("child", child.Get());
    }
    BagRef lonely = NewBag();
    // A child without attributes or elements is written as a single zero flags byte.
    bag->AddElement("empty", lonely.Get());
    return bag;
}

TEST(VValueBagStreamTest, ExactLayoutInBothByteOrders)
{
    BagRef bag = NewBag();
    bag->SetString("s", VString("hi"));
    BagRef child = NewBag();
    bag->AddElement("e", child.Get());

    // The flags value 3 is 1 for attributes plus 2 for elements. Both key stores have size 2, a
    // length byte and one character. The value store is counted in 16-bit words: 1 for the kind, 2
    // for the length and 2 for the characters make 5. The nested bag is just its flags byte, with
    // no tag or version of its own.
    const Bytes bigEndian = {
        0x56, 0x42, 0x41, 0x47, 0x00, 0x01, 0x00, 0x00, 0x03,                     // tag, version, 0, flags
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 's', 0x00,         // attribute keys
        0x00, 0x00, 0x00, 0x05, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x02,               // 5 words: kind, length
        0x00, 'h', 0x00, 'i',                                                      // UTF-16 units
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 'e', 0x00,         // element keys
        0x00, 0x00, 0x00, 0x01, 0x00,                                              // one empty bag
    };
    EXPECT_EQ(test::StreamImage(*bag, true), bigEndian);

    Bytes littleEndian = Builder()
                             .Header()
                             .U8(3)
                             .Keys({"s"})
                             .U32(5)
                             .U16(VK_STRING)
                             .U32(2)
                             .U16('h')
                             .U16('i')
                             .Keys({"e"})
                             .U32(1)
                             .U8(0)
                             .bytes;
    EXPECT_EQ(test::StreamImage(*bag, false), littleEndian);

    // Reading the expected bytes, not the output of the writer, shows that the reader agrees with
    // the fixed layout and not merely with the writer.
    for (bool big : {false, true}) {
        VValueBag back;
        ASSERT_EQ(Read(big ? bigEndian : littleEndian, back, big), VE_OK) << big;
        EXPECT_TRUE(back.EqualToSameKind(bag.Get())) << big;
    }
}

TEST(VValueBagStreamTest, NestedBagsRoundTripInBothByteOrders)
{
    BagRef bag = MakeRichBag();
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        Bytes data = test::StreamImage(*bag, big);
        VValueBag back;
        ASSERT_EQ(Read(data, back, big), VE_OK);
        EXPECT_TRUE(back.EqualToSameKind(bag.Get()));
        EXPECT_EQ(LongOf(back, "long"), -123456);
        EXPECT_EQ(StringOf(back, "grown"), "now a longer text");
        EXPECT_EQ(StringOf(back, ""), "empty name");
        ASSERT_NE(back.GetElements("child"), nullptr);
        // Positions start at 1, so 3 is the last of the three children, the one whose index is 2.
        VValueBag* last = back.GetElements("child")->GetNth(3);
        EXPECT_EQ(LongOf(*last, "index"), 2);
        EXPECT_EQ(StringOf(*last->GetElements("inner")->GetNth(1), "deep"), "level2-2");
        // Equality ignores the order of attributes, so only the byte comparison shows that the
        // order survived the trip as well.
        EXPECT_EQ(test::StreamImage(back, big), data) << "writing what was read gives the same bytes";
    }
}

TEST(VValueBagStreamTest, MinimalFormWithAndWithoutTheIndex)
{
    BagRef bag = MakeRichBag();
    // ReadFromStreamMinimal is not told which form it gets, so it has to learn from the data
    // whether an index is there.
    for (bool withIndex : {false, true}) {
        VPtrStream out;
        ASSERT_EQ(out.OpenWriting(), VE_OK);
        ASSERT_EQ(bag->WriteToStreamMinimal(&out, withIndex), VE_OK);
        out.CloseWriting();
        VPtrStream in(out.GetDataPtr(), out.GetDataSize());
        ASSERT_EQ(in.OpenReading(), VE_OK);
        VValueBag back;
        ASSERT_EQ(back.ReadFromStreamMinimal(&in), VE_OK) << withIndex;
        // The position must stop exactly at the end. A bag in this form may be followed by other
        // data, and a reader that took too much or too little would spoil what comes next.
        EXPECT_EQ(in.GetPos(), static_cast<int64>(out.GetDataSize()));
        EXPECT_TRUE(back.EqualToSameKind(bag.Get())) << withIndex;
        EXPECT_EQ(LongOf(back, "long"), -123456) << "lookups past five keys after reading";
    }
}

TEST(VValueBagStreamTest, TravelsAsAValueOfKind200)
{
    BagRef bag = MakeRichBag();
    VPtrStream out;
    ASSERT_EQ(out.OpenWriting(), VE_OK);
    ASSERT_EQ(out.PutValue(*bag), VE_OK);
    out.CloseWriting();
    VPtrStream in(out.GetDataPtr(), out.GetDataSize());
    ASSERT_EQ(in.OpenReading(), VE_OK);
    // GetValue picks the class from the kind in the stream and returns an object that the caller
    // owns, hence the delete below.
    VValue* value = in.GetValue();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetValueKind(), VK_BAG);
    EXPECT_TRUE(value->EqualToSameKind(bag.Get()));
    delete value;
    // Compares addresses: the lookup by kind must lead to the bag class's own info object, not to
    // an equal one.
    EXPECT_EQ(VValue::ValueInfoFromValueKind(VK_BAG), &VValueBag::sInfo);
}

TEST(VValueBagStreamTest, WrongTagOrVersionIsRefusedAndLeavesTheBagEmpty)
{
    // The second row is the right tag with its four bytes reversed, which is what a reader set to
    // the wrong byte order would see. Versions 0 and 2 lie on both sides of the accepted 1.
    const struct {
        const char* name;
        Bytes data;
        VError expected;
    } rows[] = {
        {"other tag", Builder().U32(0x58424147).U16(1).U16(0).U8(0).bytes, VE_BAG_BAD_SIGNATURE},
        {"tag in the other byte order", Builder().U32(0x47414256).U16(1).U16(0).U8(0).bytes, VE_BAG_BAD_SIGNATURE},
        {"version 2", Builder().U32(0x56424147).U16(2).U16(0).U8(0).bytes, VE_BAG_BAD_VERSION},
        {"version 0", Builder().U32(0x56424147).U16(0).U16(0).U8(0).bytes, VE_BAG_BAD_VERSION},
        {"nothing", Bytes{}, VE_STREAM_EOF},
    };
    for (const auto& row : rows) {
        VValueBag bag;
        // An old attribute and an old element are put in first, so that the check for an empty bag
        // proves that a failed read removes both kinds of content.
        bag.SetLong("old", 1);
        BagRef child = NewBag();
        bag.AddElement("old", child.Get());
        EXPECT_EQ(Read(row.data, bag), row.expected) << row.name;
        EXPECT_TRUE(bag.IsEmpty()) << row.name;
    }
}

TEST(VValueBagStreamTest, AStreamInErrorIsNotRead)
{
    Bytes data = test::StreamImage(*MakeRichBag(), false);
    VPtrStream stream(data.data(), data.size());
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    // The refused position leaves its error on the stream. The data is valid, so the read below
    // can fail with the same code only because that error is still set.
    ASSERT_EQ(stream.SetPos(-1), VE_INVALID_PARAMETER);
    VValueBag bag;
    bag.SetLong("old", 1);
    EXPECT_EQ(bag.ReadFromStream(&stream), VE_INVALID_PARAMETER);
    EXPECT_TRUE(bag.IsEmpty());
}

TEST(VValueBagStreamTest, EveryTruncationIsAnError)
{
    const Bytes data = test::StreamImage(*MakeRichBag(), false);
    // Runs through each proper prefix, from no bytes to one byte short. None of them may pass as a
    // shorter bag, because the counts and flags already read promise more than is left.
    for (size_t length = 0; length < data.size(); ++length) {
        VValueBag bag;
        Bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_NE(Read(cut, bag), VE_OK) << "cut at " << length;
        EXPECT_TRUE(bag.IsEmpty()) << "cut at " << length;
    }
}

TEST(VValueBagStreamTest, MalformedContentIsRefused)
{
    // VE_BAG_BAD_SIGNATURE is expected where the content contradicts itself, and VE_STREAM_EOF
    // where a size or count asks for more than the stream holds. A VLong takes 3 words, so 3 words
    // for two keys leave one key without a value, 4 words for one key leave one over, and 2 words
    // cut the value. The length 0x40000000 is 0x80000000 bytes of text, one more than an int32 can
    // hold. A bag count of 0x7FFFFFFF is still positive and runs out of data, while 0x80000000 is
    // negative and refused as such.
    const struct {
        const char* name;
        Bytes data;
        VError expected;
    } rows[] = {
        {"unknown flag bit", Builder().Header().U8(0x04).bytes, VE_BAG_BAD_SIGNATURE},
        {"slot count above the keys", Builder().Header().U8(1).U32(2).U32(2).U8(1).Text("a").U8(0).U32(3).Long(1).bytes,
         VE_BAG_BAD_SIGNATURE},
        {"slot count below the keys", Builder().Header().U8(1).U32(1).U32(4).U8(1).Text("a").U8(1).Text("b").U8(0).bytes,
         VE_BAG_BAD_SIGNATURE},
        {"key running past the key store", Builder().Header().U8(1).U32(1).U32(2).U8(5).Text("a").U8(0).bytes,
         VE_BAG_BAD_SIGNATURE},
        {"repeated key", Builder().Header().U8(1).Keys({"a", "a"}).U32(6).Long(1).Long(2).bytes, VE_BAG_BAD_SIGNATURE},
        {"index flag neither 0 nor 1", Builder().Header().U8(1).U32(1).U32(2).U8(1).Text("a").U8(7).bytes,
         VE_BAG_BAD_SIGNATURE},
        {"fewer values than keys", Builder().Header().U8(1).Keys({"a", "b"}).U32(3).Long(1).bytes, VE_BAG_BAD_SIGNATURE},
        {"words left over", Builder().Header().U8(1).Keys({"a"}).U32(4).Long(1).U16(0).bytes, VE_BAG_BAD_SIGNATURE},
        {"value running past the store", Builder().Header().U8(1).Keys({"a"}).U32(2).Long(1).bytes, VE_BAG_BAD_SIGNATURE},
        {"negative string length", Builder().Header().U8(1).Keys({"a"}).U32(3).U16(VK_STRING).U32(0xFFFFFFFF).bytes,
         VE_BAG_BAD_SIGNATURE},
        {"string longer than the store",
         Builder().Header().U8(1).Keys({"a"}).U32(4).U16(VK_STRING).U32(0x40000000).U16('x').bytes, VE_BAG_BAD_SIGNATURE},
        {"string length cut by the store", Builder().Header().U8(1).Keys({"a"}).U32(2).U16(VK_STRING).U16(0).bytes,
         VE_BAG_BAD_SIGNATURE},
        {"huge key store", Builder().Header().U8(1).U32(1).U32(0xFFFFFFFF).U8(1).bytes, VE_STREAM_EOF},
        {"huge value store", Builder().Header().U8(1).Keys({"a"}).U32(0xFFFFFFFF).Long(1).bytes, VE_STREAM_EOF},
        {"huge index", Builder().Header().U8(1).U32(1).U32(2).U8(1).Text("a").U8(1).U32(0xFFFFFFFF).U32(0).bytes,
         VE_STREAM_EOF},
        {"huge bag count", Builder().Header().U8(2).Keys({"e"}).U32(0x7FFFFFFF).U8(0).U8(0).bytes, VE_STREAM_EOF},
        {"negative bag count", Builder().Header().U8(2).Keys({"e"}).U32(0x80000000).bytes, VE_BAG_BAD_SIGNATURE},
    };
    for (const auto& row : rows) {
        VValueBag bag;
        EXPECT_EQ(Read(row.data, bag), row.expected) << row.name;
        EXPECT_TRUE(bag.IsEmpty()) << row.name;
    }
}

// A kind whose flat form writes its own length in a word: reading a bag must ask its size
// within the bytes the store holds, or a damaged length would be read past the store.
class VariableSizeInfo : public VValueInfo {
public:
    static constexpr ValueKind kKind = 150;
    // The test never passes its info object to the reader, so constructing the base with the kind
    // has to be enough for a lookup of kind 150 to find it.
    VariableSizeInfo() : VValueInfo(kKind) {}
    // The methods that would create a value return null. Reading a bag still has to succeed with
    // this kind, so it must measure the value without building an object.
    VValue* Generate() const override { return nullptr; }
    VValue* Generate(VBlob*) const override { return nullptr; }
    VValue* LoadFromPtr(const void*, bool) const override { return nullptr; }
    void* ByteSwapPtr(void* data, bool) const override { return data; }
    // The leading word counts the words after it: a 2 there gives 2 + 2 * 2 = 6 bytes. The largest
    // word, 65535, gives 131072, which fits an int32. The copy avoids reading through a pointer
    // that may not be aligned.
    int32 GetSizeOfValueDataPtr(const void* data) const override
    {
        uint16 words;
        std::memcpy(&words, data, sizeof(words));
        return 2 + 2 * words;
    }
    int64 GetSizeOfValueDataPtrWithin(const void* data, size_t availableBytes) const override
    {
        fBounded = true;
        // The length word itself needs two bytes, so this check must come before
        // GetSizeOfValueDataPtr reads it.
        if (availableBytes < 2)
            return -1;
        int32 size = GetSizeOfValueDataPtr(data);
        // A length of 60000 gives 120002 bytes against the 4 left after the kind, so the answer is
        // -1.
        return static_cast<size_t>(size) > availableBytes ? -1 : size;
    }
    // Mutable because the size query that records the call is const.
    mutable bool fBounded = false;
};

TEST(VValueBagStreamTest, VariableSizeKindsAreMeasuredWithinTheStore)
{
    VariableSizeInfo info;
    const struct {
        const char* name;
        Bytes data;
        VError expected;
    } rows[] = {
        {"whole", Builder().Header().U8(1).Keys({"v"}).U32(4).U16(VariableSizeInfo::kKind).U16(2).U16(7).U16(8).bytes,
         VE_OK},
        {"length word cut by the store", Builder().Header().U8(1).Keys({"v"}).U32(1).U16(VariableSizeInfo::kKind).bytes,
         VE_BAG_BAD_SIGNATURE},
        {"length past the store",
         Builder().Header().U8(1).Keys({"v"}).U32(3).U16(VariableSizeInfo::kKind).U16(60000).U16(1).bytes,
         VE_BAG_BAD_SIGNATURE},
    };
    for (const auto& row : rows) {
        // Cleared for each row, or a call made for an earlier row would satisfy the check below.
        info.fBounded = false;
        VValueBag bag;
        EXPECT_EQ(Read(row.data, bag), row.expected) << row.name;
        EXPECT_TRUE(info.fBounded) << row.name;
    }
}

TEST(VValueBagStreamTest, AStoredIndexIsOnlyTrustedWhenItCanFindEveryKey)
{
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
    auto withIndex = [&](const std::vector<uint32>& buckets) {
        Builder b;
        // Six keys of one character take 6 * 2 = 12 bytes in the key store.
        b.Header().U8(1).U32(6).U32(12);
        for (const auto& name : names)
            b.U8(1).Text(name);
        b.U8(1).U32(static_cast<uint32>(buckets.size()));
        for (uint32 bucket : buckets)
            b.U32(bucket);
        // Six VLong values of 3 words each.
        b.U32(18);
        for (int32 i = 0; i < 6; ++i)
            b.Long(i);
        return b.bytes;
    };
    // Slots count from 0, so 5 is the last of the six keys and 40 is none of them. In the final
    // row "a" is still reached by stepping from bucket 2 to bucket 7, but "f" starts at 7, meets
    // "a" and then an empty bucket. Finding one key therefore does not prove that the index serves
    // the others.
    const struct {
        const char* name;
        std::vector<uint32> buckets;
    } rows[] = {
        {"no bucket at all", {}},
        {"every bucket empty", std::vector<uint32>(11, 0xFFFFFFFF)},
        {"slot numbers past the slots", std::vector<uint32>(11, 40)},
        {"every bucket pointing at the last slot", std::vector<uint32>(11, 5)},
        // "a" to "f" start at buckets 2 to 7; "f" meets "a" there and an empty bucket next.
        {"each key's bucket naming the next key",
         {0xFFFFFFFF, 0xFFFFFFFF, 1, 2, 3, 4, 5, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
    };
    for (const auto& row : rows) {
        VValueBag bag;
        // A useless index does not make the stream invalid: the keys and values are intact, so the
        // read succeeds and lookups must work without the stored buckets.
        ASSERT_EQ(Read(withIndex(row.buckets), bag), VE_OK) << row.name;
        for (int32 i = 0; i < 6; ++i)
            EXPECT_EQ(LongOf(bag, names[static_cast<size_t>(i)].c_str()), i) << row.name << " key " << i;
        // A search for an absent key must also end, even in the rows where no bucket is empty and
        // nothing would stop the probing.
        EXPECT_FALSE(bag.AttributeExists("g")) << row.name;
    }
}

// Nested bags, each the only element "e" of its parent, depth levels below the root.
Bytes NestedStream(int depth)
{
    Builder b;
    b.Header();
    // Each level is the flags byte for elements, a key block and a count of one bag. The zero
    // after the loop closes the innermost bag; with depth 0 it makes the root itself empty.
    for (int i = 0; i < depth; ++i)
        b.U8(2).Keys({"e"}).U32(1);
    b.U8(0);
    return b.bytes;
}

TEST(VValueBagStreamTest, NestingIsLimited)
{
    const int limit = static_cast<int>(VValueBag::kMaxStreamDepth);
    VValueBag deep;
    ASSERT_EQ(Read(NestedStream(limit), deep), VE_OK);
    VValueBag* bag = &deep;
    int levels = 0;
    // The innermost bag has no elements, so GetElements returns null there and ends the loop.
    while (VBagArray* array = bag->GetElements("e")) {
        bag = array->GetNth(1);
        ++levels;
    }
    EXPECT_EQ(levels, limit);

    VValueBag tooDeep;
    // One level past the limit must fail, which together with the read above fixes the exact
    // boundary.
    EXPECT_EQ(Read(NestedStream(limit + 1), tooDeep), VE_BAG_BAD_SIGNATURE);
    EXPECT_TRUE(tooDeep.IsEmpty());
    // At this depth the refusal has to come while descending, since a recursive reader without a
    // limit could use up the stack first.
    EXPECT_EQ(Read(NestedStream(100000), tooDeep), VE_BAG_BAD_SIGNATURE);
}

// Corrupted bytes anywhere must give an error or a bag, never a crash or a read out of bounds
// (the sanitized build watches for those).
TEST(VValueBagStreamTest, CorruptedBytesNeverCrash)
{
    for (bool big : {false, true}) {
        const Bytes data = test::StreamImage(*MakeRichBag(), big);
        // Starts behind the 8 header bytes, so that the damage reaches the code that reads flags,
        // keys, values and nested bags.
        for (size_t position = 8; position < data.size(); ++position) {
            // Flipping the lowest bit makes counts off by one, flipping the top bit can turn a
            // length negative or huge, and 0xFF inverts the whole byte.
            for (uint8 mask : {0x01, 0x80, 0xFF}) {
                Bytes corrupted = data;
                corrupted[position] ^= mask;
                VValueBag bag;
                if (Read(corrupted, bag, big) != VE_OK) {
                    EXPECT_TRUE(bag.IsEmpty()) << position;
                } else {
                    // Some changes still give a valid bag, such as another digit in a number.
                    // Writing that bag walks through its content, so a bad offset left by the read
                    // would show up here.
                    test::StreamImage(bag, big);
                }
            }
        }
    }
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        Bytes garbage = Builder().Header().bytes;
        size_t size = random() % 64;
        // About three quarters of the bytes are below 8. Small numbers pass for flags, counts and
        // key lengths more often than evenly spread ones, so the reader gets further before it
        // stops.
        for (size_t i = 0; i < size; ++i)
            garbage.push_back(static_cast<uint8>(random() % 4 == 0 ? random() : random() % 8));
        VValueBag bag;
        if (Read(garbage, bag) != VE_OK) {
            EXPECT_TRUE(bag.IsEmpty());
        }
    }
}

}  // namespace
}  // namespace qarn
