#ifndef QARN_TOOLBOX_VALUES_VBLOB_H
#define QARN_TOOLBOX_VALUES_VBLOB_H

#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/values/VValueInfo_default.h"
#include "toolbox/values/VValueSingle.h"

namespace qarn {

// A binary large object value (kind 11): bytes held in memory. Blobs have no order (comparisons
// answer CR_UNRELEVANT); two blobs are equal when they hold the same bytes. The flat form is a
// 32-bit byte count in machine order followed by the bytes; the stream form is the same count in
// the stream's byte order followed by the bytes.
class VBlob : public VValueSingle {
public:
    class VBlob_info;
    static const VBlob_info sInfo;

    // The flat form, count included, must fit the 32-bit sizes every value reports.
    static constexpr int64 kMaxSize = INT32_MAX - 4;

    // Empty, not null.
    VBlob() = default;
    // Copies throw std::bad_alloc when the bytes cannot be copied, as a failed new would.
    VBlob(const VBlob& other);
    VBlob& operator=(const VBlob& other);
    ~VBlob() override = default;

    const VValueInfo* GetValueInfo() const override;
    VBlob* Clone() const override;
    // Empty, not null.
    void Clear() override;

    // Storage-backed blobs of a host override these four; the rest of the value is built on them.
    virtual int64 GetSize() const { return static_cast<int64>(fData.GetDataSize()); }
    // Grows with zeros or cuts. VE_INVALID_PARAMETER below 0, VE_MEMORY_FULL when the bytes cannot
    // grow (or would pass kMaxSize); the blob is then unchanged.
    virtual VError SetSize(int64 size);
    // Copies up to size bytes from offset into buffer; outRead gets the count, fewer than asked
    // when the blob ends first (that is not an error). VE_INVALID_PARAMETER for a negative offset.
    virtual VError GetData(void* buffer, uint64 size, int64 offset, uint64* outRead) const;
    // Writes size bytes at offset, growing the blob (zero-filled up to offset) when they end past
    // it. Errors as SetSize; nothing is written on failure.
    virtual VError PutData(const void* buffer, uint64 size, int64 offset);

    // The bytes of the in-memory blob, null when empty.
    const void* GetDataPtr() const { return fData.GetDataPtr(); }

    void GetValue(VValueSingle& out) const override;
    void FromValue(const VValueSingle& value) override;

    CompareResult CompareTo(const VValueSingle& other, bool diacritical = false) const override;
    bool EqualTo(const VValueSingle& other, bool diacritical = false) const override;
    CompareResult CompareToSameKind(const VValue* other, bool diacritical = false) const override;
    bool EqualToSameKind(const VValue* other, bool diacritical = false) const override;
    CompareResult CompareToSameKindPtr(const void* other, bool diacritical = false) const override;
    bool EqualToSameKindPtr(const void* other, bool diacritical = false) const override;
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    bool EqualToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const override;
    bool EqualToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const override;
    bool FromValueSameKind(const VValue* other) override;

    // Loading a flat form throws std::bad_alloc when the bytes cannot be held.
    const void* LoadFromPtr(const void* data, bool refCounted = false) override;
    // With maxBytes, the bytes are cut to fit (nothing is written below the 4-byte count).
    void* WriteToPtr(void* data, bool refCounted = false, int32 maxBytes = 0) const override;
    int32 GetSpace(int32 maxBytes = 0) const override;
    // A count below 0 or above kMaxSize is refused with VE_INVALID_PARAMETER; the bytes are read
    // in growing pieces, so a damaged count meets the end of the stream before it can reserve
    // what it claims. On failure the blob is unchanged.
    VError ReadFromStream(VStream* stream, int32 param = 0) override;
    VError WriteToStream(VStream* stream, int32 param = 0) const override;

protected:
    // A null blob holds no bytes.
    void DoNullChanged() override;

private:
    bool _SameBytes(const void* data, int64 size) const;

    VMemoryBuffer fData;
};

// The info of blobs: the flat form's count is the only part a byte order changes.
class VBlob::VBlob_info : public VValueInfo_default<VBlob, VK_BLOB> {
public:
    void* ByteSwapPtr(void* data, bool fromNative) const override;
    CompareResult CompareTwoPtrToData(const void* a, const void* b, bool diacritical = false) const override;
    CompareResult CompareTwoPtrToDataBegining(const void* a, const void* b, bool diacritical = false) const override;
    CompareResult CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                 const VCompareOptions& options) const override;
    int32 GetSizeOfValueDataPtr(const void* data) const override;
    int64 GetSizeOfValueDataPtrWithin(const void* data, size_t availableBytes) const override;
};

}  // namespace qarn

#endif
