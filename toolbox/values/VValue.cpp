/*
 * Supplies the fallback behaviour of VValue and the registry that maps a kind number to its info
 * object. The comparison defaults funnel down: equality, prefix, swapped and pattern forms end in
 * CompareToSameKind or CompareToSameKindPtr, so a subclass that overrides those two gets
 * consistent answers from the rest. The options forms have roots of their own. SetNull and
 * SetDirty change the flags byte first and call the change hooks afterwards. Infos enter the
 * registry through RegisterValueInfo, and NewValueFromValueKind looks one up to generate a value,
 * so a kind has to be registered before it can be created.
 */
#include "toolbox/values/VValue.h"

#include <map>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VString_info.h"
#include "toolbox/values/VArrayString.h"
#include "toolbox/values/VBlob.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VByte.h"
#include "toolbox/values/VDuration.h"
#include "toolbox/values/VEmpty.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VTime.h"
#include "toolbox/values/VUUID.h"
#include "toolbox/values/VValueInfo_default.h"
#include "toolbox/values/VWord.h"

namespace qarn {

namespace {

// Created on first registration: infos are static objects registered before main runs, in an
// order no translation unit controls.
std::map<ValueKind, const VValueInfo*>*& Registry()
{
    // The initializer is a constant, so the pointer is valid however early a static constructor
    // asks for it, and a plain pointer has no destructor that could run before the last
    // unregistration. Callers get it by reference because they create and delete the map through
    // it.
    static std::map<ValueKind, const VValueInfo*>* registry = nullptr;
    return registry;
}

// Bags and streams create values from their kind alone, possibly in a program that never names
// the class; naming the infos here makes the linker keep them, and so their registration.
[[gnu::used]] const VValueInfo* const kBuiltInInfos[] = {
    &VEmpty::sInfo, &VBoolean::sInfo, &VByte::sInfo, &VWord::sInfo,
    &VLong::sInfo,  &VLong8::sInfo,   &VReal::sInfo, &VString::sInfo,
    &VTime::sInfo,  &VDuration::sInfo, &VUUID::sInfo, &VArrayString::sInfo,
    &VBlob::sInfo,
};

}  // namespace

const VValueInfo* VValue::GetValueInfo() const
{
    // Never destroyed: values may still ask for it while other static objects are torn down.
    static const VValueInfo* const sNoKindInfo = new VValueInfo_default<VEmpty, VK_UNDEFINED>();
    return sNoKindInfo;
}

VError VValue::FromJSONString(const VString&, uint32)
{
    _ThrowError(VE_NOT_IMPLEMENTED);
    return VE_NOT_IMPLEMENTED;
}

// The failure is both handed to _ThrowError and returned, and the output string is left as the
// caller passed it.
VError VValue::GetJSONString(VString&, uint32) const
{
    _ThrowError(VE_NOT_IMPLEMENTED);
    return VE_NOT_IMPLEMENTED;
}

// Nothing is read here: the result is whatever error the stream already carried. A kind with
// content has to override this together with WriteToStream, or the two sides would disagree on the
// bytes.
VError VValue::ReadFromStream(VStream* stream, int32)
{
    return stream->GetLastError();
}

VError VValue::WriteToStream(VStream* stream, int32) const
{
    return stream->GetLastError();
}

void VValue::GetOutsidePath(VString& outPath, bool* outIsRelative) const
{
    outPath.Clear();
    if (outIsRelative != nullptr)
        *outIsRelative = false;
}

ValueKind VValue::GetValueKind() const
{
    const VValueInfo* info = GetValueInfo();
    return info == nullptr ? VK_UNDEFINED : info->GetKind();
}

// Only the flag changes; the content stays as it is. A clean non-null value (flags 0x00) given
// SetNull(true) ends at 0x03 with both hooks called, while one already dirty gets DoNullChanged
// alone. Asking for the current state does nothing, not even marking it dirty.
void VValue::SetNull(bool null)
{
    if (IsNull() == null)
        return;
    if (null)
        SetFlag(kNullFlag);
    else
        ClearFlag(kNullFlag);
    DoNullChanged();
    // Tested after DoNullChanged, so a hook that has itself marked the value dirty does not cause
    // a second DoDirtyChanged.
    if (!IsDirty()) {
        SetFlag(kDirtyFlag);
        DoDirtyChanged();
    }
}

void VValue::SetDirty(bool dirty)
{
    if (IsDirty() == dirty)
        return;
    if (dirty)
        SetFlag(kDirtyFlag);
    else
        ClearFlag(kDirtyFlag);
    DoDirtyChanged();
}

// The operands are ignored, so a kind that overrides none of this compares equal to everything,
// null included.
CompareResult VValue::CompareToSameKindWithOptions(const VValue*, const VCompareOptions&) const { return CR_EQUAL; }
bool VValue::EqualToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const
{
    return CompareToSameKindWithOptions(other, options) == CR_EQUAL;
}
CompareResult VValue::CompareToSameKindPtrWithOptions(const void*, const VCompareOptions&) const { return CR_EQUAL; }
bool VValue::EqualToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const
{
    return CompareToSameKindPtrWithOptions(other, options) == CR_EQUAL;
}
// Gives the result as seen from the other operand: if this is smaller than other, the answer is
// CR_BIGGER.
CompareResult VValue::Swap_CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const
{
    return InvertCompResult(CompareToSameKindPtrWithOptions(other, options));
}

CompareResult VValue::CompareToSameKind(const VValue*, bool) const { return CR_EQUAL; }
CompareResult VValue::CompareBeginingToSameKind(const VValue* other, bool diacritical) const
{
    return CompareToSameKind(other, diacritical);
}
bool VValue::EqualToSameKind(const VValue* other, bool diacritical) const
{
    return CompareToSameKind(other, diacritical) == CR_EQUAL;
}
bool VValue::FromValueSameKind(const VValue*) { return false; }

CompareResult VValue::CompareToSameKindPtr(const void*, bool) const { return CR_EQUAL; }
CompareResult VValue::Swap_CompareToSameKindPtr(const void* other, bool diacritical) const
{
    return InvertCompResult(CompareToSameKindPtr(other, diacritical));
}
CompareResult VValue::CompareBeginingToSameKindPtr(const void* other, bool diacritical) const
{
    return CompareToSameKindPtr(other, diacritical);
}
CompareResult VValue::IsTheBeginingToSameKindPtr(const void* other, bool diacritical) const
{
    return CompareToSameKindPtr(other, diacritical);
}
bool VValue::EqualToSameKindPtr(const void* other, bool diacritical) const
{
    return CompareToSameKindPtr(other, diacritical) == CR_EQUAL;
}

// The pattern forms call their plain counterparts, not the root comparison, so an overridden
// prefix or equality test also serves its _Like form.
CompareResult VValue::CompareToSameKind_Like(const VValue* other, bool diacritical) const
{
    return CompareToSameKind(other, diacritical);
}
CompareResult VValue::CompareBeginingToSameKind_Like(const VValue* other, bool diacritical) const
{
    return CompareBeginingToSameKind(other, diacritical);
}
bool VValue::EqualToSameKind_Like(const VValue* other, bool diacritical) const
{
    return EqualToSameKind(other, diacritical);
}
CompareResult VValue::CompareToSameKindPtr_Like(const void* other, bool diacritical) const
{
    return CompareToSameKindPtr(other, diacritical);
}
CompareResult VValue::Swap_CompareToSameKindPtr_Like(const void* other, bool diacritical) const
{
    return Swap_CompareToSameKindPtr(other, diacritical);
}
CompareResult VValue::CompareBeginingToSameKindPtr_Like(const void* other, bool diacritical) const
{
    return CompareBeginingToSameKindPtr(other, diacritical);
}
CompareResult VValue::IsTheBeginingToSameKindPtr_Like(const void* other, bool diacritical) const
{
    return IsTheBeginingToSameKindPtr(other, diacritical);
}
bool VValue::EqualToSameKindPtr_Like(const void* other, bool diacritical) const
{
    return EqualToSameKindPtr(other, diacritical);
}
// Equality is symmetric, so nothing has to be inverted here.
bool VValue::Swap_EqualToSameKindPtr_Like(const void* other, bool diacritical) const
{
    return EqualToSameKindPtr(other, diacritical);
}

// Returning the pointer unmoved means zero bytes used, which agrees with GetSpace giving 0. A
// subclass with a flat form has to change the three together.
const void* VValue::LoadFromPtr(const void* data, bool) { return data; }
void* VValue::WriteToPtr(void* data, bool, int32) const { return data; }
int32 VValue::GetSpace(int32) const { return 0; }

// A later info for the same kind replaces the earlier one. Only the pointer is stored, so the info
// must outlive its registration.
void VValue::RegisterValueInfo(const VValueInfo* info)
{
    auto*& registry = Registry();
    if (registry == nullptr)
        registry = new std::map<ValueKind, const VValueInfo*>();
    (*registry)[info->GetTrueKind()] = info;
}

void VValue::UnregisterValueInfo(const VValueInfo* info)
{
    auto*& registry = Registry();
    if (registry == nullptr)
        return;
    // Removes the entry only if it still belongs to this info: if B has replaced A under one kind,
    // unregistering A leaves B in place.
    auto found = registry->find(info->GetTrueKind());
    if (found != registry->end() && found->second == info)
        registry->erase(found);
    // Resetting the pointer lets a later registration build a new map.
    if (registry->empty()) {
        delete registry;
        registry = nullptr;
    }
}

const VValueInfo* VValue::ValueInfoFromValueKind(ValueKind kind)
{
    auto* registry = Registry();
    if (registry == nullptr)
        return nullptr;
    auto found = registry->find(kind);
    return found == registry->end() ? nullptr : found->second;
}

// Yields nullptr for an unregistered kind, so callers that take the kind from stored data have to
// test the result.
VValue* VValue::NewValueFromValueKind(ValueKind kind)
{
    const VValueInfo* info = ValueInfoFromValueKind(kind);
    return info == nullptr ? nullptr : info->Generate();
}

// CR_EQUAL and CR_UNRELEVANT pass through unchanged. Plain negation would turn -1000 into 1000,
// which is not a defined result.
CompareResult VValue::InvertCompResult(CompareResult result)
{
    if (result == CR_BIGGER)
        return CR_SMALLER;
    if (result == CR_SMALLER)
        return CR_BIGGER;
    return result;
}

}  // namespace qarn
