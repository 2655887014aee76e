#ifndef QARN_TOOLBOX_JSON_VJSONARRAY_H
#define QARN_TOOLBOX_JSON_VJSONARRAY_H

#include <atomic>
#include <new>
#include <functional>
#include <vector>

#include "toolbox/json/VJSONContainer.h"
#include "toolbox/json/VJSONStore.h"

namespace qarn {

class VCompareOptions;
class VJSONCloner;

// A JSON array: a vector of values. Reference-counted; an array starts with one reference.
class VJSONArray : public VJSONContainer {
public:
    VJSONArray();

    size_t GetCount() const
    {
        if (!IsShared())
            return fItems.size();
        StSharedAccess access(*this);
        return fItems.size();
    }
    // The item at a 0-based index; undefined past the end.
    VJSONValue GetAt(size_t index) const;
    // Replaces an existing item; does nothing past the end.
    VError SetAt(size_t index, const VJSONValue& value);
    VError Push(const VJSONValue& value);
    // Removes the items from first up to min(first + count, item count).
    VError RemoveAt(size_t first, size_t count = 1);
    // Truncates, or extends with values of the type; false when the memory is missing.
    bool Resize(size_t count, JSONType type = JSON_undefined);
    VError Clear();

    void GetValues(std::vector<VJSONValue>& out) const;
    // Exchanges the items with the list.
    VError SwapValues(std::vector<VJSONValue>& values);
    VError Concatenate(const VJSONArray& other);
    // Orders the items with less, a strict weak order.
    VError Sort(const std::function<bool(const VJSONValue&, const VJSONValue&)>& less);
    // The items' strings joined with the separator; error 107 when the text cannot be made.
    VError JoinAsString(const VString& separator, VString& out) const;
    VError GetString(VString& out) const;

    bool DeepEqualTo(const VJSONArray& other, const VCompareOptions& options) const;
    VError Clone(VJSONValue& outClone, VJSONCloner& cloner) const;

    VError SetStorageLocker(VStorageLocker* locker);

    // Arrays alive.
    // Counted up when made and down by the destruction that deletes them.
    static std::atomic<int32> sCount;

    // The parser's way in: appends a slot, adopting its references, which nothing else holds.
    VError _PushSlot(const VJSONSlot& value);
    // The same for a whole list, whose entries the array takes without a copy; items is left
    // empty. The array must be empty and not shared.
    VError _AdoptParsedItems(VJSONStore<VJSONSlot>& items);
    const VJSONStore<VJSONSlot>& _GetItems() const { return fItems; }
    // Empties the storage of an array being destroyed whose slots were let go of in place.
    void _ForgetItems() { fItems.ClearAndShrink(); }
    // A new array with room for count items in its own allocation, as the parser makes them
    // once it knows their number.
    // It is not counted in sCount yet: the parser counts what it makes a batch at a time.
    // With a carver, the room comes from the chunks of the parse when it can.
    static VJSONArray* _NewWithRoom(size_t count, VJSONChunkCarver* carver = nullptr);

    // Unsized: arrays made by _NewWithRoom are larger than the class. The allocation functions
    // are declared beside it so every new of the class pairs with this delete.
    static void* operator new(size_t size) { return VObject::operator new(size); }
    static void* operator new(size_t size, const std::nothrow_t& tag) noexcept { return VObject::operator new(size, tag); }
    static void operator delete(void* block) noexcept { VObject::operator delete(block); }
    static void operator delete(void* block, const std::nothrow_t& tag) noexcept { VObject::operator delete(block, tag); }

protected:
    ~VJSONArray() override;

    void _ForEachChild(void (*visit)(VJSONContainer* child, void* context), void* context) const override;
    void _TakeAllSlots(std::vector<VJSONSlot>& out) override;

private:
    struct Uncounted {};
    explicit VJSONArray(Uncounted);

    VError _CheckWrite(const VJSONValue* value) const;

    VJSONStore<VJSONSlot> fItems;
};

}  // namespace qarn

#endif
