#include "toolbox/platform/posix/XPosixErrors.h"

#include <cerrno>
#include <cstring>

namespace qarn {

namespace {

// strerror_r comes in two forms; each overload takes the text from the form the C library gives.
[[maybe_unused]] std::string TextFrom(int result, const char* buffer)
{
    return (result == 0 || result == ERANGE) ? std::string(buffer) : std::string();
}

[[maybe_unused]] std::string TextFrom(const char* result, const char*)
{
    return result == nullptr ? std::string() : std::string(result);
}

}  // namespace

std::string XPosixErrors::GetErrnoText(int32 number)
{
    char buffer[1024];
    buffer[0] = 0;
    return TextFrom(::strerror_r(number, buffer, sizeof(buffer)), buffer);
}

}  // namespace qarn
