/*
 * Keeps an object's properties in a flat list in the order they were first set, with a hash index
 * beside it from twelve properties on. Side data (index, delegate, prototype, stamps) is allocated
 * when first needed. A read by name asks the delegate, then the list; a write passes the locker
 * check, then the delegate, then reaches _SetSlot, which replaces or appends. Parsed properties
 * arrive with references already held and are taken over without new ones. Paths are split into
 * steps and walked through the same property calls.
 */
#include "toolbox/json/VJSONObject.h"

#include <algorithm>
#include <new>
#include <cstring>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/json/IJSONObject.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONClass.h"
#include "toolbox/json/VJSONCloner.h"
#include "toolbox/json/VJSONDeepEqual_p.h"
#include "toolbox/json/VStorageLocker.h"
#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VStr.h"

namespace qarn {

std::atomic<int32> VJSONObject::sCount{0};

namespace {

// Below this many properties a linear scan beats hashing.
constexpr size_t kIndexedFrom = 12;

const VStr<16> kLockerIDName("__LockerID");

bool SameName(const VJSONSlot::Text& name, const UniChar* units, int32 count)
{
    // The count is tested before memcmp because an empty name is stored with null units, which
    // memcmp must not be given even for zero bytes.
    return name.fLength == count &&
           (count == 0 || std::memcmp(name.fUnits, units, static_cast<size_t>(count) * sizeof(UniChar)) == 0);
}

VString NameString(const VJSONSlot::Text& name)
{
    return VString(VInlineString{name.fLength, name.fUnits, name.fCapacity});
}

}  // namespace

// Change stamps by property name, searched from the front. The list is made by the first
// TouchPropertyStamp, so an object whose stamps are not used pays nothing for them.
struct VJSONObject::Stamps {
    std::vector<std::pair<VString, uint32>> fEntries;

    uint32* Find(const VString& name)
    {
        for (auto& entry : fEntries) {
            if (entry.first.EqualToStringRaw(name))
                return &entry.second;
        }
        return nullptr;
    }
};

VJSONObject::VJSONObject() : VJSONContainer(false)
{
    sCount.fetch_add(1, std::memory_order_relaxed);
    CountForMonitoredTask(1);
}

// Leaves the live count alone: whoever calls _NewWithRoom does the counting, as the importer does
// a batch at a time.
VJSONObject::VJSONObject(Uncounted) : VJSONContainer(false) {}

VJSONObject* VJSONObject::_NewWithRoom(size_t count, VJSONChunkCarver* carver)
{
    VJSONChunk* chunk = nullptr;
    void* block = _AllocateWithRoom(sizeof(VJSONObject), count, sizeof(Property), carver, chunk);
    auto* object = ::new (block) VJSONObject(Uncounted{});
    object->_SetChunk(chunk);
    // The properties start right after the object in the same block, at an offset equal to its
    // size; were that size not a multiple of their alignment, the first one would be misaligned.
    static_assert(sizeof(VJSONObject) % alignof(Property) == 0);
    object->fProperties.UseRoom(reinterpret_cast<Property*>(static_cast<char*>(block) + sizeof(VJSONObject)), count);
    return object;
}

VJSONObject::~VJSONObject()
{
    // The slots were let go when the last reference went; only the names remain.
    for (const Property& property : fProperties) {
        _ReleaseName(property.fName);
        VJSONValue::ReleasePayload(property.fValue);
    }
    // The extras own the stamps outright and hold one reference each on the delegate and the
    // prototype, taken in SetDelegate and SetPrototype.
    if (fExtras != nullptr) {
        if (fExtras->fDelegate != nullptr)
            fExtras->fDelegate->Release();
        if (fExtras->fPrototype != nullptr)
            fExtras->fPrototype->Release();
        delete fExtras->fStamps;
        delete fExtras;
    }
}

VJSONObject::Extras& VJSONObject::_Extras()
{
    if (fExtras == nullptr)
        fExtras = new Extras;
    return *fExtras;
}

uint32 VJSONObject::HashName(const UniChar* units, int32 count)
{
    // The length seeds the hash, and names over 16 units mix in only their first and last eight.
    // Long names that differ only in the middle therefore collide, and lookups must still compare
    // the text. For "a" the loop gives 1 * 257 + 97 = 354, and the last step 354 + (354 << 1) =
    // 1062. Hashes handed in by callers have to match this result, or an indexed lookup misses the
    // property.
    uint32 n = static_cast<uint32>(count);
    if (n == 0)
        return 0;
    uint32 h = n;
    if (n <= 16) {
        for (uint32 i = 0; i < n; ++i)
            h = h * 257 + units[i];
    } else {
        for (uint32 i = 0; i < 8; ++i)
            h = h * 257 + units[i];
        for (uint32 i = n - 8; i < n; ++i)
            h = h * 257 + units[i];
    }
    // The shift is taken modulo 32 because shifting a 32-bit value by 32 or more is undefined.
    return h + (h << (n % 32));
}

void VJSONObject::_ReleaseName(const VJSONSlot::Text& name)
{
    VString::ReleaseBuffer(name.fUnits, name.fCapacity);
}

// Storage

int32 VJSONObject::_Find(const UniChar* units, int32 count, uint32 hash) const
{
    // Without an index the hash plays no part: the names are compared one after the other.
    if (fExtras == nullptr || fExtras->fIndex.empty()) {
        for (size_t i = 0; i < fProperties.size(); ++i) {
            if (SameName(fProperties[i].fName, units, count))
                return static_cast<int32>(i);
        }
        return -1;
    }
    const std::vector<int32>& index = fExtras->fIndex;
    size_t mask = index.size() - 1;
    // Linear probing from the hash's slot. An entry is a position plus one, so that 0 can mark a
    // free slot. The index has at least twice as many slots as there are properties, so a probe
    // for a missing name meets a free slot and the loop ends.
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        int32 entry = index[slot];
        if (entry == 0)
            return -1;
        if (SameName(fProperties[static_cast<size_t>(entry - 1)].fName, units, count))
            return entry - 1;
    }
}

