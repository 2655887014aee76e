#ifndef QARN_TOOLBOX_JSON_JSONOPTIONS_H
#define QARN_TOOLBOX_JSON_JSONOPTIONS_H

#include "toolbox/kernel/Types.h"

namespace qarn {

// Options of JSON writing, shared by the writer and the JSON forms of strings, values and times.
// Callers store and pass the numbers, so the values are fixed.
enum EJSONWriteOptions : uint32 {
    JSON_WithQuotes = 0x0001,
    JSON_PrettyFormatting = 0x0008,
    JSON_Raw = 0x0010,
    JSON_DateAsLocal = 0x0080,
    JSON_NoBinaryDelegates = 0x0100,
    JSON_DateOnlyAtMidnight = 0x0200,
    JSON_EscapeAmpersandAndApostrophe = 0x0400,
    JSON_BinaryFallback = 0x0800,
    JSON_DateWithMarks = 0x1000,
    JSON_CircularAsText = 0x2000,
    JSON_CapSize = 0x4000,
};

// Options of JSON reading.
enum EJSONParseOptions : uint32 {
    JSON_UndefinedOnFailure = 0x001,
    JSON_Strict = 0x002,
    JSON_Silent = 0x004,
    JSON_WithPathsAndLines = 0x008,
    JSON_MarkedDates = 0x040,
    JSON_ISODates = 0x080,
    JSON_SharedObjects = 0x100,
    JSON_NonAmbiguousDates = 0x200,
};

}  // namespace qarn

#endif
