#include "toolbox/values/StPackedDictionaryKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolbox/text/VString.h"
#include "toolbox/values/_VHashKeyMap.h"

namespace qarn {
namespace {

// Builds the text from pointer and length, since a borrowed key may cover only part of a longer
// text.
std::string KeyText(const StPackedDictionaryKey& key)
{
    return std::string(key.GetBytes(), key.GetLength());
}

// The hash starts as the length, and each byte then multiplies it by 257 and is added. So "a"
// gives 1 * 257 + 97 = 354, and "ab" gives (2 * 257 + 97) * 257 + 98 = 157125.
TEST(StPackedDictionaryKeyTest, HashFollowsTheByteRule)
{
    // 17 bytes and more: only the first and the last eight count.
    const std::string longA = "abcdefgh" + std::string(10, 'x') + "12345678";
    // Lengths are 26 and 46 with the same first and last eight bytes, so only the starting value
    // can make the two hashes differ.
    const std::string longB = "abcdefgh" + std::string(30, 'y') + "12345678";
    EXPECT_EQ(StPackedDictionaryKey::GetHashCode("", 0), 0u);
    EXPECT_EQ(StPackedDictionaryKey::GetHashCode("a", 1), 1u * 257u + 'a');
    EXPECT_EQ(StPackedDictionaryKey::GetHashCode("ab", 2), (2u * 257u + 'a') * 257u + 'b');
    // As a signed char this byte would be -1 and give 256 where 512 is expected.
    EXPECT_EQ(StPackedDictionaryKey::GetHashCode("\xFF", 1), 257u + 255u) << "bytes are unsigned";

    // The expected value is worked out independently of the class; unsigned 32-bit arithmetic
    // wraps around, which is part of the rule.
    uint32 h = static_cast<uint32>(longA.size());
    for (int i = 0; i < 8; ++i)
        h = h * 257u + static_cast<uint8>(longA[static_cast<size_t>(i)]);
    for (size_t i = longA.size() - 8; i < longA.size(); ++i)
        h = h * 257u + static_cast<uint8>(longA[i]);
    EXPECT_EQ(StPackedDictionaryKey::GetHashCode(longA.data(), longA.size()), h);
    EXPECT_NE(StPackedDictionaryKey::GetHashCode(longA.data(), longA.size()),
              StPackedDictionaryKey::GetHashCode(longB.data(), longB.size()))
        << "the length is part of the hash";
    EXPECT_EQ(StPackedDictionaryKey(longA.c_str()).GetHash(), h);
}

// A key holds at most 255 bytes. Longer text gives an empty key, not a shortened one, so two long
// names with the same beginning do not end up as one truncated key.
TEST(StPackedDictionaryKeyTest, LengthLimitForEveryConstructor)
{
    struct Row {
        const char* name;
        std::string text;
        bool fits;
    };
    // The limit counts UTF-8 bytes, not characters: 85 * 3 = 255 still fits, while 128 * 2 = 256
    // does not, although it is only 128 characters.
    const Row rows[] = {
        {"empty", "", true},
        {"255 ASCII bytes", std::string(255, 'k'), true},
        {"256 ASCII bytes", std::string(256, 'k'), false},
        {"85 three-byte characters", [] { std::string s; for (int i = 0; i < 85; ++i) s += "\xE2\x82\xAC"; return s; }(), true},
        {"128 two-byte characters (256 bytes)", [] { std::string s; for (int i = 0; i < 128; ++i) s += "\xC3\xA9"; return s; }(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string expected = row.fits ? row.text : std::string();
        VString text(row.text.data(), row.text.size(), CS_UTF_8);
        EXPECT_EQ(KeyText(StPackedDictionaryKey(text)), expected) << "from a string";
        EXPECT_EQ(KeyText(StPackedDictionaryKey(row.text.data(), row.text.size())), expected) << "copied bytes";
        EXPECT_EQ(KeyText(StPackedDictionaryKey(row.text.c_str())), expected) << "borrowed text";
        // For text over the limit this is the hash of the empty key, 0.
        EXPECT_EQ(StPackedDictionaryKey(text).GetHash(),
                  StPackedDictionaryKey::GetHashCode(expected.data(), expected.size()));
    }
}

TEST(StPackedDictionaryKeyTest, WideTextIsConvertedToUTF8)
{
    StPackedDictionaryKey key(L"caf\u00E9");
    EXPECT_EQ(KeyText(key), "caf\xC3\xA9");
    // The converted bytes exist nowhere in the caller's memory, so the key has to own them.
    EXPECT_TRUE(key.IsOwner());
}

TEST(StPackedDictionaryKeyTest, EqualityIsBinaryAndCaseSensitive)
{
    EXPECT_TRUE(StPackedDictionaryKey("Name") == StPackedDictionaryKey(VString("Name")));
    EXPECT_FALSE(StPackedDictionaryKey("Name") == StPackedDictionaryKey("name"));
    EXPECT_FALSE(StPackedDictionaryKey("ab") == StPackedDictionaryKey("abc"));
    // A precomposed and a decomposed e-acute are different keys: no normalization.
    EXPECT_FALSE(StPackedDictionaryKey("\xC3\xA9") == StPackedDictionaryKey("e\xCC\x81"));
}

TEST(StPackedDictionaryKeyTest, CopiesOwnTheirBytesOnlyWhenTheSourceDid)
{
    std::string text = "borrowed";
    // Only the first four of eight bytes belong to this key, and no zero follows them.
    StPackedDictionaryKey borrowed = StPackedDictionaryKey::NoCopy(text.data(), 4);
    StPackedDictionaryKey borrowedCopy(borrowed);
    EXPECT_FALSE(borrowedCopy.IsOwner());
    // Both keys point into the caller's text, which must therefore outlive them.
    EXPECT_EQ(borrowedCopy.GetBytes(), text.data());
    EXPECT_EQ(KeyText(borrowedCopy), "borr");

    StPackedDictionaryKey owned(text.data(), text.size());
    StPackedDictionaryKey ownedCopy(owned);
    EXPECT_TRUE(ownedCopy.IsOwner());
    EXPECT_NE(ownedCopy.GetBytes(), owned.GetBytes());
    // Changing the source afterwards proves that the owning keys hold bytes of their own.
    text.assign("changed!");
    EXPECT_EQ(KeyText(ownedCopy), "borrowed");
    EXPECT_EQ(ownedCopy.GetHash(), owned.GetHash());

    StPackedDictionaryKey moved(std::move(ownedCopy));
    EXPECT_EQ(KeyText(moved), "borrowed");
    // A key that was moved from can be assigned to again.
    ownedCopy = moved;
    EXPECT_EQ(KeyText(ownedCopy), "borrowed");
}

// Most rows come in pairs on either side of a step: 4 entries still fit 5 buckets, 5 entries need
// 11. The last two rows share one size, even though UINT32_MAX is larger than that number of
// buckets.
TEST(VHashKeyMapTest, BucketCountsFollowTheSizeTable)
{
    const struct {
        uint64 count;
        uint64 buckets;
    } rows[] = {
        {0, 5}, {4, 5}, {5, 11}, {8, 11}, {9, 23}, {17, 23}, {18, 41}, {29, 41}, {30, 67},
        {123, 199}, {124, 317}, {1568397607, 2537720629}, {1568397608, 4106118251}, {UINT32_MAX, 4106118251},
    };
    for (const auto& row : rows)
        EXPECT_EQ(_VHashKeyMap::_ComputeHashVectorSize(row.count), row.buckets) << "count " << row.count;
}

TEST(VHashKeyMapTest, TheRemainderWithoutDivisionIsExact)
{
    const uint32 sizes[] = {1, 2, 3, 5, 11, 199, 65536, 1568397599u, 2537720629u, 4106118251u, UINT32_MAX};
    const uint32 hashes[] = {0, 1, 4, 5, 354, 65535, 65536, 0x7FFFFFFFu, 0x80000000u, 0xDEADBEEFu, UINT32_MAX - 1, UINT32_MAX};
    for (uint32 size : sizes) {
        const uint64 reciprocal = _VHashKeyMap::_Reciprocal(size);
        for (uint32 hash : hashes)
            EXPECT_EQ(_VHashKeyMap::_Remainder(hash, reciprocal, size), hash % size) << hash << " % " << size;
        // Around each multiple of the size, where a rounding error would show first.
        for (uint64 k = 1; k < 4 && k * size <= UINT32_MAX; ++k) {
            for (int64 d = -1; d <= 1; ++d) {
                const uint64 near = k * size + static_cast<uint64>(d);
                if (near <= UINT32_MAX) {
                    const auto hash = static_cast<uint32>(near);
                    EXPECT_EQ(_VHashKeyMap::_Remainder(hash, reciprocal, size), hash % size) << hash << " % " << size;
                }
            }
        }
    }
}

TEST(VHashKeyMapTest, PutProbesLinearlyAndWraps)
{
    _VHashKeyMap map;
    EXPECT_FALSE(map.Put(1, 0)) << "no buckets yet";
    ASSERT_TRUE(map.Rebuild(3));
    ASSERT_EQ(map.GetBucketCount(), 5u);
    // The slot in the bucket a hash starts from.
    auto home = [&map](uint32 hash) { return map.FindSlot(hash, [](uint32) { return true; }); };
    EXPECT_EQ(home(9), _VHashKeyMap::kEmptyBucket);
    EXPECT_TRUE(map.Put(9, 0));   // bucket 4
    EXPECT_TRUE(map.Put(14, 1));  // bucket 4 taken: wraps to 0
    EXPECT_EQ(home(4), 0u);
    EXPECT_EQ(home(0), 1u);
    EXPECT_TRUE(map.Put(4, 2));
    EXPECT_TRUE(map.Put(4, 3));
    EXPECT_TRUE(map.Put(4, 4));
    EXPECT_FALSE(map.Put(4, 5)) << "every bucket taken";
    map.Clear();
    EXPECT_TRUE(map.IsEmpty());
}

TEST(VHashKeyMapTest, FindSlotFollowsTheProbeOrderOfPut)
{
    _VHashKeyMap map;
    ASSERT_TRUE(map.Rebuild(3));
    // Slots 0, 1 and 2 all start at bucket 3 and land in buckets 3, 4 and 0.
    ASSERT_TRUE(map.Put(3, 0));
    ASSERT_TRUE(map.Put(8, 1));
    ASSERT_TRUE(map.Put(13, 2));
    const struct {
        const char* name;
        uint32 hash;
        uint32 wanted;
        uint32 expected;
    } rows[] = {
        {"in its own bucket", 3, 0, 0},
        {"one bucket on", 8, 1, 1},
        {"past the wrap", 13, 2, 2},
        {"an empty bucket ends the probe", 13, 7, _VHashKeyMap::kEmptyBucket},
        {"a hash whose bucket is empty", 1, 0, _VHashKeyMap::kEmptyBucket},
    };
    for (const auto& row : rows) {
        std::vector<uint32> seen;
        uint32 found = map.FindSlot(row.hash, [&](uint32 slot) {
            seen.push_back(slot);
            return slot == row.wanted;
        });
        EXPECT_EQ(found, row.expected) << row.name;
        EXPECT_LE(seen.size(), 3u) << row.name;
    }

    // A full index with no match makes one turn and stops.
    ASSERT_TRUE(map.Put(0, 3));
    ASSERT_TRUE(map.Put(0, 4));
    int32 calls = 0;
    EXPECT_EQ(map.FindSlot(2, [&](uint32) { return ++calls > 100; }), _VHashKeyMap::kEmptyBucket);
    EXPECT_EQ(calls, 5);
}

}  // namespace
}  // namespace qarn