int32 VJSONObject::_Find(const VString& name) const
{
    return _Find(name.GetCPointer(), name.GetLength(), HashName(name.GetCPointer(), name.GetLength()));
}

void VJSONObject::_Reindex()
{
    // An object that has shrunk below the threshold drops its index and goes back to the scan;
    // _Find takes an empty index as the sign for that.
    if (fProperties.size() < kIndexedFrom) {
        if (fExtras != nullptr)
            fExtras->fIndex.clear();
        return;
    }
    std::vector<int32>& index = _Extras().fIndex;
    // The size stays a power of two so that size - 1 works as a mask, and is at least twice the
    // property count: twelve properties need 24 slots and get 32.
    size_t size = 16;
    while (size < fProperties.size() * 2)
        size *= 2;
    index.assign(size, 0);
    for (size_t i = 0; i < fProperties.size(); ++i) {
        size_t mask = size - 1;
        const VJSONSlot::Text& name = fProperties[i].fName;
        size_t slot = HashName(name.fUnits, name.fLength) & mask;
        while (index[slot] != 0)
            slot = (slot + 1) & mask;
        index[slot] = static_cast<int32>(i + 1);
    }
}

void VJSONObject::_IndexInsert(int32 position)
{
    // The property is already in the list when this is called, so a rebuild covers it and nothing
    // is left to insert. With 32 slots, the seventeenth property (34 > 32) brings the rebuild to
    // 64.
    if (fExtras == nullptr || fExtras->fIndex.empty() || fProperties.size() * 2 > fExtras->fIndex.size()) {
        _Reindex();
        return;
    }
    std::vector<int32>& index = fExtras->fIndex;
    size_t mask = index.size() - 1;
    const VJSONSlot::Text& name = fProperties[static_cast<size_t>(position)].fName;
    size_t slot = HashName(name.fUnits, name.fLength) & mask;
    while (index[slot] != 0)
        slot = (slot + 1) & mask;
    index[slot] = position + 1;
}

VError VJSONObject::_CheckWrite(const VJSONValue* value) const
{
    // A null value stands for a removal or a clear, where only the right to write is checked. An
    // object without a locker accepts every write at this point.
    VStorageLocker* locker = GetStorageLocker();
    if (locker == nullptr)
        return VE_OK;
    if (!locker->IsUsedByCurrentTask()) {
        _ThrowError(VE_JSON_NOT_IN_USE_OBJECT);
        return VE_JSON_NOT_IN_USE_OBJECT;
    }
    if (value == nullptr)
        return VE_OK;
    JSONType type = value->GetType();
    // The storage root takes only containers, null and undefined: setting a number directly on it
    // fails with VE_JSON_NOT_STORABLE, while the same number in an object below it passes.
    if (locker->IsStorageRoot() && type != JSON_null && type != JSON_undefined && type != JSON_object &&
        type != JSON_array) {
        _ThrowError(VE_JSON_NOT_STORABLE);
        return VE_JSON_NOT_STORABLE;
    }
    // A container going into a shared object is assigned to the same locker before it is stored,
    // and an error there stops the write.
    if (type == JSON_object || type == JSON_array)
        return VStorageLocker::Assign(locker, value->GetObject(), value->GetArray());
    return VE_OK;
}

