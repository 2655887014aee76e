/*
 * Collects raw return addresses with backtrace, then names each one through dladdr and the C++
 * demangler; a frame without a symbol keeps its address and an empty name.
 */
#include "toolbox/platform/posix/XPosixCallChain.h"

#include <cstdlib>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

namespace qarn {

std::vector<VCallFrame> XPosixCallChain::Capture(int32 skip, int32 maxFrames)
{
    std::vector<VCallFrame> frames;
    if (maxFrames <= 0)
        return frames;
    // This function's own frame is skipped too.
    std::vector<void*> addresses(static_cast<size_t>(skip + maxFrames + 1));
    // With skip 1 and maxFrames 5 there are 7 slots, and the loop starts at index 2, leaving at
    // most 5 frames.
    int count = ::backtrace(addresses.data(), static_cast<int>(addresses.size()));
    for (int i = skip + 1; i < count; ++i) {
        VCallFrame frame;
        frame.address = reinterpret_cast<uintptr_t>(addresses[static_cast<size_t>(i)]);
        Dl_info info;
        if (::dladdr(addresses[static_cast<size_t>(i)], &info) != 0 && info.dli_sname != nullptr) {
            int status = 0;
            char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            // Plain C names do not demangle, so the raw symbol stands in.
            frame.function = (status == 0 && demangled != nullptr) ? demangled : info.dli_sname;
            std::free(demangled);
        }
        frames.push_back(frame);
    }
    return frames;
}

}  // namespace qarn
