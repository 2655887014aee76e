/*
 * Checks the 16-byte identifier type: its generation, text and buffer input, ordering, flat and
 * stream forms, JSON, and its use in bags and by the bag loader. Hex turns an identifier into
 * digits and Bytes builds one from numbers, so expected values can be written either way. A thread
 * through the tests is that the null state is a flag beside the bytes: some inputs derive it from
 * the bytes, others set it on their own. Targets often start with a random or marked value, so
 * that both a change and the lack of one can be seen.
 */
#include "toolbox/values/VUUID.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "toolbox/files/VPtrStream.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/StBagKeyNoDefault.h"
#include "toolbox/values/VBagLoader.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

// Failure messages show identifiers as their digits.
void PrintTo(const VUUID& id, std::ostream* out)
{
    // GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in VUUID's own
    // namespace and not in the unnamed one. The null mark is needed because a null identifier and
    // the zero identifier hold the same bytes.
    VString text;
    id.GetString(text);
    *out << ToUTF8(text) << (id.IsNull() ? " (null)" : "");
}

namespace {

std::string Hex(const VUUID& id)
{
    VString text;
    id.GetString(text);
    return ToUTF8(text);
}

// Builds a buffer from up to 16 numbers; a longer list would write past its end. The tests count
// on unlisted bytes being 0, so Bytes({0xAA}) is AA followed by fifteen zero bytes.
VUUIDBuffer Bytes(std::initializer_list<int> list)
{
    VUUIDBuffer buffer;
    int i = 0;
    for (int byte : list)
        buffer.data[i++] = static_cast<uint8>(byte);
    return buffer;
}

TEST(VUUIDTest, GeneratedIdentifiersAreRandomVersionFourAndDistinct)
{
    // The set drops duplicates, so its final size of 200 proves that no identifier came twice.
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        VUUID id(true);
        ASSERT_FALSE(id.IsNull());
        std::string hex = Hex(id);
        ASSERT_EQ(hex.size(), 32u);
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
        // A version 4 UUID has 4 in the high half of byte 6 and the bits 10 at the top of byte 8,
        // so that byte lies between 0x80 and 0xBF.
        EXPECT_EQ(id.GetBuffer().data[6] >> 4, 4) << "version nibble of " << hex;
        EXPECT_EQ(id.GetBuffer().data[8] & 0xC0, 0x80) << "variant bits of " << hex;
        seen.insert(hex);
    }
    EXPECT_EQ(seen.size(), 200u);

    VUUID id;
    VUUID before(id);
    EXPECT_TRUE(id.Regenerate());
    EXPECT_FALSE(id.IsNull());
    EXPECT_NE(id, before);
    // The bool argument asks for generation; false gives a null identifier, like the default
    // constructor.
    EXPECT_TRUE(VUUID(false).IsNull());
    EXPECT_TRUE(VUUID::sNullUUID.IsNull());
}

TEST(VUUIDTest, TextIsReadAsDigitsOrAsBytesOverSpaces)
{
    struct Row {
        const char* text;
        VUUIDBuffer bytes;
        const char* hex;
    };
    // Braces and dashes are skipped when digits are gathered. With fewer than 32 digits the text
    // itself becomes the bytes, filled up with spaces: "abc" is made of hex digits but gives 61 62
    // 63 and thirteen times 20. An empty text therefore gives sixteen spaces, which is not null.
    const Row rows[] = {
        {"{123E4567-E89B-12D3-A456-426614174000}",
         Bytes({0x12, 0x3E, 0x45, 0x67, 0xE8, 0x9B, 0x12, 0xD3, 0xA4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00}),
         "123E4567E89B12D3A456426614174000"},
        // Lower case, and digits beyond the 32nd are not read.
        {"0123456789abcdef0123456789ABCDEFFF",
         Bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}),
         "0123456789ABCDEF0123456789ABCDEF"},
        {"abc", Bytes({'a', 'b', 'c', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}),
         "61626320202020202020202020202020"},
        // Thirty-one digits are not an identifier: the text's first 16 UTF-8 bytes are kept.
        {"0000000000000000000000000000000",
         Bytes({'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'}),
         "30303030303030303030303030303030"},
        {"\xC3\xA9t\xC3\xA9", Bytes({0xC3, 0xA9, 't', 0xC3, 0xA9, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}),
         "C3A974C3A92020202020202020202020"},
        {"", Bytes({' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}),
         "20202020202020202020202020202020"},
    };
    for (const Row& row : rows) {
        VUUID id;
        id.FromString(FromUTF8(row.text));
        EXPECT_TRUE(id.GetBuffer() == row.bytes) << row.text;
        EXPECT_EQ(Hex(id), row.hex) << row.text;
        EXPECT_FALSE(id.IsNull()) << row.text;
    }
}

