/*
 * Sizes, fills and streams the bucket array of a hash index. Rebuild has to come before Put, which
 * stores nothing in an index without buckets. Whenever the number of buckets changes, _TakeSize
 * must follow, because FindSlot computes its starting bucket from the stored reciprocal. An index
 * that cannot be allocated or read is left empty, not partly filled.
 */
#include "toolbox/values/_VHashKeyMap.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "toolbox/files/VStream.h"
#include "toolbox/values/VBagStream_p.h"

namespace qarn {

namespace {

constexpr uint64 kSizes[] = {
    5,         11,        23,        41,        67,         113,        199,        317,        521,
    839,       1361,      2207,      3571,      5779,       9349,       15121,      24473,      39607,
    64081,     103681,    167759,    271429,    439199,     710641,     1149857,    1860503,    3010349,
    4870843,   7881193,   12752029,  20633237,  33385273,   54018521,   87403763,   141422317,  228826121,
    370248451, 599074561, 969323023, 1568397599, 2537720629, 4106118251,
};

// kSizes[n] serves the counts below kBounds[n] and not below kBounds[n - 1].
constexpr uint64 kBounds[] = {
    5,         9,         18,        30,        48,         77,         124,        200,        323,
    522,       844,       1365,      2208,      3572,       5779,       9350,       15128,      24477,
    39604,     64080,     103683,    167762,    271444,     439205,     710648,     1149852,    1860499,
    3010350,   4870848,   7881197,   12752044,  20633240,   33385283,   54018522,   87403804,   141422325,
    228826128, 370248452, 599074579, 969323030, 1568397608,
};

// The extra size serves counts at or above the last bound, where upper_bound returns the end,
// index 41.
static_assert(std::size(kSizes) == 42 && std::size(kBounds) == 41);

}  // namespace

uint64 _VHashKeyMap::_ComputeHashVectorSize(uint64 count)
{
    // A count equal to a bound moves on to the next size: 4 gives 5 buckets, while 5 gives 11.
    auto n = std::upper_bound(std::begin(kBounds), std::end(kBounds), count) - std::begin(kBounds);
    return kSizes[n];
}

void _VHashKeyMap::Clear() noexcept
{
    // Swapping with a temporary frees the memory, which vector's own clear would keep.
    std::vector<uint32>().swap(fBuckets);
    _TakeSize();
}

bool _VHashKeyMap::Rebuild(uint64 count)
{
    Clear();
    try {
        fBuckets.assign(static_cast<size_t>(_ComputeHashVectorSize(count)), kEmptyBucket);
    } catch (const std::exception&) {
        Clear();
        return false;
    }
    _TakeSize();
    return true;
}

bool _VHashKeyMap::Put(uint32 hash, uint32 slot)
{
    const size_t size = fBuckets.size();
    if (size == 0)
        return false;
    // This must give the same bucket as _Remainder, or FindSlot would start elsewhere. With 11
    // buckets, hash 23 starts at 1, then tries 2, 3 and so on, wrapping after 10.
    size_t bucket = hash % size;
    for (size_t tries = 0; tries < size; ++tries) {
        if (fBuckets[bucket] == kEmptyBucket) {
            fBuckets[bucket] = slot;
            return true;
        }
        if (++bucket == size)
            bucket = 0;
    }
    return false;
}

VError _VHashKeyMap::Rebuild(VStream* stream, uint32 slotCount)
{
    Clear();
    uint32 count = 0;
    VError error = bagstream::GetUInt32(stream, count);
    if (error == VE_OK)
        error = bagstream::ReadArray(stream, fBuckets, count);
    if (error != VE_OK) {
        Clear();
        return error;
    }
    for (uint32& slot : fBuckets) {
        // The swap comes first so that the range test sees the real slot number.
        if (stream->NeedSwap())
            slot = bagstream::Swapped(slot);
        if (slot != kEmptyBucket && slot >= slotCount) {
            // The loop must end here, since Clear has just freed the buckets it walks. The result
            // stays VE_OK because lookups can do without the index.
            Clear();
            break;
        }
    }
    _TakeSize();
    return VE_OK;
}

VError _VHashKeyMap::WriteToStream(VStream* stream) const
{
    VError error = stream->PutLong(static_cast<int32>(fBuckets.size()));
    if (error != VE_OK || fBuckets.empty())
        return error;
    if (!stream->NeedSwap())
        return stream->PutData(fBuckets.data(), fBuckets.size() * sizeof(uint32));
    // The buckets stay in use after writing, so the swapped form goes into a copy.
    std::vector<uint32> swapped;
    try {
        swapped.reserve(fBuckets.size());
    } catch (const std::exception&) {
        return VE_MEMORY_FULL;
    }
    for (uint32 slot : fBuckets)
        swapped.push_back(bagstream::Swapped(slot));
    return stream->PutData(swapped.data(), swapped.size() * sizeof(uint32));
}

}  // namespace qarn
