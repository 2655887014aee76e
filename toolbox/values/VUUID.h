#ifndef QARN_TOOLBOX_VALUES_VUUID_H
#define QARN_TOOLBOX_VALUES_VUUID_H

#include "toolbox/values/VValueInfo_default.h"
#include "toolbox/values/VValueSingle.h"

namespace qarn {

// The 16 bytes of an identifier, in the order they were generated.
struct VUUIDBuffer {
    uint8 data[16] = {};

    bool IsNull() const;
    friend bool operator==(const VUUIDBuffer&, const VUUIDBuffer&) = default;
};

// A 128-bit identifier value (kind 13): random bytes from the system, written as 32 upper-case
// hexadecimal digits, stored and streamed as the 16 raw bytes, ordered bytewise. A UUID is null
// exactly when it was made from all-zero bytes or made null; a text of 32 zeros gives a zero
// UUID that is not null.
class VUUID : public VValueSingle {
public:
    class VUUID_info;

    // Null.
    VUUID();
    // With generate, a new random identifier; otherwise null.
    explicit VUUID(bool generate);
    explicit VUUID(const VUUIDBuffer& buffer);
    // As FromBuffer(const char*).
    explicit VUUID(const char* text);
    VUUID(const VUUID& other);
    VUUID& operator=(const VUUID& other);
    ~VUUID() override;

    static const VUUID_info sInfo;
    static const VUUID sNullUUID;

    // New random bytes. False when the system gives none; the identifier is then unchanged.
    bool Regenerate();

    void FromBuffer(const VUUIDBuffer& buffer);
    // A text of at most 16 bytes becomes the first bytes, the rest zeros; a text of exactly 32
    // characters is read as hexadecimal digits, any other character counting as 0; any other
    // length, or no text, changes nothing.
    void FromBuffer(const char* text);
    void ToBuffer(VUUIDBuffer& out) const { out = fBuffer; }
    const VUUIDBuffer& GetBuffer() const { return fBuffer; }

    void FromVUUID(const VUUID& other) override;
    void GetVUUID(VUUID& out) const override;
    // The UTF-8 bytes of text over 16 spaces, cut to 16 bytes; not null.
    void BuildFromAnsiString(const VString& text);

    // 32 upper-case hexadecimal digits, no separators.
    void GetString(VString& out) const override;
    // Exactly 32 hexadecimal digits, whatever stands between them (dashes, braces), give the
    // bytes; any other text goes through BuildFromAnsiString. A null text makes the UUID null.
    void FromString(const VString& text) override;
    void GetValue(VValueSingle& out) const override;
    void FromValue(const VValueSingle& value) override;

    // The string form as a JSON string, with the options of the string's JSON form.
    VError GetJSONString(VString& out, uint32 options = 0) const override;
    // JSON null for a null UUID, else a JSON string of the string form.
    VError GetJSONValue(VJSONValue& json, uint32 options = 0) const override;
    // JSON null makes the UUID null; a string of 32 hexadecimal digits (dashes and braces
    // allowed) sets it. Anything else is VE_INVALID_PARAMETER and leaves the UUID as it was:
    // a caller reading a damaged document must not lose the identifier it held.
    VError FromJSONValue(const VJSONValue& json) override;

    // A string kept equal to GetString (and null with the UUID) from the first request on;
    // owned by the UUID. Null when create is false and none was requested before.
    const VString* GetCachedConvertedString(bool create);

    const VValueInfo* GetValueInfo() const override;
    void Clear() override;
    VUUID* Clone() const override;

    CompareResult CompareTo(const VValueSingle& other, bool diacritical = false) const override;
    CompareResult CompareToSameKind(const VValue* other, bool diacritical = false) const override;
    CompareResult CompareToSameKindPtr(const void* other, bool diacritical = false) const override;
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const override;
    bool FromValueSameKind(const VValue* other) override;

    bool operator==(const VUUID& other) const { return fBuffer == other.fBuffer; }
    bool operator!=(const VUUID& other) const { return !(fBuffer == other.fBuffer); }
    bool operator<(const VUUID& other) const;

    // The flat and stream forms are the 16 bytes, untouched by any byte order.
    const void* LoadFromPtr(const void* data, bool refCounted = false) override;
    void* WriteToPtr(void* data, bool refCounted = false, int32 maxBytes = 0) const override;
    int32 GetSpace(int32 maxBytes = 0) const override;
    VError ReadFromStream(VStream* stream, int32 param = 0) override;
    VError WriteToStream(VStream* stream, int32 param = 0) const override;

    // Bytewise unsigned order of two 16-byte forms: -1, 0 or 1.
    static CompareResult CompareBytes(const void* a, const void* b);

protected:
    void DoNullChanged() override;

private:
    // The bytes change, and the null flag follows them.
    void _SetBytes(const VUUIDBuffer& buffer);
    // The bytes change and the UUID is not null, whatever the bytes.
    void _SetBytesNotNull(const VUUIDBuffer& buffer);
    void _UpdateCache();

    VUUIDBuffer fBuffer;
    VString* fCachedString = nullptr;
};

// The info of UUIDs: a generated UUID is null, the flat form is 16 bytes with no byte order.
class VUUID::VUUID_info : public VValueInfo_default<VUUID, VK_UUID> {
public:
    void* ByteSwapPtr(void* data, bool fromNative) const override;
    CompareResult CompareTwoPtrToData(const void* a, const void* b, bool diacritical = false) const override;
    CompareResult CompareTwoPtrToDataBegining(const void* a, const void* b, bool diacritical = false) const override;
    CompareResult CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                 const VCompareOptions& options) const override;
    int32 GetSizeOfValueDataPtr(const void* data) const override;
    int32 GetAvgSpace() const override;
};

}  // namespace qarn

#endif
