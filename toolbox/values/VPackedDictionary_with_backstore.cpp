#include "toolbox/values/VPackedDictionary_with_backstore.h"

#include <cstring>
#include <exception>

#include "toolbox/files/VStream.h"
#include "toolbox/values/VBagStream_p.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/values/VValueInfo.h"
#include "toolbox/values/VValueSingle.h"

namespace qarn {

namespace {

// Words taken by a value of this many flat bytes after its kind word.
size_t WordsFor(int64 dataBytes)
{
    // One kind word plus the data rounded up to whole words: 1 or 2 bytes take 2 words, 4 bytes
    // take 3 and 8 bytes take 5.
    return static_cast<size_t>((dataBytes + 3) / 2);
}

// Copies source into out, converting by out's class.
void CopyInto(const VValueSingle& source, VValueSingle& out)
{
    // The direct copy needs no conversion; FromValue is for a source of another kind.
    if (source.GetValueKind() == out.GetValueKind())
        out.FromValueSameKind(&source);
    else
        out.FromValue(source);
}

}  // namespace

using Attributes = VPackedDictionary_with_backstore<VPackedValue_VValueSingle>;

Attributes::~VPackedDictionary_with_backstore()
{
    // Slots are plain structs that do not delete their value objects, so this has to be done here.
    Clear();
}

int64 Attributes::_DataBytes(ValueKind kind, const void* data, size_t availableBytes, bool swapped)
{
    const int64 fixed = _FixedDataBytes(kind);
    if (fixed >= 0)
        return fixed;
    switch (kind) {
        case VK_STRING:
        case VK_BLOB: {
            // A count of units (two bytes for texts, one for blobs) in the stream's byte order.
            int32 length = 0;
            if (availableBytes < sizeof(length))
                return -1;
            std::memcpy(&length, data, sizeof(length));
            if (swapped)
                length = bagstream::Swapped(length);
            const int64 unitBytes = kind == VK_STRING ? 2 : 1;
            return length < 0 ? -1 : 4 + unitBytes * static_cast<int64>(length);
        }
        default: {
            // The bound keeps a kind whose size is written in its data from reading past the store.
            const VValueInfo* info = VValue::ValueInfoFromValueKind(kind);
            return info == nullptr ? 0 : info->GetSizeOfValueDataPtrWithin(data, availableBytes);
        }
    }
}

VValueSingle* Attributes::_BackstoreOf(size_t i) const
{
    const auto& slot = fSlots[i];
    // An existing object wins over the words, which may be older.
    if (slot.fBackstore != nullptr)
        return slot.fBackstore;
    const uint16* stored = fValues.data() + slot.fValueOffset;
    const VValueInfo* info = VValue::ValueInfoFromValueKind(stored[0]);
    if (info == nullptr)
        return nullptr;
    VValue* value = nullptr;
    try {
        value = info->LoadFromPtr(stored + 1);
    } catch (const std::exception&) {
        return nullptr;
    }
    VValueSingle* single = value == nullptr ? nullptr : value->IsVValueSingle();
    if (single == nullptr) {
        // The loaded value is not a single value and nobody else owns it, so it is freed before
        // giving up.
        delete value;
        return nullptr;
    }
    // The object is kept for later calls. It still equals the words, so fNeedsPacking is not set.
    slot.fBackstore = single;
    return single;
}

bool Attributes::Append(const StPackedDictionaryKey& key, const VValueSingle& value)
{
    const int32 space = value.GetSpace();
    const size_t offset = fValues.size();
    const size_t words = WordsFor(space < 0 ? 0 : space);
    // Value offsets are held in 32 bits.
    if (offset + words > UINT32_MAX)
        return false;
    try {
        // The words are reserved before the key is added, so running out of memory here leaves the
        // dictionary as it was.
        fValues.resize(offset + words);
    } catch (const std::exception&) {
        return false;
    }
    _VPackedDictionary_with_backstore_slot slot;
    slot.fValueOffset = static_cast<uint32>(offset);
    if (_AppendKeyAndSlot(key, slot) == GetCount()) {
        fValues.resize(offset);
        return false;
    }
    _WriteInPlace(offset, value);
    return true;
}

bool Attributes::SetExistingValue(const StPackedDictionaryKey& key, const VValueSingle& value)
{
    const size_t i = _Find(key);
    return i != GetCount() && _SetSlot(i, value);
}

bool Attributes::_SetSlot(size_t i, const VValueSingle& value)
{
    auto& slot = fSlots[i];
    if (slot.fBackstore == nullptr) {
        const size_t offset = slot.fValueOffset;
        const size_t available = (_ValueEnd(i) - offset - 1) * 2;
        if (_DataBytes(fValues[offset], fValues.data() + offset + 1, available) == value.GetSpace()) {
            _WriteInPlace(offset, value);
            return true;
        }
    }
    if (slot.fBackstore != nullptr && slot.fBackstore->GetValueKind() == value.GetValueKind()) {
        slot.fBackstore->FromValueSameKind(&value);
    } else {
        VValueSingle* copy = nullptr;
        try {
            copy = value.Clone();
        } catch (const std::exception&) {
            copy = nullptr;
        }
        // Without a copy the old value stays: the key still exists, the write is lost.
        if (copy == nullptr)
            return true;
        delete slot.fBackstore;
        slot.fBackstore = copy;
    }
    fNeedsPacking = true;
    return true;
}

void Attributes::_GetSlot(size_t i, VValueSingle& out) const
{
    const auto& slot = fSlots[i];
    if (slot.fBackstore != nullptr) {
        CopyInto(*slot.fBackstore, out);
        return;
    }
    const uint16* stored = fValues.data() + slot.fValueOffset;
    if (stored[0] == out.GetValueKind()) {
        out.LoadFromPtr(stored + 1);
        return;
    }
    if (const VValueSingle* value = _BackstoreOf(i))
        CopyInto(*value, out);
}

const VValueSingle* Attributes::GetValue(const StPackedDictionaryKey& key) const
{
    const size_t i = _Find(key);
    // The dictionary keeps ownership. The pointer ends with the removal of the key or the
    // replacement of its object.
    return i == GetCount() ? nullptr : _BackstoreOf(i);
}

VValueSingle* Attributes::GetValueForWrite(const StPackedDictionaryKey& key)
{
    const size_t i = _Find(key);
    VValueSingle* value = i == GetCount() ? nullptr : _BackstoreOf(i);
    // The flag is set in advance because a change through the pointer goes unnoticed. After a
    // _Pack, ask for the pointer again before changing the value, so that the flag is set anew.
    if (value != nullptr)
        fNeedsPacking = true;
    return value;
}

void Attributes::Clear(const StPackedDictionaryKey& key)
{
    const size_t i = _Find(key);
    if (i == GetCount())
        return;
    delete fSlots[i].fBackstore;
    fSlots[i].fBackstore = nullptr;
    const size_t begin = fSlots[i].fValueOffset;
    // The end is read from the next slot, so it must be taken before offsets move or the slot
    // goes. With offsets 0, 2 and 5, removing slot 1 erases 3 words and moves the last value to 2.
    const size_t end = _ValueEnd(i);
    fValues.erase(fValues.begin() + static_cast<std::ptrdiff_t>(begin), fValues.begin() + static_cast<std::ptrdiff_t>(end));
    for (size_t j = i + 1; j < fSlots.size(); ++j)
        fSlots[j].fValueOffset -= static_cast<uint32>(end - begin);
    _RemoveKeyAndSlot(i);
}

void Attributes::Clear()
{
    // The objects go first, since _ClearKeys drops the slots that hold the only pointers to them.
    for (auto& slot : fSlots)
        delete slot.fBackstore;
    _ClearKeys();
    std::vector<uint16>().swap(fValues);
    fNeedsPacking = false;
}

bool Attributes::_Pack() const
{
    if (!fNeedsPacking)
        return true;
    bool fits = true;
    for (size_t i = 0; i < fSlots.size() && fits; ++i) {
        const VValueSingle* value = fSlots[i].fBackstore;
        if (value == nullptr)
            continue;
        // Word counts decide here, not byte counts. A value grown from 4 to 8 bytes needs 5 words
        // instead of 3, which forces the rebuild below.
        if (WordsFor(value->GetSpace()) == _ValueEnd(i) - fSlots[i].fValueOffset)
            _WriteInPlace(fSlots[i].fValueOffset, *value);
        else
            fits = false;
    }
    if (!fits) {
        // The new store and offsets are built aside: _ValueEnd still needs the old offsets during
        // the loop, and a failure leaves the old store in use. Values already written in place are
        // simply written again.
        std::vector<uint16> packed;
        std::vector<uint32> offsets;
        try {
            offsets.reserve(fSlots.size());
            for (size_t i = 0; i < fSlots.size(); ++i) {
                offsets.push_back(static_cast<uint32>(packed.size()));
                if (const VValueSingle* value = fSlots[i].fBackstore) {
                    packed.resize(packed.size() + WordsFor(value->GetSpace()));
                    packed[offsets[i]] = value->GetValueKind();
                    value->WriteToPtr(packed.data() + offsets[i] + 1);
                } else {
                    // Without an object the words are current and are copied as they are.
                    packed.insert(packed.end(), fValues.begin() + fSlots[i].fValueOffset, fValues.begin() + static_cast<std::ptrdiff_t>(_ValueEnd(i)));
                }
            }
        } catch (const std::exception&) {
            return false;
        }
        fValues.swap(packed);
        for (size_t i = 0; i < fSlots.size(); ++i)
            fSlots[i].fValueOffset = offsets[i];
    }
    // The objects stay in their slots and now agree with the words.
    fNeedsPacking = false;
    return true;
}

VError Attributes::CopyFrom(const Attributes& other)
{
    // Since this dictionary is emptied first, other must not be the same one.
    Clear();
    // Packing is allowed on a const source because its store and offsets are mutable; its visible
    // values do not change.
    if (!other._Pack())
        return VE_MEMORY_FULL;
    try {
        _CopyKeysFrom(other);
        fValues = other.fValues;
    } catch (const std::exception&) {
        Clear();
        return VE_MEMORY_FULL;
    }
    // Only offsets are taken over, so the two dictionaries never share a value object.
    for (size_t i = 0; i < fSlots.size(); ++i)
        fSlots[i].fValueOffset = other.fSlots[i].fValueOffset;
    return VE_OK;
}

VError Attributes::_SwapValues(std::vector<uint16>& values, bool fromNative) const
{
    for (size_t i = 0; i < fSlots.size(); ++i) {
        uint16& kindWord = values[fSlots[i].fValueOffset];
        // The kind is needed in native order to look up its info, and must be read before the next
        // line swaps the word.
        ValueKind kind = fromNative ? kindWord : bagstream::Swapped(kindWord);
        kindWord = bagstream::Swapped(kindWord);
        if (const VValueInfo* info = VValue::ValueInfoFromValueKind(kind))
            info->ByteSwapPtr(values.data() + fSlots[i].fValueOffset + 1, fromNative);
    }
    return VE_OK;
}

VError Attributes::WriteToStream(VStream* stream, bool withIndex) const
{
    if (!_Pack())
        return VE_MEMORY_FULL;
    _WriteKeysToStream(stream, withIndex);
    stream->PutLong(static_cast<int32>(fValues.size()));
    if (fValues.empty())
        return stream->GetLastError();
    if (!stream->NeedSwap())
        return stream->PutData(fValues.data(), fValues.size() * sizeof(uint16));
    // A copy is swapped, because the dictionary goes on reading its own words in native order.
    std::vector<uint16> swapped;
    try {
        swapped = fValues;
    } catch (const std::exception&) {
        return VE_MEMORY_FULL;
    }
    _SwapValues(swapped, true);
    return stream->PutData(swapped.data(), swapped.size() * sizeof(uint16));
}

VError Attributes::ReadFromStream(VStream* stream)
{
    Clear();
    VError error = _ReadKeysFromStream(stream);
    uint32 words = 0;
    if (error == VE_OK)
        error = bagstream::GetUInt32(stream, words);
    if (error == VE_OK)
        error = bagstream::ReadArray(stream, fValues, words);
    if (error != VE_OK) {
        Clear();
        return error;
    }
    // Offsets are not stored: walk the values with the kind sizes, checking that each one lies
    // inside the store and that together they fill it exactly.
    const bool swapped = stream->NeedSwap();
    size_t offset = 0;
    for (auto& slot : fSlots) {
        if (offset >= fValues.size()) {
            error = VE_BAG_BAD_SIGNATURE;
            break;
        }
        ValueKind kind = swapped ? bagstream::Swapped(fValues[offset]) : fValues[offset];
        // In a store of 3 words, a VK_LONG at offset 0 has 4 bytes available, needs 4, and moves
        // the offset to 3, the exact end.
        const size_t available = (fValues.size() - offset - 1) * 2;
        const int64 bytes = _DataBytes(kind, fValues.data() + offset + 1, available, swapped);
        if (bytes < 0 || static_cast<uint64>(bytes) > available) {
            error = VE_BAG_BAD_SIGNATURE;
            break;
        }
        slot.fValueOffset = static_cast<uint32>(offset);
        offset += WordsFor(bytes);
    }
    if (error == VE_OK && offset != fValues.size())
        error = VE_BAG_BAD_SIGNATURE;
    if (error != VE_OK) {
        Clear();
        return error;
    }
    // Swapping comes last: it finds the values through the offsets that the walk has just set.
    if (swapped)
        _SwapValues(fValues, false);
    return VE_OK;
}

}  // namespace qarn
