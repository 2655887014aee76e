/*
 * Holds a truth value in one byte and converts it to and from flat memory, streams, text, JSON,
 * XML and other value types. Numeric setters other than FromByte reduce their input to 0 or 1
 * before _Set stores it and marks the change; FromByte and the flat loads keep the byte as given.
 * Conversions out go through GetBoolean, so a stored 2 reads as plain true, and only the flat
 * forms and the byte comparisons can tell it from 1.
 */
#include "toolbox/values/VBoolean.h"

#include <cstring>

#include "toolbox/files/VStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VDuration.h"
#include "toolbox/values/VValueScalar_p.h"

namespace qarn {

namespace {

// ASCII letters of text folded to lower case equal lowerWord.
bool EqualsIgnoringASCIICase(const VString& text, const char* lowerWord)
{
    // lowerWord must already be in lower case, since only text is folded. Checking the length
    // first also keeps the loop inside both buffers.
    int32 length = static_cast<int32>(std::strlen(lowerWord));
    if (text.GetLength() != length)
        return false;
    const UniChar* units = text.GetCPointer();
    for (int32 i = 0; i < length; ++i) {
        UniChar unit = units[i];
        if (unit >= u'A' && unit <= u'Z')
            unit = static_cast<UniChar>(unit - u'A' + u'a');
        if (unit != static_cast<UniChar>(lowerWord[i]))
            return false;
    }
    return true;
}

// The truth a text names under the XML rules, or false when it names none.
bool ParseXMLBoolean(const VString& text, bool& outValue)
{
    // No trimming is done, so " true" names no truth. outValue is written only on success, which
    // lets a caller preset its own fallback.
    if (EqualsIgnoringASCIICase(text, "1") || EqualsIgnoringASCIICase(text, "true")) {
        outValue = true;
        return true;
    }
    if (EqualsIgnoringASCIICase(text, "0") || EqualsIgnoringASCIICase(text, "false")) {
        outValue = false;
        return true;
    }
    return false;
}

// Works on truths rather than bytes: stored 2 and 1 are equal here, while CompareScalars on the
// same two bytes finds 2 bigger.
CompareResult CompareTruths(bool a, bool b)
{
    if (a == b)
        return CR_EQUAL;
    return a ? CR_BIGGER : CR_SMALLER;
}

}  // namespace

const VValueInfo_scalar<VBoolean, VK_BOOLEAN, uint8> VBoolean::sInfo;

VBoolean::VBoolean(const void* data, bool init)
{
    // With init, data is not read and the field keeps its initial 0.
    if (init)
        SetFlagsRaw(kDirtyFlag);
    else
        fValue = ReadScalarAt<uint8>(data);
}

void VBoolean::_Set(uint8 value)
{
    fValue = value;
    MarkChanged(*this);
}

void VBoolean::Clear() { _Set(0); }

VBoolean* VBoolean::Clone() const
{
    VBoolean* clone = new VBoolean(*this);
    clone->SetFlag(kDirtyFlag);
    return clone;
}

VError VBoolean::FromJSONString(const VString& text, uint32)
{
    bool value = false;
    // The result is ignored on purpose: unrecognised text leaves value at its preset false, so
    // this call cannot fail, unlike FromXMLString.
    ParseXMLBoolean(text, value);
    FromBoolean(value);
    return VE_OK;
}

VError VBoolean::GetJSONString(VString& out, uint32) const
{
    out.FromBoolean(GetBoolean());
    return VE_OK;
}

CompareResult VBoolean::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions&) const
{
    const VBoolean* same = dynamic_cast<const VBoolean*>(other);
    if (same == nullptr)
        return CompareToOtherKind(*this, other, false);
    // Compares the raw bytes, so this order agrees with the one used on flat forms in
    // CompareToSameKindPtrWithOptions.
    return CompareScalars(fValue, same->fValue);
}

CompareResult VBoolean::CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions&) const
{
    return CompareScalars(fValue, ReadScalarAt<uint8>(other));
}

CompareResult VBoolean::CompareToSameKind(const VValue* other, bool diacritical) const
{
    const VBoolean* same = dynamic_cast<const VBoolean*>(other);
    if (same == nullptr)
        return CompareToOtherKind(*this, other, diacritical);
    return CompareTruths(GetBoolean(), same->GetBoolean());
}

