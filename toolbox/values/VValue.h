#ifndef QARN_TOOLBOX_VALUES_VVALUE_H
#define QARN_TOOLBOX_VALUES_VVALUE_H

#include "toolbox/values/VObject.h"

namespace qarn {

class VValueInfo;
class VValueSingle;
class VCompareOptions;
class VJSONValue;
class VStream;

// -1 smaller, 0 equal, 1 bigger, -1000 for values that have no order.
using CompareResult = int32;
constexpr CompareResult CR_SMALLER = -1;
constexpr CompareResult CR_EQUAL = 0;
constexpr CompareResult CR_BIGGER = 1;
constexpr CompareResult CR_UNRELEVANT = -1000;

// Value kinds are stored in bags, arrays and streams, so the numbers are fixed.
using ValueKind = uint16;
constexpr ValueKind VK_EMPTY = 0;
constexpr ValueKind VK_BOOLEAN = 1;
constexpr ValueKind VK_BYTE = 2;
constexpr ValueKind VK_WORD = 3;
constexpr ValueKind VK_LONG = 4;
constexpr ValueKind VK_LONG8 = 5;
constexpr ValueKind VK_REAL = 6;
constexpr ValueKind VK_TIME = 8;
constexpr ValueKind VK_DURATION = 9;
constexpr ValueKind VK_STRING = 10;
constexpr ValueKind VK_BLOB = 11;
constexpr ValueKind VK_UUID = 13;
constexpr ValueKind VK_ARRAY_BOOLEAN = 100;
constexpr ValueKind VK_ARRAY_BYTE = 101;
constexpr ValueKind VK_ARRAY_WORD = 102;
constexpr ValueKind VK_ARRAY_LONG = 103;
constexpr ValueKind VK_ARRAY_LONG8 = 104;
constexpr ValueKind VK_ARRAY_REAL = 105;
constexpr ValueKind VK_ARRAY_TIME = 107;
constexpr ValueKind VK_ARRAY_DURATION = 108;
constexpr ValueKind VK_ARRAY_STRING = 109;
constexpr ValueKind VK_ARRAY_BLOB = 110;
constexpr ValueKind VK_ARRAY_IMAGE = 111;
constexpr ValueKind VK_BAG = 200;
constexpr ValueKind VK_UNDEFINED = 65535;

// Base of every typed datum: a flags byte (null, dirty, and bits left to subclasses) and a kind
// given by the value's info object.
class VValue : public VObject {
public:
    static constexpr uint8 kNullFlag = 0x01;
    static constexpr uint8 kDirtyFlag = 0x02;

    VValue() = default;
    VValue(const VValue&) = default;
    VValue& operator=(const VValue&) = default;
    ~VValue() override = default;

    // A class that does not name its own kind reports the kind-65535 info.
    virtual const VValueInfo* GetValueInfo() const;
    virtual void Clear() {}

    virtual const VValueSingle* IsVValueSingle() const { return nullptr; }
    virtual VValueSingle* IsVValueSingle() { return nullptr; }

    // JSON texts; a kind without one reports "not implemented".
    virtual VError FromJSONString(const VString& text, uint32 options = 0);
    virtual VError GetJSONString(VString& out, uint32 options = 0) const;
    // JSON values; GetJSONValue makes the value undefined first.
    virtual VError FromJSONValue(const VJSONValue& json);
    virtual VError GetJSONValue(VJSONValue& json, uint32 options = 0) const;

    virtual CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const;
    virtual bool EqualToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const;
    virtual CompareResult CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const;
    virtual bool EqualToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const;
    virtual CompareResult Swap_CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const;

    virtual CompareResult CompareToSameKind(const VValue* other, bool diacritical = false) const;
    virtual CompareResult CompareBeginingToSameKind(const VValue* other, bool diacritical = false) const;
    virtual bool EqualToSameKind(const VValue* other, bool diacritical = false) const;
    virtual bool FromValueSameKind(const VValue* other);

    virtual CompareResult CompareToSameKindPtr(const void* other, bool diacritical = false) const;
    virtual CompareResult Swap_CompareToSameKindPtr(const void* other, bool diacritical = false) const;
    virtual CompareResult CompareBeginingToSameKindPtr(const void* other, bool diacritical = false) const;
    virtual CompareResult IsTheBeginingToSameKindPtr(const void* other, bool diacritical = false) const;
    virtual bool EqualToSameKindPtr(const void* other, bool diacritical = false) const;

