/*
 * Implements a bag: a tree node with named attribute values and, for each element name, an array
 * of child bags. The element dictionary is made only on demand, so code reads it through
 * GetElements or GetElementNamesCount, which accept its absence. Path lookups, merging, sorting,
 * comparing and streaming all go from a bag down to its children. Child bags are reference counted
 * and held by their arrays. Positions in the bag's own calls count from 1, those in the
 * dictionaries from 0.
 */
#include "toolbox/values/VValueBag.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/IBaggable.h"
#include "toolbox/values/StBagElementsOrdering.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"
#include "toolbox/values/VReal.h"

namespace qarn {

const VValueInfo_default<VValueBag, VK_BAG> VValueBag::sInfo;

namespace {

// Bits of the flags byte that opens the minimal stream form. They belong to the stored format, so
// changing them would make existing streams unreadable.
constexpr uint8 kHasAttributes = 0x01;
constexpr uint8 kHasElements = 0x02;

// The adopted reference of a freshly made bag.
using BagRef = VRefPtr<VValueBag>;

// Gives a null reference when memory is short, so callers test the result. The true takes over the
// reference that new already gave instead of adding one.
BagRef NewBag()
{
    return BagRef(new (std::nothrow) VValueBag(), true);
}

}  // namespace

VValueBag::~VValueBag() = default;

const StPackedDictionaryKey& VValueBag::CDataAttributeName()
{
    static const StPackedDictionaryKey sKey("<>");
    return sKey;
}

// ---------------------------------------------------------------------------------------------
// Value interface

VValueBag* VValueBag::Clone() const
{
    // A half-made copy is released on return, so the caller gets a whole bag or null. Forget then
    // hands the one reference to the caller, who has to release it.
    BagRef copy = NewBag();
    if (!copy || copy->_CopyFrom(*this) != VE_OK)
        return nullptr;
    return copy.Forget();
}

VError VValueBag::_CopyFrom(const VValueBag& other)
{
    SetFlagsRaw(other.GetFlagsRaw());
    VError error = fAttributes.CopyFrom(other.fAttributes);
    if (error == VE_OK && other.fElements != nullptr && !other.fElements->IsEmpty()) {
        Elements* elements = _GetOrCreateElements();
        error = elements == nullptr ? VE_MEMORY_FULL : elements->CopyFrom(*other.fElements);
    }
    return error;
}

// Bags can be equal but have no order, so the answer is CR_EQUAL or CR_UNRELEVANT, never smaller
// or bigger. The kind test comes first because the cast relies on it.
CompareResult VValueBag::CompareToSameKind(const VValue* other, bool /*diacritical*/) const
{
    if (other == nullptr || other->GetValueKind() != VK_BAG)
        return CR_UNRELEVANT;
    return _Equals(*static_cast<const VValueBag*>(other)) ? CR_EQUAL : CR_UNRELEVANT;
}

CompareResult VValueBag::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& /*options*/) const
{
    return CompareToSameKind(other);
}

// Attributes and element names are matched by key, so their order does not matter; bags under one
// name are matched by position, so theirs does. The null and dirty flags of the bags themselves
// are not compared.
bool VValueBag::_Equals(const VValueBag& other) const
{
    if (this == &other)
        return true;
    // The loops below only look up this bag's names in the other one, so the counts must agree
    // first: a bag with a would otherwise equal one with a and b.
    if (GetAttributesCount() != other.GetAttributesCount() || GetElementNamesCount() != other.GetElementNamesCount())
        return false;
    for (size_t i = 0; i < fAttributes.GetCount(); ++i) {
        const VValueSingle* mine = fAttributes.GetNthValue(i);
        const VValueSingle* theirs = other.fAttributes.GetValue(fAttributes.GetKey(i));
        // A name can stand without a value object. GetValue gives null for that and for a missing
        // name alike, so AttributeExists has to tell them apart.
        if (mine == nullptr || theirs == nullptr) {
            if (mine != theirs || !other.AttributeExists(fAttributes.GetKey(i)))
                return false;
            continue;
        }
        // Kinds must match exactly: 5 kept as VK_LONG differs from 5 kept as VK_LONG8.
        if (mine->GetValueKind() != theirs->GetValueKind() || mine->IsNull() != theirs->IsNull())
            return false;
        // Empty values have no order to compare by, but two of them hold the same nothing; blobs
        // have no order either and are equal by their bytes.
        if (mine->GetValueKind() != VK_EMPTY && !mine->EqualTo(*theirs, true))
            return false;
    }
    for (int32 n = 1; n <= GetElementNamesCount(); ++n) {
        const VBagArray* mine = fElements->GetNthValue(static_cast<size_t>(n) - 1);
        const VBagArray* theirs = other.GetElements(fElements->GetKey(static_cast<size_t>(n) - 1));
        if (theirs == nullptr || mine->GetCount() != theirs->GetCount())
            return false;
        for (int32 b = 1; b <= mine->GetCount(); ++b) {
            if (!mine->GetNth(b)->_Equals(*theirs->GetNth(b)))
                return false;
        }
    }
    return true;
}

