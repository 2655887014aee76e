#ifndef QARN_TOOLBOX_VALUES__VHASHKEYMAP_H
#define QARN_TOOLBOX_VALUES__VHASHKEYMAP_H

#include <vector>

#include "toolbox/kernel/Types.h"

namespace qarn {

class VStream;

// The hash index of a packed dictionary: open addressing with linear probing over buckets that
// hold slot numbers. A bucket only says where to start scanning the slots, so an index that
// could not be built costs speed, never correctness.
class _VHashKeyMap {
public:
    static constexpr uint32 kEmptyBucket = 0xFFFFFFFF;

    bool IsEmpty() const { return fBuckets.empty(); }
    uint64 GetBucketCount() const { return fBuckets.size(); }
    // The first slot, in the probe order of hash, that matches accepts; kEmptyBucket when an empty
    // bucket or a full turn comes first. Put places each slot on that order, so a key that is
    // in an index built here is found; the index must not be empty.
    template <class Accept>
    uint32 FindSlot(uint32 hash, Accept&& accepts) const
    {
        const uint32* buckets = fBuckets.data();
        const auto size = static_cast<uint32>(fBuckets.size());
        uint32 bucket = _Remainder(hash, fReciprocal, size);
        for (uint32 tries = 0; tries < size; ++tries) {
            const uint32 slot = buckets[bucket];
            if (slot == kEmptyBucket || accepts(slot))
                return slot;
            if (++bucket == size)
                bucket = 0;
        }
        return kEmptyBucket;
    }

    // Frees the buckets.
    void Clear() noexcept;
    // Empty buckets sized for count keys; false, and an empty index, when they cannot be had.
    bool Rebuild(uint64 count);
    // Stores slot in the bucket of hash or the next free one; false when every bucket is taken.
    bool Put(uint32 hash, uint32 slot);

    // The stream form: a 32-bit bucket count, then that many 32-bit slot numbers. Reading leaves
    // the index empty when the stored one names a slot at or past slotCount or has no bucket.
    VError Rebuild(VStream* stream, uint32 slotCount);
    VError WriteToStream(VStream* stream) const;

    // Bucket counts from a table of primes growing by about the golden ratio; past the seventh
    // size the index stays at most about 62% full.
    static uint64 _ComputeHashVectorSize(uint64 count);

    // hash % size without a division: with reciprocal = 2^64 / size rounded up, the fraction
    // reciprocal * hash mod 2^64, times size, has the remainder in its top 64 bits, exactly for
    // every 32-bit hash and size (Lemire, Kaser and Kurz, "Faster remainder by direct
    // computation").
    static uint64 _Reciprocal(uint32 size) { return UINT64_MAX / size + 1; }
    static uint32 _Remainder(uint32 hash, uint64 reciprocal, uint32 size)
    {
        const uint64 fraction = reciprocal * hash;
        // The top 64 bits of fraction * size, from its two 32-bit halves.
        const uint64 high = (fraction >> 32) * size + (((fraction & 0xFFFFFFFFu) * size) >> 32);
        return static_cast<uint32>(high >> 32);
    }

private:
    // Bucket counts stay below 2^32 (the size table ends there), so the 32-bit remainder does.
    void _TakeSize() { fReciprocal = fBuckets.empty() ? 0 : _Reciprocal(static_cast<uint32>(fBuckets.size())); }

    std::vector<uint32> fBuckets;
    uint64 fReciprocal = 0;
};

}  // namespace qarn

#endif
