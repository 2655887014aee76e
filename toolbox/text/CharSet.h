/*
 * Defines the charset numbers that StStringConverterBase passes on to look up a converter. The
 * enum is unscoped over int32, so a code converts to a plain number implicitly, but a number needs
 * a cast to become a code.
 */
#ifndef QARN_TOOLBOX_TEXT_CHARSET_H
#define QARN_TOOLBOX_TEXT_CHARSET_H

#include "toolbox/kernel/Types.h"

namespace qarn {

// Numeric character-set codes; callers pass the numbers, so the values are fixed.
enum CharSet : int32 {
    CS_UNKNOWN = 0,
    // Negative, so the underlying type has to stay signed.
    CS_SYSTEM = -2,
    CS_UTF_16_BE = 1,
    CS_UTF_16 = 2,
    CS_UTF_32_BE = 3,
    CS_UTF_32 = 4,
    CS_UTF_32_RAW_BE = 5,
    CS_UTF_32_RAW = 6,
    CS_UTF_8 = 7,
    CS_UTF_7 = 8,
    CS_US_ASCII = 9,
    CS_EBCDIC_037 = 10,
    CS_DOS_437 = 11,

    // From here to 119 even numbers are Mac sets and odd ones Windows sets; 120 is a Mac set
    // without a partner.
    CS_MAC_ROMAN = 100,
    CS_WINDOWS_1252 = 101,
    CS_MAC_CENTRAL_EUROPE = 102,
    CS_WINDOWS_1250 = 103,
    CS_MAC_CYRILLIC = 104,
    CS_WINDOWS_1251 = 105,
    CS_MAC_GREEK = 106,
    CS_WINDOWS_1253 = 107,
    CS_MAC_TURKISH = 108,
    CS_WINDOWS_1254 = 109,
    CS_MAC_ARABIC = 110,
    CS_WINDOWS_1256 = 111,
    CS_MAC_HEBREW = 112,
    CS_WINDOWS_1255 = 113,
    CS_MAC_CENTRAL_EUROPE_2 = 114,
    CS_WINDOWS_1257 = 115,
    CS_MAC_SIMPLIFIED_CHINESE = 116,
    CS_WINDOWS_936 = 117,
    CS_MAC_TRADITIONAL_CHINESE = 118,
    CS_WINDOWS_950 = 119,
    CS_MAC_JAPANESE = 120,

    CS_SHIFT_JIS = 1000,
    CS_ISO_2022_JP = 1001,
    CS_BIG5 = 1002,
    CS_EUC_KR = 1003,
    CS_KOI8_R = 1004,
    CS_ISO_8859_1 = 1005,
    CS_ISO_8859_2 = 1006,
    CS_ISO_8859_3 = 1007,
    CS_ISO_8859_4 = 1008,
    CS_ISO_8859_5 = 1009,
    CS_ISO_8859_6 = 1010,
    CS_ISO_8859_7 = 1011,
    CS_ISO_8859_8 = 1012,
    CS_ISO_8859_9 = 1013,
    CS_ISO_8859_10 = 1014,
    // The number is 1004 plus the ISO 8859 part only up to part 10; later parts break the pattern.
    CS_ISO_8859_13 = 1015,
    CS_GB2312 = 1016,
    CS_GB_2312_80 = 1017,
    CS_ISO_8859_15 = 1018,
    CS_WINDOWS_31J = 1019,
};

}  // namespace qarn

#endif