// On entry size is the room in buffer, on return the bytes written; no closing zero is added.
// Attributes a and b with the texts x and y and three bags named item give {a=x, b=y; item[3]}.
// Child bags are counted, not dumped.
CharSet VValueBag::DebugDump(char* buffer, int32& size) const
{
    std::string text = "{";
    VString part;
    for (size_t i = 0; i < fAttributes.GetCount() && text.size() < static_cast<size_t>(size); ++i) {
        fAttributes.GetKeyString(i, part);
        text += (i == 0 ? "" : ", ") + ToUTF8(part) + "=";
        if (const VValueSingle* value = fAttributes.GetNthValue(i)) {
            value->GetString(part);
            text += ToUTF8(part);
        }
    }
    for (int32 n = 1; n <= GetElementNamesCount() && text.size() < static_cast<size_t>(size); ++n) {
        const VBagArray* array = GetNthElementName(n, &part);
        text += (n == 1 ? "; " : ", ") + ToUTF8(part) + "[" + std::to_string(array->GetCount()) + "]";
    }
    text += "}";
    size_t bytes = std::min<size_t>(text.size(), size > 0 ? static_cast<size_t>(size) : 0);
    if (bytes > 0)
        std::memcpy(buffer, text.data(), bytes);
    size = static_cast<int32>(bytes);
    return CS_UTF_8;
}

// ---------------------------------------------------------------------------------------------
// Attributes

const VValueSingle* VValueBag::GetAttribute(const StPackedDictionaryKey& name) const
{
    return fAttributes.GetValue(name);
}

const VValueSingle* VValueBag::GetNthAttribute(int32 index, VString* outName) const
{
    if (index < 1 || index > GetAttributesCount()) {
        if (outName != nullptr)
            outName->Clear();
        return nullptr;
    }
    if (outName != nullptr)
        fAttributes.GetKeyString(static_cast<size_t>(index) - 1, *outName);
    return fAttributes.GetNthValue(static_cast<size_t>(index) - 1);
}

bool VValueBag::SetString(const StPackedDictionaryKey& name, const VString& value) { return SetAttribute(name, value); }
bool VValueBag::GetString(const StPackedDictionaryKey& name, VString& out) const { return GetAttribute(name, out); }
bool VValueBag::SetLong(const StPackedDictionaryKey& name, int32 value) { return SetAttribute(name, VLong(value)); }
bool VValueBag::SetLong8(const StPackedDictionaryKey& name, int64 value) { return SetAttribute(name, VLong8(value)); }
bool VValueBag::SetBool(const StPackedDictionaryKey& name, bool value) { return SetAttribute(name, VBoolean(value)); }
bool VValueBag::SetReal(const StPackedDictionaryKey& name, double value) { return SetAttribute(name, VReal(value)); }

// out is written only when the attribute could be read, so a caller may put a default there first.
// The other typed getters do the same.
bool VValueBag::GetLong(const StPackedDictionaryKey& name, int32& out) const
{
    VLong value;
    if (!GetAttribute(name, value))
        return false;
    out = value.GetLong();
    return true;
}

bool VValueBag::GetLong8(const StPackedDictionaryKey& name, int64& out) const
{
    VLong8 value;
    if (!GetAttribute(name, value))
        return false;
    out = value.GetLong8();
    return true;
}

bool VValueBag::GetBool(const StPackedDictionaryKey& name, bool& out) const
{
    VBoolean value;
    if (!GetAttribute(name, value))
        return false;
    out = value.GetBoolean();
    return true;
}

bool VValueBag::GetReal(const StPackedDictionaryKey& name, double& out) const
{
    VReal value;
    if (!GetAttribute(name, value))
        return false;
    out = value.GetReal();
    return true;
}

