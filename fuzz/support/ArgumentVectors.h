#ifndef QARN_FUZZ_SUPPORT_ARGUMENTVECTORS_H
#define QARN_FUZZ_SUPPORT_ARGUMENTVECTORS_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "toolbox/platform/posix/XPosixPath.h"
#include "toolbox/text/VString.h"

namespace qarn::fuzz {

// The program's name, then the input's arguments separated by NUL bytes, read as the frame reads
// the program's arguments (bytes that are not UTF-8 kept as they are).
inline std::vector<VString> SplitArguments(const char* programName, const uint8_t* data, size_t size)
{
    std::vector<VString> arguments{VString(programName)};
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            arguments.push_back(
                XPosixPath::FromBytes(std::string_view(reinterpret_cast<const char*>(data + start), i - start)));
            start = i + 1;
        }
    }
    return arguments;
}

}  // namespace qarn::fuzz

#endif
