/*
 * Implements a JSON value as one typed slot that holds a scalar directly or one counted reference
 * to a string buffer, an object or an array. Copies share the payload, so a change made to a
 * container through one value is seen through the others. Setters go through _SetScalar, which
 * releases the old payload and installs a fresh slot with a new stamp; the payload is filled in
 * afterwards. Conversions are lenient and give a default for types that do not fit. CompareTo
 * orders values and treats containers by identity, while DeepEqualTo looks into them.
 */
#include "toolbox/json/VJSONValue.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "toolbox/json/IJSONObject.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VStr.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VTime.h"

namespace qarn {

std::atomic<uint32> VJSONValue::sStamp{0};

const VJSONValue VJSONValue::sUndefined;
const VJSONValue VJSONValue::sNull(JSON_null);
const VJSONValue VJSONValue::sTrue(JSON_true);
const VJSONValue VJSONValue::sFalse(JSON_false);
const VStr<16> VJSONValue::sUndefinedString("undefined");
const VStr<16> VJSONValue::sNullString("null");
const VStr<16> VJSONValue::sTrueString("true");
const VStr<16> VJSONValue::sFalseString("false");
const VStr<16> VJSONValue::sObjectString("[object Object]");

namespace {

// The slot starts with no text buffer and a length of zero, which for JSON_string is already a
// valid empty string. Nothing is owned yet, so releasing such a slot has nothing to free.
VJSONSlot MakeSlot(JSONType type)
{
    VJSONSlot slot;
    slot.fType = type;
    slot.fStamp = VJSONValue::NewStamp();
    slot.fText = {nullptr, 0, 0};
    return slot;
}


}  // namespace

// Slots

void VJSONValue::RetainPayload(const VJSONSlot& slot)
{
    // Strings, objects and arrays are the types with a payload outside the slot. This switch and
    // the one in ReleasePayload must cover the same types, or references would leak or be dropped
    // twice.
    switch (slot.fType) {
        case JSON_string:
            VString::RetainSharedBuffer(slot.fText.fUnits, slot.fText.fCapacity);
            break;
        case JSON_object:
            if (slot.fObject != nullptr)
                slot.fObject->Retain();
            break;
        case JSON_array:
            if (slot.fArray != nullptr)
                slot.fArray->Retain();
            break;
        default:
            break;
    }
}

void VJSONValue::ReleasePayload(const VJSONSlot& slot)
{
    switch (slot.fType) {
        case JSON_string:
            VString::ReleaseBuffer(slot.fText.fUnits, slot.fText.fCapacity);
            break;
        case JSON_object:
            if (slot.fObject != nullptr)
                slot.fObject->Release();
            break;
        case JSON_array:
            if (slot.fArray != nullptr)
                slot.fArray->Release();
            break;
        default:
            break;
    }
}

VJSONValue VJSONValue::AdoptSlot(const VJSONSlot& slot)
{
    return VJSONValue(slot, AdoptTag{});
}

// Hands the slot and its reference to the caller, who must release it or pass it on. The value
// becomes undefined, so its destructor does not release the payload a second time.
VJSONSlot VJSONValue::ForgetSlot()
{
    VJSONSlot slot = fSlot;
    fSlot = MakeSlot(JSON_undefined);
    return slot;
}

// A stamp of 0 asks for a new one; another stamp is kept as given. On success the slot owns one
// reference to its buffer. A count of zero or less gives an empty string without a buffer, and on
// failure the slot is still a valid empty string.
bool VJSONValue::MakeTextSlot(VJSONSlot& slot, const UniChar* units, int32 count, uint32 stamp)
{
    if (stamp == 0) {
        slot = MakeSlot(JSON_string);
    } else {
        slot.fType = JSON_string;
        slot.fStamp = stamp;
        slot.fText = {nullptr, 0, 0};
    }
    if (count <= 0)
        return true;
    // A wrapped buffer is never shared, so RetainBuffer copies it into a buffer of exact size.
    VString wrapped(const_cast<UniChar*>(units), count, -1);
    int32 length = 0;
    int32 capacity = 0;
    UniChar* buffer = wrapped.RetainBuffer(length, capacity);
    if (buffer == nullptr)
        return false;
    slot.fText = {buffer, length, capacity};
    return true;
}

// Construction

VJSONValue::VJSONValue() : fSlot(MakeSlot(JSON_undefined)) {}

// The slot must be valid before SetType runs, because SetType releases the current payload before
// it installs the new one. The string constructors start from undefined for the same reason.
VJSONValue::VJSONValue(JSONType type) : fSlot(MakeSlot(JSON_undefined))
{
    SetType(type);
}

// A null pointer makes a JSON null rather than an object without a target. SetObject keeps the
// same rule, and the accessors that call through fObject without a check depend on it.
VJSONValue::VJSONValue(VJSONObject* object) : fSlot(MakeSlot(object == nullptr ? JSON_null : JSON_object))
{
    if (object != nullptr) {
        object->Retain();
        fSlot.fObject = object;
    }
}

VJSONValue::VJSONValue(VJSONArray* array) : fSlot(MakeSlot(array == nullptr ? JSON_null : JSON_array))
{
    if (array != nullptr) {
        array->Retain();
        fSlot.fArray = array;
    }
}

VJSONValue::VJSONValue(const VString& text) : fSlot(MakeSlot(JSON_undefined))
{
    SetString(text);
}

VJSONValue::VJSONValue(const VInlineString& text) : fSlot(MakeSlot(JSON_undefined))
{
    SetString(text);
}

VJSONValue::VJSONValue(double number) : fSlot(MakeSlot(JSON_number))
{
    fSlot.fNumber = number;
}

VJSONValue::VJSONValue(bool value) : fSlot(MakeSlot(value ? JSON_true : JSON_false)) {}

// The copy takes its own reference to the shared payload and its own stamp, not the source's. No
// characters or properties are duplicated.
VJSONValue::VJSONValue(const VJSONValue& other) : VObject(other), fSlot(other.fSlot)
{
    RetainPayload(fSlot);
    fSlot.fStamp = NewStamp();
}

VJSONValue::VJSONValue(VJSONValue&& other) noexcept : VObject(other), fSlot(other.fSlot)
{
    // The reference has moved to the new value, so the source is made undefined; otherwise both
    // destructors would release it.
    other.fSlot = MakeSlot(JSON_undefined);
    fSlot.fStamp = NewStamp();
}

VJSONValue::~VJSONValue()
{
    _Release();
}

VJSONValue& VJSONValue::operator=(const VJSONValue& other)
{
    if (this != &other) {
        // Retaining before releasing keeps the count from dipping in between when both values
        // share one payload.
        RetainPayload(other.fSlot);
        _Release();
        fSlot = other.fSlot;
    }
    // Outside the test on purpose: assigning a value to itself still draws a new stamp.
    fSlot.fStamp = NewStamp();
    return *this;
}

VJSONValue& VJSONValue::operator=(VJSONValue&& other) noexcept
{
    // Without this test a self-move would release the payload and then reset the slot to
    // undefined, losing the value.
    if (this != &other) {
        _Release();
        fSlot = other.fSlot;
        other.fSlot = MakeSlot(JSON_undefined);
    }
    fSlot.fStamp = NewStamp();
    return *this;
}

// Setters

void VJSONValue::_SetScalar(JSONType type)
{
    // The old payload goes here, and that may destroy a whole tree. A caller that installs a
    // counted payload must therefore take its reference before calling, and fill the slot after.
    _Release();
    fSlot = MakeSlot(type);
}

void VJSONValue::SetNull()
{
    _SetScalar(JSON_null);
}

void VJSONValue::SetUndefined()
{
    _SetScalar(JSON_undefined);
}

void VJSONValue::SetBool(bool value)
{
    _SetScalar(value ? JSON_true : JSON_false);
}

void VJSONValue::SetNumber(double number)
{
    _SetScalar(JSON_number);
    fSlot.fNumber = number;
}

void VJSONValue::SetString(const VString& text)
{
    int32 length = 0;
    int32 capacity = 0;
    // The buffer reference is taken before the old payload is released, and the slot then owns it.
    UniChar* buffer = text.RetainBuffer(length, capacity);
    _SetScalar(JSON_string);
    fSlot.fText = {buffer, length, capacity};
}

void VJSONValue::SetString(const VInlineString& text)
{
    // The text may be this value's own buffer. Releasing first could free it before it is
    // retained.
    VString::RetainSharedBuffer(text.fString, text.fCapacity);
    _SetScalar(JSON_string);
    // A null buffer keeps the empty text made by MakeSlot, whatever length the argument carries.
    if (text.fString != nullptr)
        fSlot.fText = {text.fString, text.fLength, text.fCapacity};
}

void VJSONValue::SetObject(VJSONObject* object)
{
    // The new object may be reachable only through the one held now, as when a value is set to a
    // child of its own object. Releasing the parent first could destroy the child. SetArray uses
    // the same order.
    if (object != nullptr)
        object->Retain();
    _SetScalar(object == nullptr ? JSON_null : JSON_object);
    fSlot.fObject = object;
}

void VJSONValue::SetArray(VJSONArray* array)
{
    if (array != nullptr)
        array->Retain();
    _SetScalar(array == nullptr ? JSON_null : JSON_array);
    fSlot.fArray = array;
}

void VJSONValue::SetDate(int32 year, int32 month, int32 day)
{
    _SetScalar(JSON_date);
    fSlot.fDate = PackJSONDate(year, month, day);
}

void VJSONValue::SetType(JSONType type)
{
    switch (type) {
        case JSON_object: {
            // Created before the old payload is released, so a failed allocation leaves the value
            // unchanged. A new object already starts with one reference, which the slot takes over
            // without a Retain.
            VJSONObject* object = new VJSONObject;
            _SetScalar(JSON_object);
            fSlot.fObject = object;
            break;
        }
        case JSON_array: {
            VJSONArray* array = new VJSONArray;
            _SetScalar(JSON_array);
            fSlot.fArray = array;
            break;
        }
        case JSON_null:
        case JSON_false:
        case JSON_true:
        case JSON_string:
        case JSON_number:
        case JSON_undefined:
        case JSON_date:
            _SetScalar(type);
            break;
        // A type outside the known ones gives undefined, so the slot never carries a tag the other
        // switches do not know.
        default:
            _SetScalar(JSON_undefined);
            break;
    }
}

void VJSONValue::Clear()
{
    // Scalars keep their type: a string becomes empty and true becomes false. An object or array
    // becomes null, which drops this value's reference but does not empty the container for others
    // that share it. Null and undefined stay as they are and keep their stamp.
    switch (fSlot.fType) {
        case JSON_true:
            _SetScalar(JSON_false);
            break;
        case JSON_string:
        case JSON_number:
        case JSON_date:
        case JSON_false:
            _SetScalar(fSlot.fType);
            break;
        case JSON_object:
        case JSON_array:
            _SetScalar(JSON_null);
            break;
        default:
            break;
    }
}

// Conversions

double VJSONValue::GetNumber() const
{
    switch (fSlot.fType) {
        case JSON_true:
            return 1.0;
        case JSON_number:
            return fSlot.fNumber;
        case JSON_string: {
            VString text(VInlineString{fSlot.fText.fLength, fSlot.fText.fUnits, fSlot.fText.fCapacity}, true);
            // Positions are 1-based. "0x1F" matches, and After(2) leaves "1F", read as 31. "-0x1F"
            // does not match and goes to GetReal.
            if (text.GetLength() >= 2 && text.GetUniChar(1) == u'0' &&
                (text.GetUniChar(2) == u'x' || text.GetUniChar(2) == u'X'))
                return static_cast<double>(text.After(2).GetHexLong());
            return text.GetReal();
        }
        // False, null, undefined, dates, objects and arrays all read as 0, not as NaN, so a caller
        // that must tell them from a real zero has to check the type.
        default:
            return 0.0;
    }
}

bool VJSONValue::GetBool() const
{
    // Strings count by length alone, so "false" and "0" are both true. Objects and arrays are true
    // even when empty, and a NaN number is true because it differs from 0.0.
    switch (fSlot.fType) {
        case JSON_true:
        case JSON_object:
        case JSON_array:
            return true;
        case JSON_string:
            return fSlot.fText.fLength > 0;
        case JSON_number:
            return fSlot.fNumber != 0.0;
        case JSON_date:
            return fSlot.fDate != 0;
        default:
            return false;
    }
}

VError VJSONValue::GetString(VString& out) const
{
    switch (fSlot.fType) {
        case JSON_false:
            out.FromString(sFalseString);
            return VE_OK;
        case JSON_true:
            out.FromString(sTrueString);
            return VE_OK;
        case JSON_string:
            out.FromString(VInlineString{fSlot.fText.fLength, fSlot.fText.fUnits, fSlot.fText.fCapacity});
            return VE_OK;
        case JSON_number:
            out.Clear();
            // JSON has no form for infinities or NaN, so they become the text "null".
            if (std::isfinite(fSlot.fNumber))
                out.AppendReal(fSlot.fNumber);
            else
                out.FromString(sNullString);
            return VE_OK;
        // An object gives a fixed text, not its JSON form; an array makes its own text and may
        // return its own error.
        case JSON_object:
            out.FromString(sObjectString);
            return VE_OK;
        case JSON_array:
            return fSlot.fArray->GetString(out);
        case JSON_date: {
            // Midnight UTC in the time's JSON form, which is then the date alone.
            VTime time;
            GetTime(time);
            return time.GetJSONString(out, VTime::kJSON_DateOnlyAtMidnight);
        }
        // Null and undefined give an empty text with VE_OK, so the result alone does not tell them
        // from an empty string.
        default:
            out.Clear();
            return VE_OK;
    }
}

bool VJSONValue::GetDate(int32& year, int32& month, int32& day) const
{
    if (fSlot.fType != JSON_date) {
        year = month = day = 0;
        return false;
    }
    // The year sits above bit 16, the month in bits 8 to 15 and the day in the low byte.
    // 0x07E8030F gives 0x07E8 = 2024, 3 and 0x0F = 15.
    year = static_cast<int32>(fSlot.fDate >> 16);
    month = static_cast<int32>((fSlot.fDate >> 8) & 0xFF);
    day = static_cast<int32>(fSlot.fDate & 0xFF);
    return true;
}

// The pointer is borrowed and adds no reference; it is null for other types. A caller that keeps
// it past the life of this value should use RetainObject and release it later. GetArray and
// RetainArray pair up the same way.
VJSONObject* VJSONValue::GetObject() const
{
    return fSlot.fType == JSON_object ? fSlot.fObject : nullptr;
}

VJSONObject* VJSONValue::RetainObject() const
{
    VJSONObject* object = GetObject();
    if (object != nullptr)
        object->Retain();
    return object;
}

VJSONArray* VJSONValue::GetArray() const
{
    return fSlot.fType == JSON_array ? fSlot.fArray : nullptr;
}

VJSONArray* VJSONValue::RetainArray() const
{
    VJSONArray* array = GetArray();
    if (array != nullptr)
        array->Retain();
    return array;
}

VJSONValue VJSONValue::GetProperty(const VString& name) const
{
    if (fSlot.fType == JSON_object)
        return fSlot.fObject->GetProperty(name);
    return VJSONValue();
}

// Const because the slot does not change: the write goes to the shared object, and every value
// holding that object sees it. For other types nothing is stored and VE_OK is still returned.
VError VJSONValue::SetProperty(const VString& name, const VJSONValue& value) const
{
    if (fSlot.fType == JSON_object)
        return fSlot.fObject->SetProperty(name, value);
    return VE_OK;
}

// Returns false and leaves out untouched when the root is not an object or the path leads to
// undefined. A stored null counts as found and converts to false. The two getters below use the
// same tests.
bool VJSONValue::GetBoolByPath(const VJSONValue& root, const VString& path, bool& out)
{
    VJSONObject* object = root.GetObject();
    if (object == nullptr)
        return false;
    VJSONValue value = object->GetPropertyWithPath(path);
    if (value.IsUndefined())
        return false;
    out = value.GetBool();
    return true;
}

bool VJSONValue::GetLongByPath(const VJSONValue& root, const VString& path, int64& out)
{
    VJSONObject* object = root.GetObject();
    if (object == nullptr)
        return false;
    VJSONValue value = object->GetPropertyWithPath(path);
    if (value.IsUndefined())
        return false;
    // The cast drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3.
    out = static_cast<int64>(value.GetNumber());
    return true;
}

bool VJSONValue::GetStringByPath(const VJSONValue& root, const VString& path, VString& out)
{
    VJSONObject* object = root.GetObject();
    if (object == nullptr)
        return false;
    VJSONValue value = object->GetPropertyWithPath(path);
    if (value.IsUndefined())
        return false;
    return value.GetString(out) == VE_OK;
}

VValueSingle* VJSONValue::CreateVValue(bool forDisplay) const
{
    switch (fSlot.fType) {
        case JSON_false:
        case JSON_true:
            return new VBoolean(fSlot.fType == JSON_true);
        case JSON_string:
            return new VString(VInlineString{fSlot.fText.fLength, fSlot.fText.fUnits, fSlot.fText.fCapacity});
        case JSON_number:
            return new VReal(fSlot.fNumber);
        case JSON_object: {
            VValueSingle* value = nullptr;
            // The delegate is asked first. When it declines, the object falls back to the fixed
            // text of GetString.
            if (IJSONObject* delegate = fSlot.fObject->GetDelegate();
                delegate != nullptr && delegate->IJSON_CreateVValue(*fSlot.fObject, forDisplay, value))
                return value;
            VString* text = new VString;
            GetString(*text);
            return text;
        }
        case JSON_array: {
            VString* text = new VString;
            GetString(*text);
            return text;
        }
        case JSON_date: {
            VTime* time = new VTime;
            GetTime(*time);
            return time;
        }
        default: {
            VString* text = new VString;
            // The null flag keeps JSON null and undefined apart from an empty string, which
            // GetString alone would not do.
            text->SetNull(true);
            return text;
        }
    }
}

// Comparison

CompareResult VJSONValue::CompareTo(const VJSONValue& other) const
{
    return CompareTo(other, VCompareOptions());
}

CompareResult VJSONValue::CompareTo(const VJSONValue& other, const VCompareOptions& options) const
{
    JSONType type = fSlot.fType;
    JSONType otherType = other.fSlot.fType;
    // Null and undefined are equal to each other here, so this test must come before the
    // comparison of types.
    bool nullish = type == JSON_null || type == JSON_undefined;
    bool otherNullish = otherType == JSON_null || otherType == JSON_undefined;
    if (nullish && otherNullish)
        return CR_EQUAL;
    // Values of different types are ordered by their JSONType number, without conversion: the
    // string "1" never equals the number 1. True and false are separate types, so they are told
    // apart here and reach the default case below only when equal.
    if (type != otherType)
        return type < otherType ? CR_SMALLER : CR_BIGGER;
    switch (type) {
        case JSON_string: {
            VString a(VInlineString{fSlot.fText.fLength, fSlot.fText.fUnits, fSlot.fText.fCapacity}, true);
            VString b(VInlineString{other.fSlot.fText.fLength, other.fSlot.fText.fUnits, other.fSlot.fText.fCapacity},
                      true);
            CompareResult result = a.CompareToSameKindWithOptions(&b, options);
            return result < 0 ? CR_SMALLER : (result > 0 ? CR_BIGGER : CR_EQUAL);
        }
        case JSON_number: {
            VReal a(fSlot.fNumber);
            VReal b(other.fSlot.fNumber);
            CompareResult result = a.CompareToSameKindWithOptions(&b, options);
            return result < 0 ? CR_SMALLER : (result > 0 ? CR_BIGGER : CR_EQUAL);
        }
        // With the year in the high bits, then month and day, comparing the packed numbers
        // compares the dates: 0x07E8030F (15 March 2024) is below 0x07E80401 (1 April 2024).
        case JSON_date:
            return fSlot.fDate == other.fSlot.fDate ? CR_EQUAL : (fSlot.fDate < other.fSlot.fDate ? CR_SMALLER : CR_BIGGER);
        case JSON_object:
        case JSON_array: {
            // Containers compare by address: two objects with equal contents differ, and their
            // order means nothing beyond this run. Arrays are read through fObject too, which
            // relies on both pointers sharing storage in the slot.
            auto a = reinterpret_cast<uintptr_t>(fSlot.fObject);
            auto b = reinterpret_cast<uintptr_t>(other.fSlot.fObject);
            return a == b ? CR_EQUAL : (a < b ? CR_SMALLER : CR_BIGGER);
        }
        default:
            return CR_EQUAL;
    }
}

bool VJSONValue::DeepEqualTo(const VJSONValue& other) const
{
    return DeepEqualTo(other, VCompareOptions());
}

bool VJSONValue::DeepEqualTo(const VJSONValue& other, const VCompareOptions& options) const
{
    // Stricter than CompareTo: null and undefined are different here. Past this test both slots
    // have the same type, so the other's container pointer can be used directly.
    if (fSlot.fType != other.fSlot.fType)
        return false;
    if (fSlot.fType == JSON_object)
        return fSlot.fObject->DeepEqualTo(*other.fSlot.fObject, options);
    if (fSlot.fType == JSON_array)
        return fSlot.fArray->DeepEqualTo(*other.fSlot.fArray, options);
    return CompareTo(other, options) == CR_EQUAL;
}

CharSet VJSONValue::DebugDump(char* buffer, int32& size) const
{
    VString text;
    GetString(text);
    // On entry size is the room in the buffer, on return the result of ToBlock. A negative size
    // becomes 0, because a direct cast of -1 to uint64 would announce an enormous buffer.
    size = static_cast<int32>(text.ToBlock(buffer, size < 0 ? 0 : static_cast<uint64>(size), CS_UTF_8, true, false));
    return CS_UTF_8;
}

}  // namespace qarn