// Gathers text pieces in one attribute. A value of another kind is first turned into its string
// form, so the number 12 followed by ab becomes the string 12ab.
void VValueBag::AppendToCData(const VString& text)
{
    const StPackedDictionaryKey& key = CDataAttributeName();
    VValueSingle* current = fAttributes.GetValueForWrite(key);
    if (current != nullptr && current->GetValueKind() == VK_STRING) {
        // Appending in place keeps long texts that arrive in many pieces linear.
        static_cast<VString*>(current)->AppendString(text);
        return;
    }
    VString combined;
    if (current != nullptr)
        current->GetString(combined);
    combined.AppendString(text);
    fAttributes.SetValue(key, combined);
}

// An element dictionary without names counts as no elements, but a name whose array is empty still
// makes the bag non-empty.
bool VValueBag::IsEmpty() const
{
    return fAttributes.IsEmpty() && GetElementNamesCount() == 0;
}

void VValueBag::Destroy()
{
    fAttributes.Clear();
    fElements.reset();
}

// ---------------------------------------------------------------------------------------------
// Elements

VValueBag::Elements* VValueBag::_GetOrCreateElements()
{
    if (fElements == nullptr)
        fElements.reset(new (std::nothrow) Elements());
    return fElements.get();
}

VBagArray* VValueBag::GetElements(const StPackedDictionaryKey& name) const
{
    return fElements == nullptr ? nullptr : fElements->GetValue(name);
}

void VValueBag::SetElements(const StPackedDictionaryKey& name, VBagArray* array)
{
    if (array == nullptr) {
        RemoveElements(name);
        return;
    }
    if (Elements* elements = _GetOrCreateElements())
        elements->SetValue(name, array);
}

VError VValueBag::AddElement(const StPackedDictionaryKey& name, VValueBag* bag)
{
    if (bag == nullptr)
        return VE_OK;
    if (VBagArray* array = GetElements(name))
        return array->AddTail(bag) ? VE_OK : VE_MEMORY_FULL;
    Elements* elements = _GetOrCreateElements();
    VRefPtr<VBagArray> array(new (std::nothrow) VBagArray(), true);
    // The bag goes into the array before the array goes under the name, so a failure leaves no
    // empty array behind. The local reference ends on return; the dictionary's own keeps the
    // array.
    if (elements == nullptr || !array || !array->AddTail(bag) || !elements->SetValue(name, array.Get()))
        return VE_MEMORY_FULL;
    return VE_OK;
}

// The object fills a fresh bag and names the element through kind. The bag is attached only after
// a successful save, so a failed one leaves this bag unchanged.
VError VValueBag::AddElement(const IBaggable* object)
{
    if (object == nullptr)
        return VE_OK;
    BagRef bag = NewBag();
    if (!bag)
        return VE_MEMORY_FULL;
    VString kind;
    VError error = object->SaveToBag(*bag, kind);
    if (error == VE_OK)
        error = AddElement(kind, bag.Get());
    return error;
}

// On success the name holds just this bag, or is gone if bag is null. An existing array object is
// emptied and reused, so whoever holds that array sees the new content.
VError VValueBag::ReplaceElement(const StPackedDictionaryKey& name, VValueBag* bag)
{
    if (bag == nullptr) {
        RemoveElements(name);
        return VE_OK;
    }
    VBagArray* array = GetElements(name);
    if (array == nullptr)
        return AddElement(name, bag);
    if (array->GetCount() == 1 && array->GetNth(1) == bag)
        return VE_OK;
    // The bag may be one of those released here: keep it alive until it is added back.
    VRefPtr<VValueBag> keep(bag);
    array->Destroy();
    return array->AddTail(bag) ? VE_OK : VE_MEMORY_FULL;
}

void VValueBag::RemoveElements(const StPackedDictionaryKey& name)
{
    if (fElements != nullptr)
        fElements->Clear(name);
}

int32 VValueBag::GetElementNamesCount() const
{
    return fElements == nullptr ? 0 : static_cast<int32>(fElements->GetCount());
}

VBagArray* VValueBag::GetNthElementName(int32 index, VString* outName) const
{
    if (index < 1 || index > GetElementNamesCount()) {
        if (outName != nullptr)
            outName->Clear();
        return nullptr;
    }
    if (outName != nullptr)
        fElements->GetKeyString(static_cast<size_t>(index) - 1, *outName);
    return fElements->GetNthValue(static_cast<size_t>(index) - 1);
}