TEST(VUUIDTest, NullFollowsTheBytesExceptForATextOfZeros)
{
    VUUID zeros;
    zeros.FromString(VString("00000000-0000-0000-0000-000000000000"));
    EXPECT_FALSE(zeros.IsNull()) << "a text of 32 zeros names the zero identifier";
    EXPECT_TRUE(zeros.GetBuffer().IsNull());
    EXPECT_EQ(Hex(zeros), std::string(32, '0'));

    VUUID fromBuffer(true);
    // From a buffer the flag is derived from the bytes, so zeros make the identifier null, unlike
    // the text of zeros above.
    fromBuffer.FromBuffer(VUUIDBuffer());
    EXPECT_TRUE(fromBuffer.IsNull());

    VUUID id(true);
    id.SetNull(true);
    EXPECT_TRUE(id.GetBuffer().IsNull()) << "making an identifier null zeroes it";

    VUUID copy;
    copy.FromVUUID(zeros);
    EXPECT_FALSE(copy.IsNull()) << "the null flag is copied, not derived from the bytes";

    VUUID fromNullText(true);
    // A null string makes the identifier null, while an empty one gives sixteen spaces.
    fromNullText.FromString(VString(true));
    EXPECT_TRUE(fromNullText.IsNull());

    // The identifier was made null above, so it is filled again to give Clear something to remove.
    id.Regenerate();
    id.Clear();
    EXPECT_TRUE(id.IsNull());
    EXPECT_TRUE(id.GetBuffer().IsNull());
}

TEST(VUUIDTest, CStringBufferIsBytesOrThirtyTwoDigits)
{
    struct Row {
        const char* text;
        bool changes;
        VUUIDBuffer bytes;
        bool null;
    };
    // The start value is neither null nor zero, so an input that is refused can be told from one
    // that clears the identifier.
    const VUUIDBuffer kStart = Bytes({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    // The length picks the reading: up to 16 characters are bytes, filled up with zeros and not
    // with spaces as in FromString, and 32 are digits. Lengths 17 and 33 and a null pointer change
    // nothing. In the "zz...Xf" row "zz" gives 0x00 and "Xf" gives 0x0F. Here 32 zeros do make the
    // identifier null.
    const Row rows[] = {
        {"AB", true, Bytes({'A', 'B'}), false},
        {"0123456789ABCDEF", true, Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'}), false},
        {"00112233445566778899aabbccddeeff", true,
         Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}), false},
        // A character that is not a digit counts as 0.
        {"zz112233445566778899aabbccddeeXf", true,
         Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x0F}), false},
        {"00000000000000000000000000000000", true, VUUIDBuffer(), true},
        {"", true, VUUIDBuffer(), true},
        {"0123456789ABCDEFG", false, kStart, false},
        {"0123456789ABCDEF0123456789ABCDEF0", false, kStart, false},
        {nullptr, false, kStart, false},
    };
    for (const Row& row : rows) {
        VUUID id(kStart);
        id.FromBuffer(row.text);
        const char* name = row.text == nullptr ? "(null)" : row.text;
        EXPECT_TRUE(id.GetBuffer() == (row.changes ? row.bytes : kStart)) << name;
        EXPECT_EQ(id.IsNull(), row.null) << name;
    }
}

