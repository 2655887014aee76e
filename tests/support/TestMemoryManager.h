#ifndef QARN_TESTS_SUPPORT_TESTMEMORYMANAGER_H
#define QARN_TESTS_SUPPORT_TESTMEMORYMANAGER_H

#include <cstdlib>

#include "toolbox/kernel/VCppMemMgr.h"

namespace qarn::test {

// The memory manager a test program creates first. Test programs have no bundle, so the
// environment variable QARN_MEMORY_ALLOCATOR stands for its "MemoryAllocator" property: with
// "qarn" the whole suite runs on the toolbox arenas, which then get 4 GiB of address space
// (taken page by page as it is touched).
inline VCppMemMgr* MakeTestMemoryManager()
{
    const char* name = std::getenv("QARN_MEMORY_ALLOCATOR");
    auto* manager = new VCppMemMgr(name != nullptr ? VCppMemMgr::KindForAllocatorName(name) : eAllocatorSystem);
    if (!manager->IsSystemAllocator())
        manager->AddVirtualAllocation(size_t{4} << 30, nullptr, false);
    return manager;
}

}  // namespace qarn::test

#endif
