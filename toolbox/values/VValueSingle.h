#ifndef QARN_TOOLBOX_VALUES_VVALUESINGLE_H
#define QARN_TOOLBOX_VALUES_VVALUESINGLE_H

#include "toolbox/values/VValue.h"

namespace qarn {

class VDuration;
class VTime;
class VUUID;

// A value holding one datum, convertible to and from every scalar type.
class VValueSingle : public VValue {
public:
    VValueSingle() = default;
    VValueSingle(const VValueSingle&) = default;
    VValueSingle& operator=(const VValueSingle&) = default;
    ~VValueSingle() override = default;

    const VValueSingle* IsVValueSingle() const override { return this; }
    VValueSingle* IsVValueSingle() override { return this; }
    bool CanBeStreamed() const override { return true; }

    // A single value's JSON text is its string form.
    VError FromJSONString(const VString& text, uint32 options = 0) override;
    VError GetJSONString(VString& out, uint32 options = 0) const override;
    // Kinds without a JSON value clear themselves, or give JSON null, and answer "not
    // implemented" without pushing it.
    VError FromJSONValue(const VJSONValue& json) override;
    VError GetJSONValue(VJSONValue& json, uint32 options = 0) const override;

    // The GetString form, cut to fit, as UTF-16.
    CharSet DebugDump(char* buffer, int32& size) const override;

    virtual bool GetBoolean() const { return false; }
    virtual int8 GetByte() const { return 0; }
    virtual int16 GetWord() const { return 0; }
    virtual int32 GetLong() const { return 0; }
    virtual int64 GetLong8() const { return 0; }
    virtual int64 GetLong8OrMilliSeconds() const { return GetLong8(); }
    virtual double GetReal() const { return 0.0; }
    virtual void GetDuration(VDuration& out) const;
    virtual void GetTime(VTime& out) const;
    virtual void GetString(VString& out) const;
    virtual void GetVUUID(VUUID& out) const;
    virtual void GetValue(VValueSingle& out) const;

    virtual void FromBoolean(bool) {}
    virtual void FromByte(int8) {}
    virtual void FromWord(int16) {}
    virtual void FromLong(int32) {}
    virtual void FromLong8(int64) {}
    virtual void FromReal(double) {}
    virtual void FromDuration(const VDuration&) {}
    virtual void FromTime(const VTime&) {}
    virtual void FromString(const VString&) {}
    virtual void FromVUUID(const VUUID&) {}
    virtual void FromValue(const VValueSingle&) {}

    virtual void GetXMLString(VString& out, uint32 options) const;
    virtual bool FromXMLString(const VString& text);

    // The flat data of a value of kind loaded into this value, or written from it, when kind is
    // this value's own, in one call where GetValueKind and the load would take two; false, and
    // nothing read or written, otherwise.
    virtual bool LoadFromPtrIfKind(ValueKind kind, const void* data);
    virtual bool WriteToPtrIfKind(ValueKind kind, void* data) const;

    virtual CompareResult CompareTo(const VValueSingle& other, bool diacritical = false) const = 0;
    virtual bool EqualTo(const VValueSingle& other, bool diacritical = false) const;

    VValueSingle* Clone() const override = 0;

    // A new value of the given kind holding this value's datum and null flag; null when the kind
    // is unknown or does not hold a single datum. The caller owns the result.
    VValueSingle* ConvertTo(ValueKind kind) const;

    // The JSON type code (null 0, true 2, string 3, number 4, date 8) that a kind is written as;
    // 0 for kinds, the integers among them, that have no type of their own.
    static int32 ValueKindToJsonType(ValueKind kind);

    // A new value fit for a JSON scalar: integers become reals, UUIDs their text, durations
    // milliseconds or seconds; any other kind is cloned. The caller owns the result.
    static VValueSingle* ConvertVValueToJSONScalar(const VValueSingle& value, bool durationAsMilliseconds);
};

}  // namespace qarn

#endif
