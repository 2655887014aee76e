#ifndef QARN_TOOLBOX_JSON_VJSONBINARY_P_H
#define QARN_TOOLBOX_JSON_VJSONBINARY_P_H

#include <bit>
#include <cstring>

#include "toolbox/kernel/Types.h"

namespace qarn::binary_json {

// The type byte of a value in the binary form; the JSON types keep their numbers.
constexpr uint8 kTypeReference = 255;

// 16-bit words that end an object's properties.
constexpr int16 kEndOfObject = -1;
constexpr int16 kTypedBlock = -3;

// The typed block of an object whose class is named by its store and class names.
constexpr uint32 kClassReferenceSignature = 0x2A2A2A2A;

// Property names are counted in 16 bits, and negative counts are markers.
constexpr int32 kMaxNameLength = 32767;

// The form is little-endian whatever the machine; values are copied byte by byte, so nothing
// needs to be aligned.
template <typename T>
inline void StoreLittleEndian(uint8* out, T value)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &value, sizeof(T));
    } else {
        uint8 bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i)
            out[i] = bytes[sizeof(T) - 1 - i];
    }
}

template <typename T>
inline T LoadLittleEndian(const uint8* in)
{
    T value;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, in, sizeof(T));
    } else {
        uint8 bytes[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = in[sizeof(T) - 1 - i];
        std::memcpy(&value, bytes, sizeof(T));
    }
    return value;
}

}  // namespace qarn::binary_json

#endif