TEST(VUUIDTest, OrderIsBytewiseUnsignedAndOtherKindsAreUnrelated)
{
    // The first differing byte decides: 0x00 is below 0x01 although 0xFF follows it. Comparing the
    // bytes as a little-endian integer would turn this order around.
    const VUUID low(Bytes({0x00, 0xFF}));
    const VUUID high(Bytes({0x01}));
    // As a signed byte 0x80 would be -128 and sort below 0, so this value catches a signed
    // comparison.
    const VUUID highLastByte(Bytes({0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}));
    EXPECT_EQ(low.CompareToSameKind(&high), CR_SMALLER);
    EXPECT_EQ(high.CompareToSameKind(&low), CR_BIGGER);
    EXPECT_EQ(high.CompareToSameKind(&highLastByte), CR_SMALLER) << "the last byte counts, unsigned";
    EXPECT_EQ(high.CompareTo(VUUID(high)), CR_EQUAL);
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_TRUE(high == VUUID(high));
    EXPECT_TRUE(high != low);

    VCompareOptions options;
    EXPECT_EQ(low.CompareToSameKindWithOptions(&high, options), CR_SMALLER);
    EXPECT_EQ(high.CompareToSameKindPtr(low.GetBuffer().data), CR_BIGGER);
    EXPECT_EQ(VUUID::sInfo.CompareTwoPtrToData(low.GetBuffer().data, high.GetBuffer().data), CR_SMALLER);

    // The text holds the same 32 digits, yet comparing does not convert it, so the answer is
    // neither equal nor ordered.
    VString text;
    high.GetString(text);
    EXPECT_EQ(high.CompareTo(text), CR_UNRELEVANT) << "even a text that spells the same identifier";
    EXPECT_EQ(high.CompareTo(VLong(1)), CR_UNRELEVANT);
}

TEST(VUUIDTest, FlatAndStreamFormsAreTheSixteenBytesInEitherByteOrder)
{
    const VUUID id(Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    // One spare byte at the front lets the identifier start at flat + 1, and the returned end is
    // then 1 + 16 = 17.
    uint8 flat[17] = {};
    EXPECT_EQ(id.GetSpace(), 16);
    EXPECT_EQ(id.WriteToPtr(flat + 1), flat + 17) << "unaligned";
    EXPECT_EQ(std::memcmp(flat + 1, id.GetBuffer().data, 16), 0);
    // The call still moves past the 16 bytes, so a caller walking over mixed data stays in step.
    EXPECT_EQ(VUUID::sInfo.ByteSwapPtr(flat + 1, true), flat + 17);
    EXPECT_EQ(std::memcmp(flat + 1, id.GetBuffer().data, 16), 0) << "no byte order to swap";
    std::unique_ptr<VValue> loaded(VUUID::sInfo.LoadFromPtr(flat + 1));
    EXPECT_EQ(loaded->GetValueKind(), VK_UUID);
    EXPECT_EQ(loaded->CompareToSameKind(&id), CR_EQUAL);
    EXPECT_EQ(VUUID::sInfo.GetSizeOfValueDataPtr(flat + 1), 16);

    // Creating by kind gives a null identifier; it does not generate a random one.
    std::unique_ptr<VValue> generated(VValue::NewValueFromValueKind(VK_UUID));
    ASSERT_NE(generated, nullptr);
    EXPECT_TRUE(generated->IsNull());

    for (bool swap : {false, true}) {
        VPtrStream stream;
        stream.SetNeedSwap(swap);
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        ASSERT_EQ(stream.PutValue(id), VE_OK);
        ASSERT_EQ(stream.CloseWriting(), VE_OK);
        // Two bytes come before the 16 of the identifier, which is why the comparison below starts
        // at offset 2.
        ASSERT_EQ(stream.GetDataSize(), 18u);
        EXPECT_EQ(std::memcmp(stream.GetDataPtr() + 2, id.GetBuffer().data, 16), 0) << "swap " << swap;
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        std::unique_ptr<VValue> read(stream.GetValue());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->CompareToSameKind(&id), CR_EQUAL) << "swap " << swap;
    }

    // Ten bytes are fewer than the 16 needed, so the read must fail before it touches the target.
    const uint8 shortData[10] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    VPtrStream truncated(shortData, sizeof(shortData));
    ASSERT_EQ(truncated.OpenReading(), VE_OK);
    VUUID target(id);
    EXPECT_NE(target.ReadFromStream(&truncated), VE_OK);
    EXPECT_EQ(target, id) << "a cut stream leaves the identifier as it was";
}

