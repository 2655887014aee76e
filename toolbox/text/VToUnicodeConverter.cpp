#include "toolbox/text/VToUnicodeConverter.h"

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters.h"

namespace qarn {

bool VToUnicodeConverter::ConvertString(const void* source, uint64 sourceBytes, uint64* outBytesConsumed,
                                        VString& appendTo)
{
    const uint8* bytes = static_cast<const uint8*>(source);
    const int32 startLength = appendTo.GetLength();
    uint64 consumed = 0;
    bool ok = true;
    bool firstRound = true;
    for (;;) {
        uint64 remaining = sourceBytes - consumed;
        int32 length = appendTo.GetLength();
        // One unit per byte is the most a byte encoding produces (the string keeps its own room
        // for the terminator, so N bytes fit a VStr<N>); a longer text than a string can hold
        // is converted as far as it fits.
        uint64 wanted = static_cast<uint64>(length) + remaining;
        if (wanted > static_cast<uint64>(VString::kMaxLength))
            wanted = static_cast<uint64>(VString::kMaxLength);
        UniChar* units = appendTo.GetCPointerForWrite(static_cast<int32>(wanted));
        if (units == nullptr) {
            VString message("conversion failed (EnsureSize failed).");
            _ThrowError(VE_TEXT_CONVERSION_FAILED, &message);
            if (!firstRound)
                appendTo.Truncate(startLength);
            if (outBytesConsumed != nullptr)
                *outBytesConsumed = 0;
            return false;
        }
        uint64 used = 0;
        int32 produced = 0;
        ok = Convert(bytes + consumed, remaining, &used, units + length, appendTo.GetCapacity() - length,
                     &produced);
        appendTo.Validate(length + produced);
        consumed += used;
        firstRound = false;
        // Go on only when the output filled up; a stop for a cut sequence produces nothing more.
        if (!ok || consumed >= sourceBytes || produced == 0)
            break;
    }
    if (outBytesConsumed != nullptr)
        *outBytesConsumed = consumed;
    return ok;
}

}  // namespace qarn