VError VJSONObject::_SetSlot(const VJSONSlot::Text& name, uint32 hash, const VJSONSlot& value, bool nameRetained,
                             const VString* source, bool tree)
{
    // The reference held by value passes to this object, on failure too. With nameRetained the
    // name's reference passes as well; otherwise the name is only borrowed, and source, when
    // given, is the string whose buffer may be shared. The tree flag picks how a child container
    // is adopted: the parse paths set it, SetOwnProperty does not.
    int32 found = _Find(name.fUnits, name.fLength, hash);
    bool container = (value.fType == JSON_object && value.fObject != nullptr) ||
                     (value.fType == JSON_array && value.fArray != nullptr);
    if (found >= 0) {
        Property& property = fProperties[static_cast<size_t>(found)];
        // The old value is let go only after the property holds the new one, so whatever that
        // release sets off finds no property pointing at a freed payload.
        VJSONSlot old = property.fValue;
        property.fValue = value;
        if (container && tree)
            _AdoptTreeChild(value);
        else if (container)
            _AdoptChild(value);
        _ReleaseSlot(old);
        // The property keeps the name it already has, so the reference handed in for the equal
        // name is surplus.
        if (nameRetained)
            _ReleaseName(name);
    } else {
        VJSONSlot::Text kept = name;
        // An empty name holds no buffer: the units of an empty string are its own inline area,
        // which must not be kept, nor released later.
        if (!nameRetained && name.fLength == 0)
            kept = {nullptr, 0, 0};
        if (!nameRetained && name.fLength > 0) {
            // A name from a string shares its buffer when it can; raw units are copied.
            kept.fUnits = source != nullptr ? source->RetainBuffer(kept.fLength, kept.fCapacity)
                                            : VString(name.fUnits, name.fLength, -1).RetainBuffer(kept.fLength, kept.fCapacity);
            // No property is added in this case, so the value's reference, already handed over,
            // has to be released here or it would leak.
            if (kept.fUnits == nullptr) {
                VJSONValue::ReleasePayload(value);
                return VE_STRING_ALLOC_FAILED;
            }
        }
        fProperties.push_back(Property{kept, value});
        if (container && tree)
            _AdoptTreeChild(value);
        else if (container)
            _AdoptChild(value);
        // The twelfth property finds no index yet, and _IndexInsert then builds one over all
        // twelve; later ones are added singly.
        if (fProperties.size() >= kIndexedFrom)
            _IndexInsert(static_cast<int32>(fProperties.size() - 1));
    }
    if (_Stamps() != nullptr) {
        VString stamped;
        stamped.FromUniString(name.fUnits, name.fLength);
        TouchPropertyStamp(stamped);
    }
    return VE_OK;
}

VError VJSONObject::_SetOwnPropertySlot(const VJSONSlot::Text& name, uint32 hash, const VJSONSlot& value)
{
    // A shared object needs the locker check of SetOwnProperty, so the slot is wrapped in a value
    // that owns its reference. That route takes its own hold on the name, which is why the one
    // passed in is released afterwards.
    if (IsShared()) {
        VJSONValue adopted = VJSONValue::AdoptSlot(value);
        VError error = SetOwnProperty(NameString(name), adopted);
        _ReleaseName(name);
        return error;
    }
    return _SetSlot(name, hash, value, true, nullptr, true);
}

VError VJSONObject::_AdoptParsedProperties(const ParsedProperty* properties, size_t count)
{
    // The short way below does no locker check, touches no stamps, looks up no earlier properties
    // and builds no index, so an object needing any of these goes through the single setter. The
    // loop carries on after an error because each remaining entry holds references that must still
    // be taken over; the first error is the one returned.
    if (IsShared() || _Stamps() != nullptr || !fProperties.empty() || count >= kIndexedFrom) {
        VError error = VE_OK;
        for (size_t i = 0; i < count; ++i) {
            const Property& property = properties[i].fProperty;
            VError setError = _SetOwnPropertySlot(property.fName, properties[i].fHash, property.fValue);
            if (error == VE_OK)
                error = setError;
        }
        return error;
    }
    // Few properties: a scan of the hashes finds a repeated name, and no index is needed.
    // Documents rarely repeat a name: without one, the properties are taken as they are.
    bool anyRepeated = false;
    // At most eleven properties get here, so this compares 55 pairs of hashes at worst. Equal
    // hashes alone prove nothing, hence the comparison of the names.
    for (size_t i = 1; i < count && !anyRepeated; ++i) {
        for (size_t k = 0; k < i; ++k) {
            const VJSONSlot::Text& name = properties[i].fProperty.fName;
            if (properties[k].fHash == properties[i].fHash &&
                SameName(properties[k].fProperty.fName, name.fUnits, name.fLength)) {
                anyRepeated = true;
                break;
            }
        }
    }
    // The references in the parsed entries move into the list unchanged: nothing is retained here,
    // and the caller must not release them.
    if (!anyRepeated) {
        fProperties.reserve(count);
        for (size_t i = 0; i < count; ++i)
            fProperties.push_back(properties[i].fProperty);
        for (size_t i = 0; i < count; ++i) {
            const VJSONSlot& value = properties[i].fProperty.fValue;
            if ((value.fType == JSON_object && value.fObject != nullptr) || (value.fType == JSON_array && value.fArray != nullptr))
                _AdoptTreeChild(value);
        }
        return VE_OK;
    }
    // With a repeated name the last value wins but stays at the first one's place: a=1, b=2, a=3
    // ends as a=3, b=2.
    fProperties.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const Property& property = properties[i].fProperty;
        Property* repeated = nullptr;
        for (Property& kept : fProperties) {
            if (SameName(kept.fName, property.fName.fUnits, property.fName.fLength)) {
                repeated = &kept;
                break;
            }
        }
        const bool container = (property.fValue.fType == JSON_object && property.fValue.fObject != nullptr) ||
                               (property.fValue.fType == JSON_array && property.fValue.fArray != nullptr);
        if (repeated == nullptr) {
            fProperties.push_back(property);
            if (container)
                _AdoptTreeChild(property.fValue);
            continue;
        }
        // The replaced value and the second copy of the name each carry a reference that no
        // property will hold any more, so both are released, the value after its successor is in
        // place.
        VJSONSlot old = repeated->fValue;
        repeated->fValue = property.fValue;
        if (container)
            _AdoptTreeChild(property.fValue);
        _ReleaseSlot(old);
        _ReleaseName(property.fName);
    }
    return VE_OK;
}