CompareResult VBoolean::CompareToSameKindPtr(const void* other, bool) const
{
    return CompareScalars(fValue, ReadScalarAt<uint8>(other));
}

bool VBoolean::FromValueSameKind(const VValue* other)
{
    return CopyDatumOfSameClass<VBoolean>(*this, other, &VBoolean::fValue);
}

CompareResult VBoolean::CompareTo(const VValueSingle& other, bool) const
{
    return CompareTruths(GetBoolean(), other.GetBoolean());
}

const void* VBoolean::LoadFromPtr(const void* data, bool)
{
    // The byte is taken unreduced, so whatever WriteToPtr saved comes back exactly. The returned
    // address is just past it, ready for the next value in the buffer.
    _Set(ReadScalarAt<uint8>(data));
    return static_cast<const char*>(data) + sizeof(fValue);
}

void* VBoolean::WriteToPtr(void* data, bool, int32) const
{
    std::memcpy(data, &fValue, sizeof(fValue));
    return static_cast<char*>(data) + sizeof(fValue);
}

bool VBoolean::LoadFromPtrIfKind(ValueKind kind, const void* data)
{
    // A kind mismatch returns before data is touched, leaving the value as it was.
    if (kind != VK_BOOLEAN)
        return false;
    _Set(ReadScalarAt<uint8>(data));
    return true;
}

bool VBoolean::WriteToPtrIfKind(ValueKind kind, void* data) const
{
    if (kind != VK_BOOLEAN)
        return false;
    std::memcpy(data, &fValue, sizeof(fValue));
    return true;
}

int32 VBoolean::GetSpace(int32) const { return sizeof(fValue); }

VError VBoolean::ReadFromStream(VStream* stream, int32)
{
    int16 word = 0;
    VError error = stream->GetWord(word);
    // Any non-zero word becomes 1, and a failed read keeps the old value. Unlike the flat form, a
    // trip through a stream does not preserve a byte such as 2.
    if (error == VE_OK)
        fValue = word != 0 ? 1 : 0;
    return error;
}

VError VBoolean::WriteToStream(VStream* stream, int32) const
{
    return stream->PutWord(GetBoolean() ? 1 : 0);
}

void VBoolean::GetString(VString& out) const { out.FromBoolean(GetBoolean()); }
void VBoolean::GetValue(VValueSingle& out) const { out.FromBoolean(GetBoolean()); }
// Given a VDuration, true becomes one second, by the rule in VDuration::FromBoolean.
void VBoolean::GetDuration(VDuration& out) const { out.FromBoolean(GetBoolean()); }

void VBoolean::FromBoolean(bool value) { _Set(value ? 1 : 0); }
// A cast, not a test: -1 is stored as 255, which is still true.
void VBoolean::FromByte(int8 value) { _Set(static_cast<uint8>(value)); }
// Testing against 0 matters for wider types: casting 256 to a byte would give 0 and turn true into
// false.
void VBoolean::FromWord(int16 value) { _Set(value != 0 ? 1 : 0); }
void VBoolean::FromLong(int32 value) { _Set(value != 0 ? 1 : 0); }
void VBoolean::FromLong8(int64 value) { _Set(value != 0 ? 1 : 0); }
void VBoolean::FromReal(double value) { _Set(value != 0 ? 1 : 0); }

void VBoolean::FromString(const VString& text)
{
    // Uses the text's own GetBoolean rules, not ParseXMLBoolean. The source is handed to
    // MarkChanged as well, which _Set has no parameter for.
    fValue = text.GetBoolean() ? 1 : 0;
    MarkChanged(*this, text);
}

void VBoolean::FromDuration(const VDuration& value) { FromValue(value); }

void VBoolean::FromValue(const VValueSingle& value)
{
    fValue = value.GetBoolean() ? 1 : 0;
    MarkChanged(*this, value);
}

void VBoolean::GetXMLString(VString& out, uint32) const
{
    out.FromBoolean(GetBoolean());
}

bool VBoolean::FromXMLString(const VString& text)
{
    bool value = false;
    // Returning before FromBoolean is what keeps the value unchanged for unrecognised text.
    if (!ParseXMLBoolean(text, value))
        return false;
    FromBoolean(value);
    return true;
}

}  // namespace qarn