VValueBag* VValueBag::GetUniqueElementAnyKind(VString& outName) const
{
    if (GetElementNamesCount() == 1) {
        VBagArray* array = GetNthElementName(1, &outName);
        if (array->GetCount() == 1)
            return array->GetNth(1);
    }
    // The name may have been filled in above for an array that does not hold exactly one bag, so
    // it is cleared to match the null result.
    outName.Clear();
    return nullptr;
}

// Finds the one bag whose attribute equals value. With ids 1, 2 and 2, the value 1 gives the first
// bag, while 2 gives null because two bags match. The result is retained, and the caller must
// release it.
VValueBag* VValueBag::RetainUniqueElementWithAttribute(const StPackedDictionaryKey& elementName,
                                                       const StPackedDictionaryKey& attributeName,
                                                       const VValueSingle& value) const
{
    const VBagArray* array = GetElements(elementName);
    if (array == nullptr)
        return nullptr;
    VValueBag* found = nullptr;
    for (int32 i = 1; i <= array->GetCount(); ++i) {
        VValueBag* bag = array->GetNth(i);
        const VValueSingle* attribute = bag->GetAttribute(attributeName);
        if (attribute != nullptr && attribute->EqualTo(value, true)) {
            if (found != nullptr)
                return nullptr;
            found = bag;
        }
    }
    if (found != nullptr)
        found->Retain();
    return found;
}

// ---------------------------------------------------------------------------------------------
// Paths

VValueBag* VValueBag::_FollowPath(const KeyPath& keys, size_t count, bool create) const
{
    // Goes down one name per key, taking the first bag where a name has several; a count of 0
    // gives this bag itself. The cast lets const lookups and creation share the loop: with create
    // false nothing is written. The result is not retained for the caller.
    auto* bag = const_cast<VValueBag*>(this);
    for (size_t i = 0; i < count && bag != nullptr; ++i) {
        const VBagArray* array = bag->GetElements(keys[i]);
        // A name with an empty array counts as a missing step, so create fills it.
        if (array != nullptr && array->GetCount() > 0) {
            bag = array->GetNth(1);
        } else if (create) {
            BagRef step = NewBag();
            if (!step || bag->ReplaceElement(keys[i], step.Get()) != VE_OK)
                return nullptr;
            // The reference in step ends with this turn of the loop; the parent's array keeps the
            // bag alive.
            bag = step.Get();
        } else {
            bag = nullptr;
        }
    }
    return bag;
}

VValueBag* VValueBag::GetUniqueElementByPath(const KeyPath& keys) const
{
    return _FollowPath(keys, keys.size(), false);
}

VValueBag* VValueBag::GetUniqueElementByPath(const VString& path) const
{
    KeyPath keys;
    GetKeysFromPath(path, keys);
    return GetUniqueElementByPath(keys);
}

VValueBag* VValueBag::GetElementByPathAndCreateIfDontExists(const KeyPath& keys)
{
    return _FollowPath(keys, keys.size(), true);
}

// The last key names the element, the keys before it lead to its parent. Missing parents are made
// only when there is a bag to store: removing a/b/c where a/b does not exist creates nothing and
// succeeds.
VError VValueBag::ReplaceElementByPath(const KeyPath& keys, VValueBag* bag)
{
    if (keys.empty())
        return VE_OK;
    VValueBag* parent = _FollowPath(keys, keys.size() - 1, bag != nullptr);
    if (parent == nullptr)
        return bag == nullptr ? VE_OK : VE_MEMORY_FULL;
    return parent->ReplaceElement(keys.back(), bag);
}

void VValueBag::GetKeysFromPath(const VString& path, KeyPath& keys)
{
    const UniChar* units = path.GetCPointer();
    const int32 length = path.GetLength();
    int32 start = 0;
    // Runs one step past the last unit so that the end of the text closes the last component. a/b
    // and a/b/ both give a and b.
    for (int32 i = 0; i <= length; ++i) {
        if (i < length && units[i] != u'/')
            continue;
        if (i == length && i == start)
            break;
        VString component;
        component.FromUniString(units + start, i - start);
        StPackedDictionaryKey key(component);
        // Keeps an empty key for an empty component, as between the slashes of a//b, but drops a
        // key that came out empty from a component with text.
        if (key.IsEmpty() == component.IsEmpty())
            keys.push_back(std::move(key));
        start = i + 1;
    }
}

