/*
 * Gives single-datum values the behaviour they have where a class overrides nothing. The getters
 * that fill an object clear it, so a caller's earlier content does not pass for a result, while
 * the XML and JSON text forms go through GetString and FromString, so overriding that pair changes
 * them too. Raw memory is read or written by kind only after the value info has confirmed it. The
 * two conversion functions build new objects from these same getters and setters.
 */
#include "toolbox/values/VValueSingle.h"


#include "toolbox/text/VString.h"
#include "toolbox/values/VDuration.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VTime.h"
#include "toolbox/values/VUUID.h"

namespace qarn {

CharSet VValueSingle::DebugDump(char* buffer, int32& size) const
{
    VString text;
    GetString(text);
    // On entry size is the room in buffer, on return what ToBlock reports. A negative size must
    // become 0 first: cast to uint64, -1 would claim almost unlimited room.
    size = static_cast<int32>(text.ToBlock(buffer, size < 0 ? 0 : static_cast<uint64>(size), CS_UTF_16, false, false));
    return CS_UTF_16;
}

void VValueSingle::GetDuration(VDuration& out) const
{
    out.Clear();
}

void VValueSingle::GetTime(VTime& out) const
{
    out.Clear();
}

void VValueSingle::GetString(VString& out) const
{
    out.Clear();
}

void VValueSingle::GetVUUID(VUUID& out) const
{
    out.Clear();
}

void VValueSingle::GetValue(VValueSingle& out) const
{
    out.Clear();
}

void VValueSingle::GetXMLString(VString& out, uint32) const
{
    GetString(out);
}

bool VValueSingle::LoadFromPtrIfKind(ValueKind kind, const void* data)
{
    // data carries no type, so a wrong kind has to be caught here, before LoadFromPtr interprets
    // the bytes. A value without value info matches no kind.
    const VValueInfo* info = GetValueInfo();
    if (info == nullptr || info->GetKind() != kind)
        return false;
    LoadFromPtr(data);
    return true;
}

bool VValueSingle::WriteToPtrIfKind(ValueKind kind, void* data) const
{
    const VValueInfo* info = GetValueInfo();
    if (info == nullptr || info->GetKind() != kind)
        return false;
    WriteToPtr(data);
    return true;
}

bool VValueSingle::FromXMLString(const VString& text)
{
    // FromString has no result to pass on, so true does not say that the text was well formed.
    FromString(text);
    return true;
}

VError VValueSingle::FromJSONString(const VString& text, uint32)
{
    FromString(text);
    return VE_OK;
}

VError VValueSingle::GetJSONString(VString& out, uint32) const
{
    GetString(out);
    return VE_OK;
}

VValueSingle* VValueSingle::ConvertTo(ValueKind kind) const
{
    VValue* created = NewValueFromValueKind(kind);
    if (created == nullptr)
        return nullptr;
    VValueSingle* single = created->IsVValueSingle();
    // The kind may be one that holds several data. Nobody else has the new object yet, so it is
    // deleted here.
    if (single == nullptr) {
        delete created;
        return nullptr;
    }
    GetValue(*single);
    // This must follow GetValue, because a setter may mark its value as not null while storing the
    // datum.
    single->SetNull(IsNull());
    return single;
}

int32 VValueSingle::ValueKindToJsonType(ValueKind kind)
{
    switch (kind) {
        case VK_BOOLEAN:
            return 2;
        case VK_REAL:
            return 4;
        case VK_TIME:
            return 8;
        case VK_STRING:
            return 3;
        default:
            return 0;
    }
}

VValueSingle* VValueSingle::ConvertVValueToJSONScalar(const VValueSingle& value, bool durationAsMilliseconds)
{
    switch (value.GetValueKind()) {
        case VK_BYTE:
        case VK_WORD:
        case VK_LONG:
        case VK_LONG8: {
            // A double holds integers exactly up to 2^53; larger VK_LONG8 values may be rounded.
            VReal* real = new VReal(value.GetReal());
            real->SetNull(value.IsNull());
            return real;
        }
        case VK_UUID: {
            VString* text = new VString();
            value.GetString(*text);
            return text;
        }
        case VK_DURATION: {
            VReal* real = new VReal();
            if (value.IsNull()) {
                real->SetNull(true);
            } else {
                // 1500 milliseconds give 1500.0, or 1.5 when seconds are wanted.
                double milliseconds = static_cast<double>(value.GetLong8OrMilliSeconds());
                real->FromReal(durationAsMilliseconds ? milliseconds : milliseconds / 1000.0);
            }
            return real;
        }
        default:
            return value.Clone();
    }
}

bool VValueSingle::EqualTo(const VValueSingle& other, bool diacritical) const
{
    // CR_UNRELEVANT, the answer for values that cannot be compared, counts as not equal.
    return CompareTo(other, diacritical) == CR_EQUAL;
}

}  // namespace qarn
