#include "fuzz/support/FuzzEnvironment.h"

#include <cstdio>
#include <cstdlib>

#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/values/VObject.h"

namespace qarn::fuzz {

void InitToolbox()
{
    if (VObject::sCppMemMgr == nullptr)
        VObject::sCppMemMgr = new VCppMemMgr(eAllocatorSystem);
}

void Fail(const char* what)
{
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

}  // namespace qarn::fuzz

// Weak, so that a target's own definition replaces it without a clash.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int*, char***)
{
    qarn::fuzz::InitToolbox();
    return 0;
}