// The keys are made from pointers into path, so path must stay alive and unchanged while they are
// in use. New keys are appended to those already in the list.
void VValueBag::GetKeysFromUTF8PathNoCopy(const char* path, KeyPath& keys)
{
    if (path == nullptr)
        return;
    const char* start = path;
    const char* p = path;
    for (; *p != 0; ++p) {
        // Comparing single bytes is enough, because in UTF-8 each byte of a multi-byte character
        // is 0x80 or above and cannot equal a slash.
        if (*p == '/') {
            keys.push_back(StPackedDictionaryKey::NoCopy(start, static_cast<size_t>(p - start)));
            start = p + 1;
        }
    }
    if (p > start)
        keys.push_back(StPackedDictionaryKey::NoCopy(start, static_cast<size_t>(p - start)));
}

// ---------------------------------------------------------------------------------------------
// Merging and sorting

VError VValueBag::UnionClone(const VValueBag* other)
{
    return other == nullptr ? VE_OK : _Merge(*other, false);
}

VError VValueBag::Override(const VValueBag* other)
{
    return other == nullptr ? VE_OK : _Merge(*other, true);
}

// Attributes of other replace those of the same name in both modes; override only decides about
// elements. One item on each side becomes two items without override and one merged item with it.
// An error ends the merge but does not undo the part already done.
VError VValueBag::_Merge(const VValueBag& other, bool override)
{
    if (&other == this) {
        // Merging a bag into itself reads what it writes: merge a snapshot instead.
        BagRef snapshot(Clone(), true);
        return snapshot ? _Merge(*snapshot, override) : VE_MEMORY_FULL;
    }
    for (size_t i = 0; i < other.fAttributes.GetCount(); ++i) {
        const VValueSingle* value = other.fAttributes.GetNthValue(i);
        if (value != nullptr && !SetAttribute(other.fAttributes.GetKey(i), *value))
            return VE_MEMORY_FULL;
    }
    for (int32 n = 1; n <= other.GetElementNamesCount(); ++n) {
        const StPackedDictionaryKey name = other.fElements->GetKey(static_cast<size_t>(n) - 1);
        const VBagArray* theirs = other.fElements->GetNthValue(static_cast<size_t>(n) - 1);
        VBagArray* mine = GetElements(name);
        // Merging in place needs exactly one bag on each side. Two bags against one have no clear
        // pairing, so they are appended and the name ends with three.
        if (override && mine != nullptr && mine->GetCount() == 1 && theirs->GetCount() == 1) {
            VError error = mine->GetNth(1)->_Merge(*theirs->GetNth(1), true);
            if (error != VE_OK)
                return error;
            continue;
        }
        for (int32 b = 1; b <= theirs->GetCount(); ++b) {
            // Adding clones instead of the bags themselves keeps later changes in one tree out of
            // the other.
            BagRef copy(theirs->GetNth(b)->Clone(), true);
            VError error = copy ? AddElement(name, copy.Get()) : VE_MEMORY_FULL;
            if (error != VE_OK)
                return error;
        }
    }
    return VE_OK;
}

// Sorts the element names of this bag, which the table knows as name, and then those of the bags
// below. The table ends at a record with a null fElementName. Bags under the same name keep their
// order.
void VValueBag::SortElements(const StPackedDictionaryKey& name, const StBagElementsOrdering* ordering)
{
    if (fElements == nullptr || ordering == nullptr)
        return;
    const StBagElementsOrdering* record = ordering;
    while (record->fElementName != nullptr && !(StPackedDictionaryKey(record->fElementName) == name))
        ++record;
    const size_t count = fElements->GetCount();
    if (record->fElementName != nullptr && count > 1) {
        // Rank 0 stays for names the record does not list, which puts them before the listed ones.
        // With the children b, a and the names a, x, b, the ranks are 2, 0, 1 and the new order is
        // x, b, a.
        std::vector<int> ranks(count, 0);
        for (size_t i = 0; i < count; ++i) {
            const StPackedDictionaryKey key = fElements->GetKey(i);
            for (int r = 0; r < StBagElementsOrdering::kMaxChildren && record->fChildren[r] != nullptr; ++r) {
                if (StPackedDictionaryKey(record->fChildren[r]) == key) {
                    ranks[i] = r + 1;
                    break;
                }
            }
        }
        if (!std::is_sorted(ranks.begin(), ranks.end())) {
            std::vector<size_t> order(count);
            for (size_t i = 0; i < count; ++i)
                order[i] = i;
            // order ends up holding old positions in their new sequence: 1, 2, 0 in the example
            // above. The sort must be stable so that names of equal rank, such as the unlisted
            // ones, keep their sequence.
            std::stable_sort(order.begin(), order.end(), [&ranks](size_t a, size_t b) { return ranks[a] < ranks[b]; });
            fElements->Reorder(order);
        }
    }
    // Goes down even when this bag has no record, since a child may have one. Children get the
    // whole table because their record can stand anywhere in it.
    for (size_t i = 0; i < fElements->GetCount(); ++i) {
        const StPackedDictionaryKey childName = fElements->GetKey(i);
        const VBagArray* array = fElements->GetNthValue(i);
        for (int32 b = 1; b <= array->GetCount(); ++b)
            array->GetNth(b)->SortElements(childName, ordering);
    }
}