void VJSONObject::_ForEachChild(void (*visit)(VJSONContainer* child, void* context), void* context) const
{
    // Visits direct children only; going deeper is up to the visitor. Slots of a container type
    // with a null pointer are passed over.
    for (const Property& property : fProperties) {
        if (property.fValue.fType == JSON_object && property.fValue.fObject != nullptr)
            visit(property.fValue.fObject, context);
        else if (property.fValue.fType == JSON_array && property.fValue.fArray != nullptr)
            visit(property.fValue.fArray, context);
    }
}

void VJSONObject::_TakeAllSlots(std::vector<VJSONSlot>& out)
{
    // The values' references move to the caller, who has to release them, while the names are let
    // go here. The delegate, prototype and stamps stay.
    for (const Property& property : fProperties) {
        out.push_back(property.fValue);
        _ReleaseText(property.fName.fUnits, property.fName.fCapacity);
    }
    fProperties.clear();
    if (fExtras != nullptr)
        fExtras->fIndex.clear();
}

// Properties

// Reads and writes of a shared object happen inside its locker's Use.
VJSONValue VJSONObject::GetOwnProperty(const VString& name) const
{
    if (IJSONObject* delegate = GetDelegate(); delegate != nullptr) {
        VJSONValue value;
        bool exists = false;
        // When the delegate answers, its word is final: if it says the property does not exist,
        // the result is undefined and the list is not consulted. Only a delegate that declines
        // lets the read go on.
        if (delegate->IJSON_GetProperty(*this, name, value, exists))
            return exists ? value : VJSONValue();
    }
    StSharedAccess access(*this);
    // The locker's ID is computed on reading and not taken from the list; SetOwnProperty drops
    // writes to the same name.
    if (IsShared() && name.EqualToStringRaw(kLockerIDName))
        return VJSONValue(static_cast<double>(GetStorageLocker()->GetID()));
    int32 found = _Find(name);
    if (found < 0)
        return VJSONValue();
    const VJSONSlot& slot = fProperties[static_cast<size_t>(found)].fValue;
    // AdoptSlot takes over a reference, so one is added first. Without it the returned value would
    // in the end release the reference that belongs to the property.
    VJSONValue::RetainPayload(slot);
    VJSONSlot copy = slot;
    copy.fStamp = VJSONValue::NewStamp();
    return VJSONValue::AdoptSlot(copy);
}

VJSONValue VJSONObject::GetProperty(const VString& name) const
{
    VJSONValue value = GetOwnProperty(name);
    // A stored null is returned as it is; only undefined, whether stored or for want of a
    // property, leads to the class's methods.
    if (value.IsUndefined()) {
        if (VJSONClass* jsonClass = GetClass(); jsonClass != nullptr)
            return jsonClass->FindMethod(name);
    }
    return value;
}

bool VJSONObject::HasOwnProperty(const VString& name) const
{
    if (IJSONObject* delegate = GetDelegate(); delegate != nullptr) {
        VJSONValue value;
        bool exists = false;
        if (delegate->IJSON_GetProperty(*this, name, value, exists))
            return exists;
    }
    StSharedAccess access(*this);
    return _Find(name) >= 0;
}

bool VJSONObject::HasProperty(const VString& name) const
{
    // Existence is asked for, not a value, so a property holding undefined counts here although
    // GetProperty goes on to the class for it.
    if (HasOwnProperty(name))
        return true;
    VJSONClass* jsonClass = GetClass();
    return jsonClass != nullptr && !jsonClass->FindMethod(name).IsUndefined();
}

VError VJSONObject::SetProperty(const VString& name, const VJSONValue& value)
{
    return SetOwnProperty(name, value);
}

