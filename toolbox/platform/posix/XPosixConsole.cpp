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

void XPosixConsole::Write(EStream stream, const std::string& bytes)
{
    std::FILE* file = StreamFile(stream);
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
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
        if (count < sizeof(block))
            break;
    }
    bool failed = std::ferror(stdin) != 0;
    std::clearerr(stdin);
    return !failed;
}

}  // namespace qarn
