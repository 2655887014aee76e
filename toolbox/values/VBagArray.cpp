/*
 * Keeps an ordered list of bags and holds one reference for each entry, so a bag inserted twice is
 * retained twice. Insertion and replacement retain, removal and Destroy release. Clone and
 * ReadFromStreamMinimal build new bags and discard partial results through the same release path
 * when a step fails.
 */
#include "toolbox/values/VBagArray.h"

#include <algorithm>
#include <exception>
#include <new>

#include "toolbox/files/VStream.h"
#include "toolbox/values/VBagStream_p.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

VBagArray::~VBagArray()
{
    Destroy();
}

bool VBagArray::AddTail(VValueBag* bag)
{
    return AddNth(bag, GetCount() + 1);
}

bool VBagArray::AddNth(VValueBag* bag, int32 index)
{
    if (bag == nullptr)
        return true;
    // With three bags, index 0 gives position 0, index 2 gives position 1 and index 9 is capped at
    // 3, the end.
    size_t position = index < 1 ? 0 : std::min<size_t>(static_cast<size_t>(index) - 1, fBags.size());
    try {
        fBags.insert(fBags.begin() + static_cast<std::ptrdiff_t>(position), bag);
    } catch (const std::exception&) {
        return false;
    }
    // Retained only after the insert succeeded, so a failed insert leaves the caller's reference
    // count as it was.
    bag->Retain();
    return true;
}

void VBagArray::SetNth(VValueBag* bag, int32 index)
{
    if (bag == nullptr || index < 1 || index > GetCount())
        return;
    // Retaining before releasing keeps the bag alive when the same one is set again. After the
    // swap, the local pointer holds the old bag.
    bag->Retain();
    std::swap(fBags[static_cast<size_t>(index) - 1], bag);
    bag->Release();
}

void VBagArray::DeleteNth(int32 index)
{
    if (index < 1 || index > GetCount())
        return;
    VValueBag* bag = fBags[static_cast<size_t>(index) - 1];
    fBags.erase(fBags.begin() + (index - 1));
    bag->Release();
}

void VBagArray::Delete(const VValueBag* bag)
{
    // Find gives 0 for an absent bag, which DeleteNth ignores.
    DeleteNth(Find(bag));
}

int32 VBagArray::Find(const VValueBag* bag) const
{
    auto found = std::find(fBags.begin(), fBags.end(), bag);
    return found == fBags.end() ? 0 : static_cast<int32>(found - fBags.begin()) + 1;
}

VValueBag* VBagArray::GetNth(int32 index) const
{
    return index < 1 || index > GetCount() ? nullptr : fBags[static_cast<size_t>(index) - 1];
}

VValueBag* VBagArray::RetainNth(int32 index) const
{
    VValueBag* bag = GetNth(index);
    if (bag == nullptr)
        return new VValueBag();
    bag->Retain();
    return bag;
}

void VBagArray::Destroy()
{
    std::vector<VValueBag*> bags;
    // The member list is emptied before the first release, so no entry is left pointing at a bag
    // already given up.
    bags.swap(fBags);
    for (VValueBag* bag : bags)
        bag->Release();
}

VBagArray* VBagArray::Clone() const
{
    auto* copy = new (std::nothrow) VBagArray();
    if (copy == nullptr)
        return nullptr;
    try {
        copy->fBags.reserve(fBags.size());
    } catch (const std::exception&) {
        copy->Release();
        return nullptr;
    }
    for (const VValueBag* bag : fBags) {
        VValueBag* bagCopy = bag->Clone();
        if (bagCopy == nullptr) {
            copy->Release();
            return nullptr;
        }
        // The clone's own reference passes to the array, hence no Retain; the earlier reserve
        // means this needs no allocation.
        copy->fBags.push_back(bagCopy);
    }
    return copy;
}

VError VBagArray::WriteToStreamMinimal(VStream* stream, bool withHashIndex) const
{
    VError error = stream->PutLong(GetCount());
    for (size_t i = 0; i < fBags.size() && error == VE_OK; ++i)
        error = fBags[i]->WriteToStreamMinimal(stream, withHashIndex);
    return error;
}

VError VBagArray::ReadFromStreamMinimal(VStream* stream, uint32 depth)
{
    Destroy();
    uint32 count = 0;
    VError error = bagstream::GetUInt32(stream, count);
    // Positions are int32, so a larger count could not be addressed.
    if (error == VE_OK && count > static_cast<uint32>(INT32_MAX))
        error = VE_BAG_BAD_SIGNATURE;
    // Every bag takes at least one byte: the count is checked by reading, never by reserving.
    for (uint32 i = 0; i < count && error == VE_OK; ++i) {
        auto* bag = new (std::nothrow) VValueBag();
        if (bag == nullptr) {
            error = VE_MEMORY_FULL;
            break;
        }
        error = bag->ReadFromStreamMinimal(stream, depth);
        if (error == VE_OK && !AddTail(bag))
            error = VE_MEMORY_FULL;
        // Drops the creation reference. After a successful AddTail the array's reference remains;
        // after an error the bag goes away.
        bag->Release();
    }
    if (error != VE_OK)
        Destroy();
    return error;
}

}  // namespace qarn
