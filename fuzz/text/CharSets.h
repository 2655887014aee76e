#ifndef QARN_FUZZ_TEXT_CHARSETS_H
#define QARN_FUZZ_TEXT_CHARSETS_H

#include <cstddef>
#include <cstdint>

#include "toolbox/text/CharSet.h"

namespace qarn::fuzz {

// Every charset that has converters, chosen by the first byte of an input.
constexpr CharSet kCharSets[] = {
    CS_UTF_16_BE,    CS_UTF_16,       CS_UTF_32_BE,   CS_UTF_32,       CS_UTF_32_RAW_BE, CS_UTF_32_RAW,
    CS_UTF_8,        CS_UTF_7,        CS_US_ASCII,    CS_EBCDIC_037,   CS_DOS_437,       CS_SYSTEM,
    CS_MAC_ROMAN,    CS_WINDOWS_1252, CS_MAC_CENTRAL_EUROPE, CS_WINDOWS_1250, CS_MAC_CYRILLIC, CS_WINDOWS_1251,
    CS_MAC_GREEK,    CS_WINDOWS_1253, CS_MAC_TURKISH, CS_WINDOWS_1254, CS_WINDOWS_1256,  CS_WINDOWS_1255,
    CS_MAC_CENTRAL_EUROPE_2, CS_WINDOWS_1257, CS_WINDOWS_936, CS_WINDOWS_950, CS_SHIFT_JIS, CS_ISO_2022_JP,
    CS_BIG5,         CS_EUC_KR,       CS_KOI8_R,      CS_ISO_8859_1,   CS_ISO_8859_2,    CS_ISO_8859_3,
    CS_ISO_8859_4,   CS_ISO_8859_5,   CS_ISO_8859_6,  CS_ISO_8859_7,   CS_ISO_8859_8,    CS_ISO_8859_9,
    CS_ISO_8859_10,  CS_ISO_8859_13,  CS_GB2312,      CS_GB_2312_80,   CS_ISO_8859_15,   CS_WINDOWS_31J,
};

inline CharSet CharSetFromByte(uint8_t byte)
{
    return kCharSets[byte % (sizeof(kCharSets) / sizeof(kCharSets[0]))];
}

// Charsets whose meaning of a byte depends on the bytes before it: a converter, which keeps no
// state between calls, cannot decode them piece by piece.
inline bool IsStateful(CharSet cs)
{
    return cs == CS_UTF_7 || cs == CS_ISO_2022_JP;
}

// Charsets the platform's converters serve, which substitute what they cannot write and stop
// at a full output with success; the toolbox's own Unicode coders fail there instead.
inline bool IsPlatformCharSet(CharSet cs)
{
    return cs != CS_UTF_16_BE && cs != CS_UTF_16 && cs != CS_UTF_32_BE && cs != CS_UTF_32 &&
           cs != CS_UTF_32_RAW_BE && cs != CS_UTF_32_RAW && cs != CS_UTF_8;
}

}  // namespace qarn::fuzz

#endif