VError VJSONObject::SetOwnProperty(const VString& name, const VJSONValue& value)
{
    // Accepted and ignored ahead of the locker check, so copying all properties from one shared
    // object to another does not fail on this name.
    if (IsShared() && name.EqualToStringRaw(kLockerIDName))
        return VE_OK;
    // The check comes before the delegate so that a task not using the locker cannot write through
    // a delegate either.
    if (VError error = _CheckWrite(&value); error != VE_OK)
        return error;
    if (IJSONObject* delegate = GetDelegate(); delegate != nullptr) {
        VError error = VE_OK;
        if (delegate->IJSON_SetProperty(*this, name, value, error))
            return error;
    }
    StSharedAccess access(*this);
    VJSONSlot slot = value.GetSlot();
    // _SetSlot takes over one reference, while the caller's value keeps its own, so a second one
    // is needed.
    VJSONValue::RetainPayload(slot);
    slot.fStamp = VJSONValue::NewStamp();
    // A borrowed view of the name, which is why false is passed for nameRetained: _SetSlot must
    // take its own hold on the buffer through the string and not release this one.
    VJSONSlot::Text text{const_cast<UniChar*>(name.GetCPointer()), name.GetLength(), name.GetLength()};
    return _SetSlot(text, HashName(text.fUnits, text.fLength), slot, false, &name, false);
}

VError VJSONObject::RemoveProperty(const VString& name)
{
    return RemoveOwnProperty(name);
}

VError VJSONObject::RemoveOwnProperty(const VString& name)
{
    if (VError error = _CheckWrite(nullptr); error != VE_OK)
        return error;
    if (IJSONObject* delegate = GetDelegate(); delegate != nullptr && delegate->IJSON_RemoveProperty(*this, name))
        return VE_OK;
    StSharedAccess access(*this);
    int32 found = _Find(name);
    // Removing a property that is not there succeeds.
    if (found < 0)
        return VE_OK;
    // This copy carries the property's references out of the list, and they are released at the
    // end, once the list and the index no longer mention it.
    Property removed = fProperties[static_cast<size_t>(found)];
    fProperties.erase(fProperties.begin() + found, fProperties.begin() + found + 1);
    // Erasing moves each later property down by one, so the positions in the index are stale and
    // it is rebuilt, or dropped when eleven properties are left.
    if (fExtras != nullptr && !fExtras->fIndex.empty())
        _Reindex();
    _ReleaseName(removed.fName);
    _ReleaseSlot(removed.fValue);
    return VE_OK;
}

void VJSONObject::ClearProperty(const VString& name)
{
    VJSONValue value = GetOwnProperty(name);
    // A property holding undefined reads the same as a missing one, so existence is asked
    // separately: the first is cleared, the second is not created.
    if (value.IsUndefined() && !HasOwnProperty(name))
        return;
    value.Clear();
    SetOwnProperty(name, value);
}

void VJSONObject::Clear()
{
    if (_CheckWrite(nullptr) != VE_OK)
        return;
    if (IJSONObject* delegate = GetDelegate(); delegate != nullptr && delegate->IJSON_Clear(*this))
        return;
    StSharedAccess access(*this);
    std::vector<VJSONSlot> slots;
    // The room is made before the graph lock is taken, so that collecting the values does not
    // allocate while other tasks wait for it.
    slots.reserve(fProperties.size());
    {
        // The names go back through the graph's batch of deferred releases, which another task
        // freeing a document may be filling at the same time.
        StGraphLocker lock;
        _TakeAllSlots(slots);
    }
    // The values go only after the block above has given up the graph lock, and the object is
    // already empty by then.
    _ReleaseSlots(slots.data(), slots.size());
}

bool VJSONObject::IsEmpty() const
{
    bool empty = true;
    if (IJSONObject* delegate = GetDelegate(); delegate != nullptr && delegate->IJSON_IsEmpty(*this, empty))
        return empty;
    StSharedAccess access(*this);
    return fProperties.empty();
}

VJSONValue VJSONObject::GetPropertyByIndex(int32 index, bool* outExists) const
{
    if (IJSONObject* delegate = GetDelegate(); delegate != nullptr) {
        VJSONValue value;
        // A delegate that answers settles both the value and its existence; one that declines
        // leaves the index to count in the object's own list, from 0.
        if (delegate->IJSON_GetPropertyByIndex(*this, index, value)) {
            if (outExists != nullptr)
                *outExists = true;
            return value;
        }
    }
    StSharedAccess access(*this);
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // number.
    bool exists = index >= 0 && static_cast<size_t>(index) < fProperties.size();
    if (outExists != nullptr)
        *outExists = exists;
    if (!exists)
        return VJSONValue();
    const VJSONSlot& slot = fProperties[static_cast<size_t>(index)].fValue;
    VJSONValue::RetainPayload(slot);
    VJSONSlot copy = slot;
    copy.fStamp = VJSONValue::NewStamp();
    return VJSONValue::AdoptSlot(copy);
}

bool VJSONObject::GetPropertyNameByIndex(int32 index, VString& outName) const
{
    // Looks at the object's own list without asking the delegate. Outside the range outName is
    // left as it was.
    StSharedAccess access(*this);
    if (index < 0 || static_cast<size_t>(index) >= fProperties.size())
        return false;
    outName.FromString(NameString(fProperties[static_cast<size_t>(index)].fName));
    return true;
}

