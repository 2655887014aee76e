/*
 * Reads an open regular file whole into a string, growing the buffer past the size fstat gave when
 * needed; the caller's string stays empty on any failure.
 */
#include "toolbox/platform/linux/XLinuxFiles_p.h"

#include <sys/stat.h>
#include <unistd.h>

#include "toolbox/files/VFileError.h"

namespace qarn {

VError linuxfiles::ReadOpenFile(int descriptor, std::string& outContent, uint64 maxBytes)
{
    outContent.clear();
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return LastPosixError();
    if (!S_ISREG(info.st_mode))
        return VE_FILE_BAD_KIND;
    if (static_cast<uint64>(info.st_size) > maxBytes)
        return PosixError(EFBIG);
    std::string content(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    // The file may change while it is read: read to its real end, within the limit.
    for (;;) {
        // A full buffer does not prove the end: a 10-byte file fills 10, the buffer grows to 4106,
        // the next read returns 0 and the result is cut back to 10.
        if (done == content.size()) {
            if (content.size() > maxBytes)
                return PosixError(EFBIG);
            content.resize(content.size() + 4096);
        }
        ssize_t got = ::pread(descriptor, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return LastPosixError();
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    // The last growth may reach past the limit, so the bytes actually read are checked again.
    if (done > maxBytes)
        return PosixError(EFBIG);
    content.resize(done);
    outContent = std::move(content);
    return VE_OK;
}

}  // namespace qarn
