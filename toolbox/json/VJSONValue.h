#ifndef QARN_TOOLBOX_JSON_VJSONVALUE_H
#define QARN_TOOLBOX_JSON_VJSONVALUE_H

#include <atomic>

#include "toolbox/text/VInlineString.h"
#include "toolbox/text/VStr.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VCompareOptions;
class VFile;
class VJSONArray;
class VJSONObject;
class VTime;
class VValueSingle;

// The type of a JSON value; stored and compared by number.
enum JSONType : int32 {
    JSON_null = 0,
    JSON_false = 1,
    JSON_true = 2,
    JSON_string = 3,
    JSON_number = 4,
    JSON_object = 5,
    JSON_array = 6,
    JSON_undefined = 7,
    JSON_date = 8,
};

// What a container keeps for one value: the type, the stamp and the payload, with the payload's
// references owned by whoever holds the slot. Trivially copyable, so the storage of objects and
// arrays grows by plain copies.
struct VJSONSlot {
    struct Text {
        UniChar* fUnits;  // a shared string buffer, or null for the empty string
        int32 fLength;
        int32 fCapacity;
    };

    JSONType fType;
    uint32 fStamp;
    union {
        double fNumber;
        uint32 fDate;  // year * 65536 + month * 256 + day
        VJSONObject* fObject;
        VJSONArray* fArray;
        Text fText;
    };
};

// A JSON value: null, a boolean, a string, a number, an object, an array, undefined or a date.
// Copies are shallow: a string shares its buffer, an object or array value retains its container.
// Every construction, copy or assignment takes a new stamp, so holders can tell a value was
// replaced.
class VJSONValue : public VObject {
public:
    static const VJSONValue sUndefined;
    static const VJSONValue sNull;
    static const VJSONValue sTrue;
    static const VJSONValue sFalse;
    // Inline texts: constants made before the memory manager must not hold heap buffers.
    static const VStr<16> sUndefinedString;
    static const VStr<16> sNullString;
    static const VStr<16> sTrueString;
    static const VStr<16> sFalseString;
    static const VStr<16> sObjectString;
    static constexpr JSONType sLastType = static_cast<JSONType>(9);
    // The last stamp given; the first value gets 1.
    static std::atomic<uint32> sStamp;

    // Undefined.
    VJSONValue();
    // A value of the type; an object or array type gets a new empty container.
    explicit VJSONValue(JSONType type);
    // Retains the container; a null pointer gives null.
    explicit VJSONValue(VJSONObject* object);
    explicit VJSONValue(VJSONArray* array);
    explicit VJSONValue(const VString& text);
    explicit VJSONValue(const VInlineString& text);
    explicit VJSONValue(double number);
    explicit VJSONValue(bool value);
    // A null time gives null, any other the UTC date of the time.
    explicit VJSONValue(const VTime& time);
    VJSONValue(const VJSONValue& other);
    VJSONValue(VJSONValue&& other) noexcept;
    ~VJSONValue() override;

    VJSONValue& operator=(const VJSONValue& other);
    VJSONValue& operator=(VJSONValue&& other) noexcept;

    // Setters release the previous payload first.
    void SetNull();
    void SetUndefined();
    void SetBool(bool value);
    void SetNumber(double number);
    void SetString(const VString& text);
    void SetString(const VInlineString& text);
    void SetObject(VJSONObject* object);
    void SetArray(VJSONArray* array);
    void SetTime(const VTime& time);
    void SetDate(int32 year, int32 month, int32 day);
    void SetType(JSONType type);
    // Empties the payload in place: booleans become false, a string empty, a number or a date 0,
    // a container null.
    void Clear();

    JSONType GetType() const { return fSlot.fType; }
    uint32 GetStamp() const { return fSlot.fStamp; }
    bool IsNull() const { return fSlot.fType == JSON_null; }
    bool IsUndefined() const { return fSlot.fType == JSON_undefined; }
    bool IsNullOrUndefined() const { return fSlot.fType == JSON_null || fSlot.fType == JSON_undefined; }
    bool IsBool() const { return fSlot.fType == JSON_true || fSlot.fType == JSON_false; }
    bool IsTrue() const { return fSlot.fType == JSON_true; }
    bool IsFalse() const { return fSlot.fType == JSON_false; }
    bool IsString() const { return fSlot.fType == JSON_string; }
    bool IsNumber() const { return fSlot.fType == JSON_number; }
    bool IsObject() const { return fSlot.fType == JSON_object; }
    bool IsArray() const { return fSlot.fType == JSON_array; }
    bool IsDate() const { return fSlot.fType == JSON_date; }