// Paths

VError VJSONObject::ExtractPath(const VString& path, std::vector<VJSONPathStep>& outSteps)
{
    // Turns "a.b[2]" into the steps a, b and index 2: dots separate the pieces, and each piece is
    // split at its brackets into a name followed by indexes. On an error outSteps may hold the
    // steps read so far, so callers must look at the result first.
    outSteps.clear();
    std::vector<VString> pieces;
    path.GetSubStrings(u'.', pieces, true, false);
    // An empty path becomes one empty piece, so it fails with the empty-name error below instead
    // of giving no steps.
    if (pieces.empty())
        pieces.emplace_back();
    for (const VString& piece : pieces) {
        std::vector<VString> parts;
        piece.GetSubStrings(u'[', parts, true, false);
        // A piece has to begin with a name, so "[3]" is refused. Hence the first step of a path is
        // a name, which SetPropertyWithPath relies on.
        if (parts.empty() || parts.front().IsEmpty()) {
            _ThrowError(VE_JSON_EMPTY_NAME);
            return VE_JSON_EMPTY_NAME;
        }
        VJSONPathStep name;
        name.fName = parts.front();
        outSteps.push_back(name);
        for (size_t i = 1; i < parts.size(); ++i) {
            const VString& part = parts[i];
            int32 length = part.GetLength();
            // The part still has its closing bracket, and characters count from 1: "12]" has
            // length 3, its bracket at 3 and digits at 1 and 2. At least one digit is required and
            // at most nine are allowed, so the largest index, 999999999, fits an int32.
            bool valid = length >= 2 && part.GetUniChar(length) == u']' && length - 1 <= 9;
            int32 index = 0;
            for (int32 k = 1; valid && k < length; ++k) {
                UniChar c = part.GetUniChar(k);
                valid = c >= u'0' && c <= u'9';
                index = index * 10 + (c - u'0');
            }
            if (!valid) {
                _ThrowError(VE_JSON_INVALID_INDEX);
                return VE_JSON_INVALID_INDEX;
            }
            VJSONPathStep step;
            step.fIndex = index;
            outSteps.push_back(step);
        }
    }
    return VE_OK;
}

VJSONValue VJSONObject::GetPropertyWithPath(const VString& path) const
{
    std::vector<VJSONPathStep> steps;
    if (ExtractPath(path, steps) != VE_OK)
        return VJSONValue();
    VJSONValue current(const_cast<VJSONObject*>(this));
    // Each step replaces current with what it leads to. A missing property, an index past the end
    // or a step into a value that is no container makes the result undefined, without an error.
    for (const VJSONPathStep& step : steps) {
        if (step.IsIndex()) {
            VJSONArray* array = current.GetArray();
            if (array == nullptr || static_cast<size_t>(step.fIndex) >= array->GetCount())
                return VJSONValue();
            current = array->GetAt(static_cast<size_t>(step.fIndex));
        } else if (VJSONObject* object = current.GetObject()) {
            current = object->GetProperty(step.fName);
        } else if (VJSONArray* array = current.GetArray(); array != nullptr && step.fName.EqualToUSASCIICString("length")) {
            // Arrays answer the name length with their count, so "items.length" on three items
            // gives 3; other names on an array give undefined.
            current.SetNumber(static_cast<double>(array->GetCount()));
        } else {
            return VJSONValue();
        }
    }
    return current;
}

namespace {

// The container a step leads to, made (replacing whatever else was there) when missing.
VJSONValue MakeContainerFor(const VJSONPathStep& next)
{
    return VJSONValue(next.IsIndex() ? JSON_array : JSON_object);
}

bool Fits(const VJSONValue& value, const VJSONPathStep& next)
{
    // An array does not serve for a name step, nor an object for an index step: the writer
    // replaces a container of the wrong kind.
    return next.IsIndex() ? value.IsArray() : value.IsObject();
}

}  // namespace

VError VJSONObject::SetPropertyWithPath(const VString& path, const VJSONValue& value)
{
    std::vector<VJSONPathStep> steps;
    if (VError error = ExtractPath(path, steps); error != VE_OK)
        return error;
    VJSONValue current(this);
    // Setting "a.b[2]" on an empty object makes an object for a, then an array for b, grows it to
    // three items and sets the last. Containers are attached as the walk goes down, so those
    // already made stay when a later step fails.
    for (size_t i = 0; i < steps.size(); ++i) {
        const VJSONPathStep& step = steps[i];
        bool last = i + 1 == steps.size();
        VJSONValue next;
        if (step.IsIndex()) {
            // Not null here: the first step is a name, and before each index step the value was
            // checked or made to be an array.
            VJSONArray* array = current.GetArray();
            size_t index = static_cast<size_t>(step.fIndex);
            if (array->GetCount() <= index && !array->Resize(index + 1)) {
                _ThrowError(VE_MEMORY_FULL);
                return VE_MEMORY_FULL;
            }
            if (last)
                return array->SetAt(index, value);
            next = array->GetAt(index);
            if (!Fits(next, steps[i + 1])) {
                next = MakeContainerFor(steps[i + 1]);
                if (VError error = array->SetAt(index, next); error != VE_OK)
                    return error;
            }
        } else {
            VJSONObject* object = current.GetObject();
            if (last)
                return object->SetProperty(step.fName, value);
            // Asks for own properties only, so that a method of the class is not mistaken for a
            // container stored in this object.
            next = object->GetOwnProperty(step.fName);
            if (!Fits(next, steps[i + 1])) {
                next = MakeContainerFor(steps[i + 1]);
                if (VError error = object->SetProperty(step.fName, next); error != VE_OK)
                    return error;
            }
        }
        current = next;
    }
    return VE_OK;
}

