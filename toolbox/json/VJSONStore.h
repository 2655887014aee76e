#ifndef QARN_TOOLBOX_JSON_VJSONSTORE_H
#define QARN_TOOLBOX_JSON_VJSONSTORE_H

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "toolbox/values/VObject.h"

namespace qarn {

// The entries of an object or an array: a growable list of trivially copyable entries that may
// start in room allocated with its container, so that a parsed container is one allocation. It
// grows on the heap past that room, which stays unused until the container goes. Errors are the
// standard ones of a vector: std::bad_alloc, and std::length_error for an impossible size.
template <typename T>
class VJSONStore {
    static_assert(std::is_trivially_copyable_v<T>, "entries are moved by plain copies");

public:
    VJSONStore() = default;
    VJSONStore(const VJSONStore&) = delete;
    VJSONStore& operator=(const VJSONStore&) = delete;
    // Only a store without room of a container's moves: room belongs to its container.
    VJSONStore(VJSONStore&& other) noexcept
        : fData(other.fData), fSize(other.fSize), fCapacity(other.fCapacity)
    {
        other.fData = nullptr;
        other.fSize = 0;
        other.fCapacity = 0;
    }
    ~VJSONStore() { _FreeHeap(); }

    // Takes the entries of a store without room, which is left empty, so that a large list
    // built elsewhere becomes this one without a copy; this store must be empty.
    void TakeEntries(VJSONStore& other)
    {
        _FreeHeap();
        fData = other.fData;
        fSize = other.fSize;
        fCapacity = other.fCapacity;
        other.fData = nullptr;
        other.fSize = 0;
        other.fCapacity = 0;
    }

    // Starts, empty, in the caller's room for capacity entries; the caller frees that room.
    void UseRoom(T* room, size_t capacity)
    {
        _FreeHeap();
        fData = room;
        fRoom = room;
        fSize = 0;
        fCapacity = capacity;
        fRoomCapacity = capacity;
    }

    size_t size() const { return fSize; }
    bool empty() const { return fSize == 0; }
    static constexpr size_t max_size() { return std::numeric_limits<size_t>::max() / sizeof(T); }
    T* data() { return fData; }
    const T* data() const { return fData; }
    T* begin() { return fData; }
    T* end() { return fData + fSize; }
    const T* begin() const { return fData; }
    const T* end() const { return fData + fSize; }
    T& back() { return fData[fSize - 1]; }
    T& operator[](size_t index) { return fData[index]; }
    const T& operator[](size_t index) const { return fData[index]; }

    void reserve(size_t capacity)
    {
        if (capacity > fCapacity)
            _Reallocate(capacity);
    }

    void push_back(const T& entry)
    {
        if (fSize == fCapacity)
            _Reallocate(fCapacity < 4 ? 4 : (fCapacity > max_size() / 2 ? max_size() : fCapacity * 2));
        fData[fSize++] = entry;
    }

    void append(const T* entries, size_t count)
    {
        if (count == 0)
            return;
        if (count > max_size() - fSize)
            throw std::length_error("JSON container too large");
        reserve(fSize + count);
        std::memcpy(static_cast<void*>(fData + fSize), entries, count * sizeof(T));
        fSize += count;
    }

    void erase(T* first, T* last)
    {
        std::memmove(static_cast<void*>(first), last, static_cast<size_t>(end() - last) * sizeof(T));
        fSize -= static_cast<size_t>(last - first);
    }

    void clear() { fSize = 0; }

    // Empties the list and gives back its heap memory.
    void ClearAndShrink()
    {
        _FreeHeap();
        fData = fRoom;
        fSize = 0;
        fCapacity = fRoomCapacity;
    }

private:
    void _Reallocate(size_t capacity)
    {
        if (capacity > max_size() || capacity < fSize)
            throw std::length_error("JSON container too large");
        T* data = static_cast<T*>(VObject::operator new(capacity * sizeof(T)));
        if (fSize > 0)
            std::memcpy(static_cast<void*>(data), fData, fSize * sizeof(T));
        _FreeHeap();
        fData = data;
        fCapacity = capacity;
    }

    void _FreeHeap()
    {
        if (fData != nullptr && fData != fRoom)
            VObject::operator delete(fData);
        fData = nullptr;
    }

    T* fData = nullptr;
    T* fRoom = nullptr;
    size_t fSize = 0;
    size_t fCapacity = 0;
    size_t fRoomCapacity = 0;
};

}  // namespace qarn

#endif