TEST(VUUIDTest, ConversionsWithStringsAndOtherValues)
{
    const VUUID id(Bytes({0xDE, 0xAD, 0xBE, 0xEF}));
    VString text;
    id.GetValue(text);
    EXPECT_EQ(ToUTF8(text), "DEADBEEF000000000000000000000000");
    text.FromValue(id);
    EXPECT_EQ(ToUTF8(text), "DEADBEEF000000000000000000000000");

    VUUID back;
    back.FromValue(text);
    EXPECT_EQ(back, id);

    // ConvertTo and Clone return new objects that the caller owns, hence the unique_ptr.
    std::unique_ptr<VValueSingle> converted(text.ConvertTo(VK_UUID));
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->CompareTo(id), CR_EQUAL);

    std::unique_ptr<VValueSingle> clone(id.Clone());
    EXPECT_EQ(clone->CompareTo(id), CR_EQUAL);

    VString json;
    EXPECT_EQ(id.GetJSONString(json), VE_OK);
    // The digits are searched for, not compared, so the test does not depend on what the JSON form
    // puts around them.
    EXPECT_NE(ToUTF8(json).find("DEADBEEF000000000000000000000000"), std::string::npos);

    VLong number(5);
    // The target starts out random, so it can be null afterwards only if the number cleared it.
    VUUID fromNumber(true);
    number.GetVUUID(fromNumber);
    EXPECT_TRUE(fromNumber.IsNull()) << "a kind without an identifier clears the target";
}

TEST(VUUIDTest, CachedStringFollowsEveryChange)
{
    VUUID id;
    // With false the cache is not created, so there is none yet; with true it is made on demand.
    EXPECT_EQ(id.GetCachedConvertedString(false), nullptr);
    const VString* cache = id.GetCachedConvertedString(true);
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->IsNull());
    EXPECT_EQ(ToUTF8(*cache), "") << "a null string is empty";

    // From here on the test reads through the pointer it got once, without asking again. Each way
    // of changing the identifier must therefore refresh the same string object, and a new one
    // would leave callers with a stale pointer.
    id.FromString(VString("123E4567-E89B-12D3-A456-426614174000"));
    EXPECT_EQ(ToUTF8(*cache), "123E4567E89B12D3A456426614174000");
    EXPECT_FALSE(cache->IsNull());

    id.FromBuffer(Bytes({0xAA}));
    EXPECT_EQ(ToUTF8(*cache), "AA000000000000000000000000000000");
    id.Regenerate();
    EXPECT_EQ(ToUTF8(*cache), Hex(id));
    id = VUUID(Bytes({0x01}));
    EXPECT_EQ(ToUTF8(*cache), "01000000000000000000000000000000");
    id.SetNull(true);
    EXPECT_TRUE(cache->IsNull());
    EXPECT_EQ(id.GetCachedConvertedString(true), cache) << "one cache per identifier";
}

// The key has no default, so reading it from a bag without the attribute gives a null identifier.
const StBagKeyNoDefault<VUUID, VUUID> kOwner("owner");

TEST(VUUIDTest, BagKeysAndTheBinaryBagFormKeepIdentifiers)
{
    VRefPtr<VValueBag> bag;
    bag.Adopt(new VValueBag());
    VUUID id(true);
    kOwner.Set(*bag, id);
    EXPECT_EQ(kOwner.Get(*bag), id);
    // The attribute is kept as an identifier, not turned into a string.
    EXPECT_EQ(bag->GetAttribute(kOwner)->GetValueKind(), VK_UUID);
    EXPECT_TRUE(kOwner.Get(VValueBag()).IsNull()) << "a missing identifier reads as null";
    EXPECT_TRUE(VBagLoader::kUUIDKey.GetDefault().IsNull());

    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    ASSERT_EQ(bag->WriteToStream(&stream), VE_OK);
    ASSERT_EQ(stream.CloseWriting(), VE_OK);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    // The stream is read into a new bag, so the identifier found there can only have come from the
    // binary form.
    VRefPtr<VValueBag> read;
    read.Adopt(new VValueBag());
    ASSERT_EQ(read->ReadFromStream(&stream), VE_OK);
    EXPECT_EQ(kOwner.Get(*read), id);
}

