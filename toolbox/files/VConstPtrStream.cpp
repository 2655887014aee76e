/*
 * Copies from a constant block, limiting each read to what remains.
 */
#include "toolbox/files/VConstPtrStream.h"

#include <cstring>

namespace qarn {

VError VConstPtrStream::DoGetData(void* buffer, uint64* ioCount)
{
    uint64 pos = static_cast<uint64>(GetPos());
    // Comparing first avoids an unsigned subtraction that would wrap for positions past the end.
    uint64 available = pos < fSize ? fSize - pos : 0;
    uint64 wanted = *ioCount;
    uint64 count = wanted < available ? wanted : available;
    if (count > 0)
        std::memcpy(buffer, fData + pos, count);
    *ioCount = count;
    return count < wanted ? VE_STREAM_EOF : VE_OK;
}

}  // namespace qarn
