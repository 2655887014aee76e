#ifndef QARN_TOOLBOX_KERNEL_TYPES_H
#define QARN_TOOLBOX_KERNEL_TYPES_H

#include <cstddef>
#include <cstdint>

namespace qarn {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

// One UTF-16 code unit, the storage unit of VString.
using UniChar = char16_t;

// A four-character code ('qarn', 'BNDL'): the first character is the most significant byte.
using OsType = uint32;

constexpr OsType FourCC(const char (&code)[5])
{
    return (static_cast<OsType>(static_cast<uint8>(code[0])) << 24) |
           (static_cast<OsType>(static_cast<uint8>(code[1])) << 16) |
           (static_cast<OsType>(static_cast<uint8>(code[2])) << 8) |
           static_cast<OsType>(static_cast<uint8>(code[3]));
}

// An error code: component signature in the high 32 bits, error number in the low 32 bits; 0 is success.
using VError = uint64;

constexpr VError VE_OK = 0;

constexpr VError MakeVError(OsType component, uint32 number)
{
    return (static_cast<VError>(component) << 32) | number;
}

constexpr OsType COMPONENT_FROM_VERROR(VError error) { return static_cast<OsType>(error >> 32); }
constexpr uint32 ERRCODE_FROM_VERROR(VError error) { return static_cast<uint32>(error & 0xFFFFFFFFu); }

// The toolbox's own component.
constexpr OsType kCOMPONENT_TOOLBOX = FourCC("qarn");

// Also what a platform answers for an operation it does not have.
constexpr VError VE_NOT_IMPLEMENTED = MakeVError(kCOMPONENT_TOOLBOX, 2);
constexpr VError VE_INIT_FAILED = MakeVError(kCOMPONENT_TOOLBOX, 4);
constexpr VError VE_PROCESS_KILLED_BY_TIME_LIMIT = MakeVError(kCOMPONENT_TOOLBOX, 8);
constexpr VError VE_MEMORY_FULL = MakeVError(kCOMPONENT_TOOLBOX, 100);
constexpr VError VE_STRING_ALLOC_FAILED = MakeVError(kCOMPONENT_TOOLBOX, 107);

}  // namespace qarn

#endif