// ---------------------------------------------------------------------------------------------
// Binary form

VError VValueBag::WriteToStream(VStream* stream, int32 /*param*/) const
{
    stream->PutLong(static_cast<int32>(kStreamTag));
    stream->PutWord(kStreamVersion);
    stream->PutWord(0);
    return WriteToStreamMinimal(stream, true);
}

// Writes the flags byte, then the attributes and the elements, leaving out an empty part. An empty
// bag is the single byte 0; a bag with both parts starts with 3.
VError VValueBag::WriteToStreamMinimal(VStream* stream, bool withHashIndex) const
{
    const bool hasElements = GetElementNamesCount() > 0;
    uint8 flags = (fAttributes.IsEmpty() ? 0 : kHasAttributes) | (hasElements ? kHasElements : 0);
    VError error = stream->PutByte(flags);
    if (error == VE_OK && !fAttributes.IsEmpty())
        error = fAttributes.WriteToStream(stream, withHashIndex);
    if (error == VE_OK && hasElements)
        error = fElements->WriteToStream(stream, withHashIndex);
    return error;
}

// The old content goes first, so a read that fails leaves an empty bag, not the previous one.
VError VValueBag::ReadFromStream(VStream* stream, int32 /*param*/)
{
    Destroy();
    VError error = stream->GetLastError();
    int32 tag = 0;
    int16 version = 0;
    int16 reserved = 0;
    if (error == VE_OK)
        error = stream->GetLong(tag);
    if (error == VE_OK && static_cast<OsType>(tag) != kStreamTag)
        return VE_BAG_BAD_SIGNATURE;
    if (error == VE_OK)
        error = stream->GetWord(version);
    if (error == VE_OK && version != kStreamVersion)
        return VE_BAG_BAD_VERSION;
    // Read only to move past it; the value is not checked.
    if (error == VE_OK)
        error = stream->GetWord(reserved);
    return error == VE_OK ? ReadFromStreamMinimal(stream) : error;
}

// depth is 0 for the outermost bag. Each step runs only while error is VE_OK, so the first error
// is the one returned.
VError VValueBag::ReadFromStreamMinimal(VStream* stream, uint32 depth)
{
    Destroy();
    VError error = stream->GetLastError();
    uint8 flags = 0;
    // Nested bags are read by recursion, so a limit keeps deep data from exhausting the stack.
    if (error == VE_OK && depth > kMaxStreamDepth)
        error = VE_BAG_BAD_SIGNATURE;
    if (error == VE_OK)
        error = stream->GetByte(flags);
    // An unknown bit, such as a flags byte of 4, announces content this reader has no way to read.
    if (error == VE_OK && (flags & ~(kHasAttributes | kHasElements)) != 0)
        error = VE_BAG_BAD_SIGNATURE;
    if (error == VE_OK && (flags & kHasAttributes) != 0)
        error = fAttributes.ReadFromStream(stream);
    if (error == VE_OK && (flags & kHasElements) != 0) {
        Elements* elements = _GetOrCreateElements();
        error = elements == nullptr ? VE_MEMORY_FULL : elements->ReadFromStream(stream, depth);
    }
    // Emptying the bag keeps callers from seeing half-read content.
    if (error != VE_OK) {
        Destroy();
        // The stream reported its own failures; contradictions in the data are reported once,
        // by the outermost bag.
        if (depth == 0 && (error == VE_BAG_BAD_SIGNATURE || error == VE_MEMORY_FULL))
            _ThrowError(error);
    }
    return error;
}

}  // namespace qarn
