/*
 * Wraps the C stdio streams and clears their error state after each transfer, so one failure does
 * not colour the next call's result.
 */
#include "toolbox/platform/posix/XPosixConsole.h"

#include <cstdio>

#include <unistd.h>

namespace qarn {

namespace {

std::FILE* StreamFile(XPosixConsole::EStream stream)
{
    return stream == XPosixConsole::eStandardError ? stderr : stdout;
}

}  // namespace

bool XPosixConsole::Write(EStream stream, const std::string& bytes)
{
    std::FILE* file = StreamFile(stream);
    // fwrite may only have filled the buffer, so success is not settled until the flush below.
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fflush(file) != 0)
        written = false;
    // A failed write leaves the error set; the next one is judged on its own.
    std::clearerr(file);
    return written;
}

bool XPosixConsole::IsTerminal(EStream stream)
{
    return ::isatty(stream == eStandardError ? STDERR_FILENO : STDOUT_FILENO) == 1;
}

bool XPosixConsole::ReadStandardInput(std::string& out)
{
    out.clear();
    char block[1024];
    for (;;) {
        size_t count = std::fread(block, 1, sizeof(block), stdin);
        out.append(block, count);
        // A short count means end of input or an error; ferror tells them apart after the partial
        // block has been kept.
        if (count < sizeof(block))
            break;
    }
    bool failed = std::ferror(stdin) != 0;
    std::clearerr(stdin);
    return !failed;
}

}  // namespace qarn
