#ifndef QARN_TOOLBOX_TEXT_JSONESCAPE_P_H
#define QARN_TOOLBOX_TEXT_JSONESCAPE_P_H

// A JSON string's text escaped and encoded in UTF-8 in one pass, for the writer's UTF-8 output:
// the bytes are those of the escaped UTF-16 text (VString::WriteJSONEscapedUnits) encoded in
// UTF-8, an unpaired surrogate, even one that ends the text, becoming U+FFFD.

#include <cstddef>

#include "toolbox/kernel/Types.h"
#include "toolbox/text/VUnicodeConverters_p.h"

namespace qarn {

// Room the two writers below may need: six bytes per unit ("\u001F"), more than any character
// takes.
inline size_t MaxJSONUTF8Bytes(int32 count)
{
    return static_cast<size_t>(count) * 6;
}

// Writes the escaped text at out, which has MaxJSONUTF8Bytes(count) bytes of room, and answers
// the end of what was written. The options are those of JSON writing (the escape of & and ').
// kPortable pins the loop that runs on any processor.
uint8* WriteJSONEscapedUTF8(uint8* out, const UniChar* units, int32 count, uint32 options,
                            EUTF8Kernel kernel = EUTF8Kernel::kBest);

// The text as it stands, in UTF-8 (JSON_Raw).
uint8* WriteUnescapedUTF8(uint8* out, const UniChar* units, int32 count);

}  // namespace qarn

#endif