    // Conversions; they never fail but for the memory a text needs (error 107).
    double GetNumber() const;
    bool GetBool() const;
    VError GetString(VString& out) const;
    // A string is read as a time text, a date gives its midnight UTC; anything else a null time.
    void GetTime(VTime& out) const;
    bool GetDate(int32& year, int32& month, int32& day) const;
    // The container, or null for any other type; the Retain forms take a reference.
    VJSONObject* GetObject() const;
    VJSONObject* RetainObject() const;
    VJSONArray* GetArray() const;
    VJSONArray* RetainArray() const;

    // An object value's property, or undefined for any other value.
    VJSONValue GetProperty(const VString& name) const;
    // Sets the property of an object value; other values are left alone.
    VError SetProperty(const VString& name, const VJSONValue& value) const;

    // Reading through a property path ("a.b[2].c") from an object; false when the path does not
    // lead anywhere.
    static bool GetBoolByPath(const VJSONValue& root, const VString& path, bool& out);
    static bool GetLongByPath(const VJSONValue& root, const VString& path, int64& out);
    static bool GetStringByPath(const VJSONValue& root, const VString& path, VString& out);

    // Text forms: writing with the writer's options, reading with dates or not.
    VError Stringify(VString& out, uint32 options = 0) const;
    VError ParseFromString(const VString& text, bool withDates = false, bool withNonAmbiguousDates = false);
    // A file's JSON text read (VJSONImporter::ParseFile) or written (VJSONWriter::StringifyValueToFile).
    VError LoadFromFile(const VFile* file, bool withDates = false);
    VError SaveToFile(const VFile* file, uint32 options = 0) const;

    // A new value of the value model for this value; the caller owns it. Null and undefined give a
    // null value.
    VValueSingle* CreateVValue(bool forDisplay = false) const;

    // -1, 0 or 1: same types by their content (containers by identity), null equal to undefined,
    // other types by their type numbers.
    CompareResult CompareTo(const VJSONValue& other, const VCompareOptions& options) const;
    CompareResult CompareTo(const VJSONValue& other) const;
    // Containers by content, in any property order.
    bool DeepEqualTo(const VJSONValue& other, const VCompareOptions& options) const;
    bool DeepEqualTo(const VJSONValue& other) const;

    CharSet DebugDump(char* buffer, int32& size) const override;

    // The slot form, for the containers, the writer and the parser.
    const VJSONSlot& GetSlot() const { return fSlot; }
    static uint32 NewStamp() { return sStamp.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The first of count consecutive new stamps, for a maker of many values.
    static uint32 NewStamps(uint32 count) { return sStamp.fetch_add(count, std::memory_order_relaxed) + 1; }
    // Takes over a slot whose references the caller owned; the slot keeps its stamp.
    static VJSONValue AdoptSlot(const VJSONSlot& slot);
    // A copy of the slot with new references on its payload (the stamp is kept).
    static void RetainPayload(const VJSONSlot& slot);
    static void ReleasePayload(const VJSONSlot& slot);
    // Hands the slot and its references to the caller; the value becomes undefined.
    VJSONSlot ForgetSlot();
    // A string slot holding a new buffer with the units; a stamp of 0 takes a new one.
    static bool MakeTextSlot(VJSONSlot& slot, const UniChar* units, int32 count, uint32 stamp = 0);

private:
    struct AdoptTag {};
    VJSONValue(const VJSONSlot& slot, AdoptTag) : fSlot(slot) {}

    void _Release() { ReleasePayload(fSlot); }
    void _SetScalar(JSONType type);

    VJSONSlot fSlot;
};

// The calendar date packed as a JSON date holds it.
constexpr uint32 PackJSONDate(int32 year, int32 month, int32 day)
{
    return (static_cast<uint32>(year) << 16) + (static_cast<uint32>(month) << 8) + static_cast<uint32>(day);
}

}  // namespace qarn

#endif
