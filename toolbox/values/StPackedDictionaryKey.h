#ifndef QARN_TOOLBOX_VALUES_STPACKEDDICTIONARYKEY_H
#define QARN_TOOLBOX_VALUES_STPACKEDDICTIONARYKEY_H

#include <cstring>

#include "toolbox/kernel/Types.h"

namespace qarn {

class VString;

// The name of a bag entry: at most 255 UTF-8 bytes with a precomputed hash, either owned or
// pointing at text the caller keeps alive (static names, path components).
class StPackedDictionaryKey {
public:
    static constexpr uint32 kMaxLength = 255;

    // The empty key.
    StPackedDictionaryKey() = default;
    // Points at a zero-terminated static or caller-owned text without copying it. Text longer
    // than 255 bytes gives the empty key.
    StPackedDictionaryKey(const char* text);
    // Copies length bytes; more than 255 gives the empty key.
    StPackedDictionaryKey(const void* bytes, size_t length);
    // The UTF-8 form of the text; the empty key when it needs more than 255 bytes.
    StPackedDictionaryKey(const VString& text);
    StPackedDictionaryKey(const wchar_t* text);
    StPackedDictionaryKey(const StPackedDictionaryKey& other) { _CopyFrom(other); }
    StPackedDictionaryKey(StPackedDictionaryKey&& other) noexcept;
    StPackedDictionaryKey& operator=(const StPackedDictionaryKey& other);
    StPackedDictionaryKey& operator=(StPackedDictionaryKey&& other) noexcept;
    ~StPackedDictionaryKey() { delete[] fOwned; }

    // A key over length bytes of caller-owned text, without copying them.
    static StPackedDictionaryKey NoCopy(const char* bytes, size_t length);

    const char* GetBytes() const { return fBytes; }
    uint32 GetLength() const { return fLength; }
    uint32 GetHash() const { return fHash; }
    bool IsEmpty() const { return fLength == 0; }
    bool IsOwner() const { return fOwned != nullptr; }

    // Binary, case-sensitive equality of the bytes.
    bool operator==(const StPackedDictionaryKey& other) const
    {
        return fLength == other.fLength && std::memcmp(fBytes, other.fBytes, fLength) == 0;
    }

    void GetString(VString& out) const;

    // Multiplicative hash of at most 16 bytes: all of a short key, the first and last eight of
    // a longer one, so hashing stays cheap for long names.
    static uint32 GetHashCode(const void* bytes, size_t length)
    {
        if (length == 0)
            return 0;
        const auto* b = static_cast<const uint8*>(bytes);
        auto h = static_cast<uint32>(length);
        if (length <= 16) {
            for (size_t i = 0; i < length; ++i)
                h = h * 257u + b[i];
        } else {
            for (size_t i = 0; i < 8; ++i)
                h = h * 257u + b[i];
            for (size_t i = length - 8; i < length; ++i)
                h = h * 257u + b[i];
        }
        return h;
    }

private:
    void _CopyFrom(const StPackedDictionaryKey& other);
    void _SetBorrowed(const char* bytes, size_t length);
    void _SetCopied(const void* bytes, size_t length);

    char* fOwned = nullptr;
    const char* fBytes = "";
    uint32 fLength = 0;
    uint32 fHash = 0;
};

}  // namespace qarn

#endif
