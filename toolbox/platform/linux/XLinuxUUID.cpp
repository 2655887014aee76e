#include "toolbox/platform/linux/XLinuxUUID.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace qarn {

bool XLinuxUUID::Generate(uint8 (&outBytes)[16])
{
    uint8 bytes[16];
    size_t filled = 0;
    while (filled < sizeof(bytes)) {
        ssize_t got = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    // The version (4, random) and variant (RFC 4122) bits, so other systems read the identifier
    // as the random kind it is.
    bytes[6] = static_cast<uint8>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8>((bytes[8] & 0x3F) | 0x80);
    std::memcpy(outBytes, bytes, sizeof(bytes));
    return true;
}

}  // namespace qarn