VError VJSONObject::SetProperties(const std::vector<std::pair<VString, VJSONValue>>& pairs)
{
    // Stops at the first failure; the pairs before it stay set.
    for (const auto& pair : pairs) {
        if (VError error = SetProperty(pair.first, pair.second); error != VE_OK)
            return error;
    }
    return VE_OK;
}

VError VJSONObject::SetPropertiesWithPaths(const std::vector<std::pair<VString, VJSONValue>>& pairs)
{
    for (const auto& pair : pairs) {
        if (VError error = SetPropertyWithPath(pair.first, pair.second); error != VE_OK)
            return error;
    }
    return VE_OK;
}

void VJSONObject::MergeWith(const VJSONObject& other, bool overwrite)
{
    for (VJSONPropertyConstIterator it(&other); it.IsValid(); ++it) {
        // Without overwrite the test is existence, so a property here that holds undefined is kept
        // as well.
        if (overwrite || !HasOwnProperty(it.GetName()))
            SetOwnProperty(it.GetName(), it.GetValue());
    }
}

VError VJSONObject::Clone(VJSONValue& outClone, VJSONCloner& cloner) const
{
    return cloner.CloneObject(this, outClone);
}

void VJSONObject::GetClassName(VString& out) const
{
    // The delegate's name comes first, an empty one counting as none, then the class found through
    // the prototype, then the general name.
    if (IJSONObject* delegate = GetDelegate();
        delegate != nullptr && delegate->IJSON_GetClassName(out) && !out.IsEmpty())
        return;
    if (VJSONClass* jsonClass = GetClass(); jsonClass != nullptr) {
        out = jsonClass->GetName();
        return;
    }
    out.FromCString(IsShared() ? "Shared Object" : "Object");
}

void VJSONObject::GetDescription(VString& out, bool pretty) const
{
    if (IJSONObject* delegate = GetDelegate();
        delegate != nullptr && delegate->IJSON_GetDescription(*this, out, pretty))
        return;
    VString name;
    GetClassName(name);
    out.FromCString("[object ");
    out.AppendString(name);
    out.AppendUniChar(u']');
}

bool VJSONObject::IsInstanceOf(const VString& className) const
{
    // Compares with the single name GetClassName gives, so no parent class is considered; a plain
    // object answers to "Object" and a shared one to "Shared Object".
    VString name;
    GetClassName(name);
    return name.EqualToStringRaw(className);
}

uint32 VJSONObject::GetPropertyStamp(const VString& name) const
{
    uint32 stamp = 0;
    if (IJSONObject* delegate = GetDelegate();
        delegate != nullptr && delegate->IJSON_GetPropertyStamp(*this, name, stamp))
        return stamp;
    StSharedAccess access(*this);
    // The answer 0 means that no stamp was recorded for the name.
    if (_Stamps() == nullptr)
        return 0;
    uint32* found = _Stamps()->Find(name);
    return found == nullptr ? 0 : *found;
}

void VJSONObject::TouchPropertyStamp(const VString& name)
{
    if (IJSONObject* delegate = GetDelegate(); delegate != nullptr && delegate->IJSON_TouchPropertyStamp(*this, name))
        return;
    // _SetSlot calls this while SetOwnProperty still has its own shared access open, so on a
    // shared object the two accesses nest.
    StSharedAccess access(*this);
    if (_Stamps() == nullptr)
        _Extras().fStamps = new Stamps;
    uint32 stamp = VJSONValue::NewStamp();
    if (uint32* found = _Stamps()->Find(name))
        *found = stamp;
    else
        _Stamps()->fEntries.emplace_back(name, stamp);
}

uint32 VJSONObject::GetPropertyStampWithPath(const VString& path) const
{
    std::vector<VJSONPathStep> steps;
    // Stamps belong to named properties, so a path that ends in an index has none.
    if (ExtractPath(path, steps) != VE_OK || steps.empty() || steps.back().IsIndex())
        return 0;
    // The last step is a name and names hold no dots, so the last dot parts it from its parent:
    // "a.b.c" is split into "a.b" and c. A result of 0 means there is no dot, and the property is
    // on this object.
    int32 dot = path.FindUniChar(u'.', path.GetLength(), true);
    if (dot == 0)
        return GetPropertyStamp(steps.back().fName);
    VJSONValue parent = GetPropertyWithPath(path.Before(dot));
    VJSONObject* object = parent.GetObject();
    return object == nullptr ? 0 : object->GetPropertyStamp(steps.back().fName);
}

