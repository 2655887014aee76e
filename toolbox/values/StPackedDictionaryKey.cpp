/*
 * Builds bag entry names in one of two storage modes: borrowed, where the key points at the
 * caller's text, and copied, where it owns a heap buffer. Constructors, copying and NoCopy end in
 * _SetBorrowed or _SetCopied, which enforce the 255-byte limit and compute the hash together with
 * the length. Moves hand the buffer over and leave the source as the empty key.
 */
#include "toolbox/values/StPackedDictionaryKey.h"

#include <new>
#include <utility>

#include "toolbox/text/VString.h"

namespace qarn {

StPackedDictionaryKey::StPackedDictionaryKey(const char* text)
{
    if (text != nullptr)
        _SetBorrowed(text, std::strlen(text));
}

StPackedDictionaryKey::StPackedDictionaryKey(const void* bytes, size_t length)
{
    _SetCopied(bytes, length);
}

StPackedDictionaryKey::StPackedDictionaryKey(const VString& text)
{
    // Room for 255 bytes plus the widest character: a text that overflows shows as more than 255.
    char buffer[kMaxLength + 4];
    uint64 written = text.ToBlock(buffer, sizeof(buffer), CS_UTF_8, false, false);
    if (written <= kMaxLength)
        _SetCopied(buffer, static_cast<size_t>(written));
}

StPackedDictionaryKey::StPackedDictionaryKey(const wchar_t* text)
    : StPackedDictionaryKey(text == nullptr ? VString() : VString(text))
{
}

StPackedDictionaryKey::StPackedDictionaryKey(StPackedDictionaryKey&& other) noexcept
    : fOwned(std::exchange(other.fOwned, nullptr)),
      fBytes(std::exchange(other.fBytes, "")),
      fLength(std::exchange(other.fLength, 0)),
      fHash(std::exchange(other.fHash, 0))
{
}

StPackedDictionaryKey& StPackedDictionaryKey::operator=(const StPackedDictionaryKey& other)
{
    if (this != &other) {
        delete[] fOwned;
        fOwned = nullptr;
        _CopyFrom(other);
    }
    return *this;
}

StPackedDictionaryKey& StPackedDictionaryKey::operator=(StPackedDictionaryKey&& other) noexcept
{
    if (this != &other) {
        delete[] fOwned;
        // The source falls back to the static empty text, so its destructor frees nothing and it
        // can still be compared or reassigned.
        fOwned = std::exchange(other.fOwned, nullptr);
        fBytes = std::exchange(other.fBytes, "");
        fLength = std::exchange(other.fLength, 0);
        fHash = std::exchange(other.fHash, 0);
    }
    return *this;
}

StPackedDictionaryKey StPackedDictionaryKey::NoCopy(const char* bytes, size_t length)
{
    StPackedDictionaryKey key;
    if (bytes != nullptr)
        key._SetBorrowed(bytes, length);
    return key;
}

void StPackedDictionaryKey::GetString(VString& out) const
{
    out.FromBlock(fBytes, fLength, CS_UTF_8);
}

void StPackedDictionaryKey::_CopyFrom(const StPackedDictionaryKey& other)
{
    // Only an owning source is duplicated. A copy of a borrowed key points at the same text, which
    // must therefore outlive the copy too.
    if (other.fOwned != nullptr) {
        _SetCopied(other.fBytes, other.fLength);
    } else {
        fBytes = other.fBytes;
        fLength = other.fLength;
        fHash = other.fHash;
    }
}

void StPackedDictionaryKey::_SetBorrowed(const char* bytes, size_t length)
{
    // Returning early keeps the defaults of a newly built key: 255 bytes are accepted, 256 leave
    // it empty.
    if (length > kMaxLength)
        return;
    fBytes = bytes;
    fLength = static_cast<uint32>(length);
    fHash = GetHashCode(bytes, length);
}

void StPackedDictionaryKey::_SetCopied(const void* bytes, size_t length)
{
    // Zero length passes even with null bytes and yields an owned, empty text with hash 0.
    if (length > kMaxLength || (length > 0 && bytes == nullptr))
        return;
    // A key that cannot get its buffer is the empty key, like any name that cannot be stored.
    char* owned = new (std::nothrow) char[length + 1];
    if (owned == nullptr)
        return;
    if (length > 0)
        std::memcpy(owned, bytes, length);
    // The terminator lets GetBytes be read as C text; fLength does not count it.
    owned[length] = 0;
    fOwned = owned;
    fBytes = owned;
    fLength = static_cast<uint32>(length);
    fHash = GetHashCode(owned, length);
}

}  // namespace qarn
