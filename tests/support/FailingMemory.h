#ifndef QARN_TESTS_SUPPORT_FAILINGMEMORY_H
#define QARN_TESTS_SUPPORT_FAILINGMEMORY_H

#include <cstddef>

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/values/VObject.h"

namespace qarn::test {

// While it lives, the process's memory manager is one whose arenas hold the least it accepts
// (10 MiB in four arenas), so a request above kFailingSize fails on demand while small ones
// succeed. Whatever is allocated in its scope must be freed in it: each manager frees only its
// own blocks. The task's error contexts, which the first error of a task makes and keeps, are
// therefore made before the scope begins.
class StFailingMemory {
public:
    static constexpr size_t kFailingSize = size_t{4} << 20;

    StFailingMemory() : fManager(eAllocatorToolbox), fPrevious(VObject::sCppMemMgr)
    {
        {
            StErrorContextInstaller madeBefore(false, true);
        }
        fManager.AddVirtualAllocation(size_t{10} << 20, nullptr, false);
        VObject::sCppMemMgr = &fManager;
    }
    ~StFailingMemory() { VObject::sCppMemMgr = fPrevious; }
    StFailingMemory(const StFailingMemory&) = delete;
    StFailingMemory& operator=(const StFailingMemory&) = delete;

    const VCppMemMgr& GetManager() const { return fManager; }

private:
    VCppMemMgr fManager;
    VCppMemMgr* fPrevious;
};

}  // namespace qarn::test

#endif