void VJSONObject::TouchPropertyStampWithPath(const VString& path)
{
    std::vector<VJSONPathStep> steps;
    if (ExtractPath(path, steps) != VE_OK || steps.empty() || steps.back().IsIndex())
        return;
    int32 dot = path.FindUniChar(u'.', path.GetLength(), true);
    if (dot == 0) {
        TouchPropertyStamp(steps.back().fName);
        return;
    }
    // Unlike SetPropertyWithPath, this makes no missing parents: when the path does not lead to an
    // object, nothing is stamped.
    VJSONValue parent = GetPropertyWithPath(path.Before(dot));
    if (VJSONObject* object = parent.GetObject())
        object->TouchPropertyStamp(steps.back().fName);
}

void VJSONObject::SetDelegate(IJSONObject* delegate)
{
    // Without extras there is no delegate to remove, so they are not allocated just to store a
    // null.
    if (delegate == nullptr && fExtras == nullptr)
        return;
    Extras& extras = _Extras();
    // The new delegate is retained before the old one is released, so setting the same one again
    // cannot free it in between.
    if (delegate != nullptr)
        delegate->Retain();
    if (extras.fDelegate != nullptr)
        extras.fDelegate->Release();
    extras.fDelegate = delegate;
}

VJSONClass* VJSONObject::GetClass() const
{
    // The class is found by way of the prototype: it is the delegate of the prototype object, not
    // of this one.
    VJSONObject* prototype = GetPrototype();
    return prototype != nullptr ? prototype->GetClassOfClassObject() : nullptr;
}

VJSONClass* VJSONObject::GetClassOfClassObject() const
{
    // Gives null both without a delegate and with one that is not a class.
    return dynamic_cast<VJSONClass*>(GetDelegate());
}

void VJSONObject::SetPrototype(VJSONObject* prototype)
{
    if (prototype == nullptr && fExtras == nullptr)
        return;
    Extras& extras = _Extras();
    // Retained before the old one goes, for the same reason as in SetDelegate.
    if (prototype != nullptr)
        prototype->Retain();
    if (extras.fPrototype != nullptr)
        extras.fPrototype->Release();
    extras.fPrototype = prototype;
}

VError VJSONObject::SetStorageLocker(VStorageLocker* locker)
{
    return VStorageLocker::Assign(locker, this, nullptr);
}

bool VJSONObject::DeepEqualTo(const VJSONObject& other, const VCompareOptions& options) const
{
    JSONDeepEqual comparison(options);
    return comparison.Objects(*this, other);
}

// Iterators

VJSONPropertyConstIterator::VJSONPropertyConstIterator(const VJSONObject* object) : fObject(object)
{
    if (object == nullptr)
        return;
    // The delegate's names come first in the walk and the object's own properties follow. Both the
    // names and the own count are fixed here.
    if (IJSONObject* delegate = object->GetDelegate())
        delegate->IJSON_GetPropertyNames(*object, fDelegateNames);
    VJSONContainer::StSharedAccess access(*object);
    fOwnCount = object->_GetProperties().size();
}

const VString& VJSONPropertyConstIterator::GetName() const
{
    if (fPosition < fDelegateNames.size())
        return fDelegateNames[fPosition];
    // With two delegate names, position 3 is own property 1.
    size_t own = fPosition - fDelegateNames.size();
    VJSONContainer::StSharedAccess access(*fObject);
    const auto& properties = fObject->_GetProperties();
    // The object may have lost properties since the walk began, in which case the name is empty.
    // For own properties the reference returned is to fName, which the next call rewrites, so a
    // caller that needs the name longer must copy it.
    if (own < properties.size())
        fName.FromString(VInlineString{properties[own].fName.fLength, properties[own].fName.fUnits,
                                       properties[own].fName.fCapacity});
    else
        fName.Clear();
    return fName;
}

VJSONValue VJSONPropertyConstIterator::GetValue() const
{
    // Read by name, so that the delegate that listed the property also gets to supply its value.
    if (fPosition < fDelegateNames.size())
        return fObject->GetProperty(fDelegateNames[fPosition]);
    return fObject->GetPropertyByIndex(static_cast<int32>(fPosition - fDelegateNames.size()));
}

VError VJSONPropertyIterator::SetValue(const VJSONValue& value)
{
    // Goes through the ordinary setter with its locker check and delegate. Replacing the value of
    // a listed property keeps its place, so the walk can go on.
    return const_cast<VJSONObject*>(fObject)->SetOwnProperty(GetName(), value);
}

}  // namespace qarn