TEST(VUUIDTest, LoaderIssuesOneFreshIdentifierPerIdentifierRead)
{
    VValueBag first;
    VValueBag second;
    VValueBag missing;
    VValueBag nullID;
    const VUUID original(true);
    VBagLoader::kUUIDKey.Set(first, original);
    // Both bags carry the same identifier, so the regenerating loader below meets it twice.
    VBagLoader::kUUIDKey.Set(second, original);
    VBagLoader::kUUIDKey.Set(nullID, VUUID());

    VBagLoader keep(false);
    VUUID id;
    EXPECT_TRUE(keep.GetUUID(first, id));
    EXPECT_EQ(id, original);
    // The answer tells whether the bag had an identifier. On false the target is still filled,
    // with a new one, so the caller can use it either way.
    EXPECT_FALSE(keep.GetUUID(missing, id));
    EXPECT_FALSE(id.IsNull());
    EXPECT_NE(id, original);
    VUUID untouched(original);
    EXPECT_TRUE(keep.ResolveUUID(untouched));
    EXPECT_EQ(untouched, original);

    // This loader remembers which fresh identifier stands for which one it has read. ResolveUUID
    // uses that to redirect links: original, read from the first bag, becomes a. The reads have to
    // come first, since an identifier not yet met, like stranger, is answered with false.
    VBagLoader regenerate(true);
    VUUID a;
    VUUID b;
    EXPECT_TRUE(regenerate.GetUUID(first, a));
    EXPECT_TRUE(regenerate.GetUUID(second, b));
    EXPECT_NE(a, original);
    EXPECT_EQ(a, b) << "the same identifier read twice gets the same fresh one";
    VUUID link(original);
    EXPECT_TRUE(regenerate.ResolveUUID(link));
    EXPECT_EQ(link, a);
    VUUID stranger(true);
    EXPECT_FALSE(regenerate.ResolveUUID(stranger));

    VUUID fresh;
    // A stored null is not treated as an identifier to be mapped; the target gets a new one of its
    // own.
    regenerate.GetUUID(nullID, fresh);
    EXPECT_FALSE(fresh.IsNull());
    EXPECT_NE(fresh, a);
}

}  // namespace
}  // namespace qarn

namespace qarn {
namespace {

TEST(VUUIDTest, JSONValueRoundTripsAndNullIsJSONNull)
{
    VUUID uuid;
    uuid.FromString(VString("{123E4567-E89B-12D3-A456-426614174000}"));
    VJSONValue json;
    ASSERT_EQ(uuid.GetJSONValue(json), VE_OK);
    VString text;
    ASSERT_TRUE(json.IsString());
    json.GetString(text);
    // The JSON string holds the bare 32 digits in upper case, so the braces and dashes of the
    // input are not kept.
    EXPECT_EQ(ToUTF8(text), "123E4567E89B12D3A456426614174000");

    VUUID back;
    ASSERT_EQ(back.FromJSONValue(json), VE_OK);
    EXPECT_TRUE(back == uuid);
    EXPECT_FALSE(back.IsNull());

    // All-zero digits are a real identifier, not the null UUID.
    VUUID zeros;
    zeros.FromString(VString("00000000000000000000000000000000"));
    ASSERT_EQ(zeros.GetJSONValue(json), VE_OK);
    EXPECT_TRUE(json.IsString());

    VUUID none;
    none.SetNull(true);
    ASSERT_EQ(none.GetJSONValue(json), VE_OK);
    EXPECT_TRUE(json.IsNull());
    // back holds a real identifier from the step above, so this shows that JSON null overwrites it
    // and still counts as success.
    ASSERT_EQ(back.FromJSONValue(json), VE_OK);
    EXPECT_TRUE(back.IsNull());
}

TEST(VUUIDTest, JSONValueThatIsNoUUIDIsAnErrorAndKeepsTheUUID)
{
    VUUID original;
    original.FromString(VString("123e4567e89b12d3a456426614174000"));
    // Reading from JSON is stricter than FromString, which takes "abc" as bytes and ignores a 33rd
    // digit. An undefined value is refused as well, although JSON null is accepted.
    const struct {
        const char* name;
        VJSONValue json;
    } rows[] = {
        {"short text", VJSONValue(VString("abc"))},
        {"33 digits", VJSONValue(VString("123E4567E89B12D3A4564266141740001"))},
        {"letters beyond F", VJSONValue(VString("123E4567E89B12D3A45642661417400G"))},
        {"empty text", VJSONValue(VString(""))},
        {"number", VJSONValue(12.0)},
        {"true", VJSONValue(JSON_true)},
        {"object", VJSONValue(JSON_object)},
        {"undefined", VJSONValue(JSON_undefined)},
    };
    for (const auto& row : rows) {
        // Each row works on its own copy, so a row that wrongly changed it could not affect the
        // next.
        VUUID uuid(original);
        EXPECT_EQ(uuid.FromJSONValue(row.json), VE_INVALID_PARAMETER) << row.name;
        EXPECT_TRUE(uuid == original) << row.name;
        EXPECT_FALSE(uuid.IsNull()) << row.name;
    }
}

}  // namespace
}  // namespace qarn