    // Pattern forms; only strings give them a meaning of their own.
    virtual CompareResult CompareToSameKind_Like(const VValue* other, bool diacritical = false) const;
    virtual CompareResult CompareBeginingToSameKind_Like(const VValue* other, bool diacritical = false) const;
    virtual bool EqualToSameKind_Like(const VValue* other, bool diacritical = false) const;
    virtual CompareResult CompareToSameKindPtr_Like(const void* other, bool diacritical = false) const;
    virtual CompareResult Swap_CompareToSameKindPtr_Like(const void* other, bool diacritical = false) const;
    virtual CompareResult CompareBeginingToSameKindPtr_Like(const void* other, bool diacritical = false) const;
    virtual CompareResult IsTheBeginingToSameKindPtr_Like(const void* other, bool diacritical = false) const;
    virtual bool EqualToSameKindPtr_Like(const void* other, bool diacritical = false) const;
    virtual bool Swap_EqualToSameKindPtr_Like(const void* other, bool diacritical = false) const;

    // The flat (pointer) form, in machine byte order.
    virtual const void* LoadFromPtr(const void* data, bool refCounted = false);
    virtual void* WriteToPtr(void* data, bool refCounted = false, int32 maxBytes = 0) const;
    virtual int32 GetSpace(int32 maxBytes = 0) const;

    // The stream form, in the stream's byte order.
    virtual bool CanBeStreamed() const { return false; }
    virtual void GetFullSpaceOnDisk(int64& outSize) const { outSize = GetSpace(); }
    virtual VError ReadFromStream(VStream* stream, int32 param = 0);
    virtual VError WriteToStream(VStream* stream, int32 param = 0) const;
    virtual int32 GetStreamSpace() const { return GetSpace(); }

    // Storage hooks of database-style hosts; values that live in memory have nothing to do.
    virtual VError Flush(void* /*data*/, void* /*context*/) const { return VE_OK; }
    virtual void SetReservedBlobNumber(int32 /*number*/) {}
    virtual VValue* FullyClone(bool /*forPush*/ = false) const { return Clone(); }
    virtual void RestoreFromPop(void* /*context*/) {}
    virtual void Detach(bool /*mayEmpty*/ = false) {}
    virtual void SetOutsidePath(const VString& /*path*/, bool /*isRelative*/ = false) {}
    virtual void GetOutsidePath(VString& outPath, bool* outIsRelative = nullptr) const;
    virtual void SetOutsideSuffixe(const VString& /*suffix*/) {}
    virtual bool IsOutsidePath() const { return false; }
    virtual VError ReloadFromOutsidePath() { return VE_OK; }
    virtual bool ForcePathIfEmpty() const { return false; }
    virtual void SetForcePathIfEmpty(bool /*force*/) {}
    virtual void SetHintRecNum(int32 /*table*/, int32 /*field*/, int32 /*hint*/) {}
    virtual void AssociateRecord(void* /*record*/, int32 /*field*/) {}
    virtual bool HasInternalPropertyChanged() const { return false; }
    virtual void ResetInternalPropertyChanged() {}
    virtual void AddJSONStamp(uint32 /*stamp*/) {}
    virtual VError ReadRawFromStream(VStream* stream, int32 param = 0) { return ReadFromStream(stream, param); }
    virtual void* GetDataBlob() const { return nullptr; }

    virtual VValue* Clone() const = 0;
    virtual bool CanBeEvaluated() const { return true; }

    bool IsNull() const { return (fFlags & kNullFlag) != 0; }
    bool IsDirty() const { return (fFlags & kDirtyFlag) != 0; }
    ValueKind GetValueKind() const;

    void SetNull(bool null);
    void SetDirty(bool dirty);

    static void RegisterValueInfo(const VValueInfo* info);
    static void UnregisterValueInfo(const VValueInfo* info);
    static const VValueInfo* ValueInfoFromValueKind(ValueKind kind);
    static VValue* NewValueFromValueKind(ValueKind kind);
    static CompareResult InvertCompResult(CompareResult result);

protected:
    virtual void DoNullChanged() {}
    virtual void DoDirtyChanged() {}

    bool TestFlag(uint8 flag) const { return (fFlags & flag) != 0; }
    void SetFlag(uint8 flag) { fFlags = static_cast<uint8>(fFlags | flag); }
    void ClearFlag(uint8 flag) { fFlags = static_cast<uint8>(fFlags & ~flag); }
    // Flags written without the hooks: constructors and the storage bits of subclasses.
    void SetFlagsRaw(uint8 flags) { fFlags = flags; }
    uint8 GetFlagsRaw() const { return fFlags; }

private:
    uint8 fFlags = 0;
};

}  // namespace qarn

#endif
