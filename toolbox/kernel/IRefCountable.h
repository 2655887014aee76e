#ifndef QARN_TOOLBOX_KERNEL_IREFCOUNTABLE_H
#define QARN_TOOLBOX_KERNEL_IREFCOUNTABLE_H

#include <atomic>
#include <utility>

#include "toolbox/kernel/Types.h"

namespace qarn {

// Atomic reference counting: an object starts with one reference, held by its creator, and
// deletes itself when the last one is released.
class IRefCountable {
public:
    IRefCountable() = default;
    IRefCountable(const IRefCountable&) : fRefCount(1) {}
    IRefCountable& operator=(const IRefCountable&) { return *this; }

    int32 Retain() const { return fRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

    int32 Release() const
    {
        int32 count = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0)
            _Destroy();
        return count;
    }

    int32 GetRefCount() const { return fRefCount.load(std::memory_order_relaxed); }

protected:
    virtual ~IRefCountable() = default;

private:
    // Out of line so the deletion always goes through the virtual destructor; inlined at a call
    // site that knows the concrete type, compilers misread the base-subobject offset.
    void _Destroy() const;

    mutable std::atomic<int32> fRefCount{1};
};

// Holds one reference and releases it when it goes away.
template <class T>
class VRefPtr {
public:
    VRefPtr() = default;
    // Takes a new reference on object.
    explicit VRefPtr(T* object) : fObject(object)
    {
        if (fObject != nullptr)
            fObject->Retain();
    }
    // Adopts the caller's reference (from a Retain... call or a fresh object).
    VRefPtr(T* object, bool adopt) : fObject(object)
    {
        if (fObject != nullptr && !adopt)
            fObject->Retain();
    }
    VRefPtr(const VRefPtr& other) : VRefPtr(other.fObject) {}
    VRefPtr(VRefPtr&& other) noexcept : fObject(std::exchange(other.fObject, nullptr)) {}
    ~VRefPtr()
    {
        if (fObject != nullptr)
            fObject->Release();
    }

    VRefPtr& operator=(VRefPtr other) noexcept
    {
        std::swap(fObject, other.fObject);
        return *this;
    }

    // Replaces the held object, adopting the caller's reference.
    void Adopt(T* object)
    {
        VRefPtr adopted(object, true);
        std::swap(fObject, adopted.fObject);
    }

    T* Get() const { return fObject; }
    T* operator->() const { return fObject; }
    T& operator*() const { return *fObject; }
    explicit operator bool() const { return fObject != nullptr; }

    // Hands the reference to the caller.
    T* Forget() { return std::exchange(fObject, nullptr); }

private:
    T* fObject = nullptr;
};

}  // namespace qarn

#endif
