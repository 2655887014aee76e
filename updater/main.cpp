#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/kernel/VTask.h"
#include "updater/VUpdateEngine.h"

namespace qarn {

namespace {

constexpr size_t kArenaAddressSpace = size_t{1} << 30;

int _main()
{
    if (VObject::sCppMemMgr == nullptr)
        VObject::sCppMemMgr = new VCppMemMgr(eAllocatorFromBundle);
    if (VObject::sCppMemMgr == nullptr)
        return 1;
    // A bundle that asks for the toolbox arenas gets address space for them; pages are taken
    // only as they are touched.
    if (!VObject::sCppMemMgr->IsSystemAllocator() &&
        !VObject::sCppMemMgr->AddVirtualAllocation(kArenaAddressSpace, nullptr, false))
        return 1;

    int32 status;
    {
        VUpdateEngine engine;
        if (!engine.Init(kProcessInit_Default)) {
            status = engine.GetExitCode();
        } else {
            engine.SetExitCode(0);
            engine.Run();
            status = VUpdateEngine::ExitStatusForError(VTask::GetLastError());
        }
    }
    return status;
}

}  // namespace

}  // namespace qarn

int main(int argc, char** argv)
{
    qarn::sProcessCommandLineArgc = argc;
    qarn::sProcessCommandLineArgv = argv;
    return qarn::_main();
}
