// The property-list reader of the application frame, given any bytes as a bundle's Info.plist:
// it answers with values or none, and never ends the program.
#include <cstddef>
#include <cstdint>
#include <string>

#include "toolbox/platform/linux/XLinuxBundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    qarn::XLinuxBundle::ParseInfoStrings(bytes,
                                         {"CFBundleName", "CFBundleShortVersionString", "CFBundleExecutable", ""});
    return 0;
}
