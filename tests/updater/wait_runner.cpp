// Runs the caller wait of an update on its own, for tests that need it in a process of its own
// (another user, a namespace of its own):
//   wait_runner <pid>
// exits with 0 when the wait ended with the caller gone, 2 when it gave up.
#include <cstdlib>
#include <string>

#include "tests/support/CommandLineGlobals.h"
#include "tests/updater/UpdateEngineTestAccess.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/kernel/VCppMemMgr.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 64;
    // The engine starts only with both bundles named; the wait does not look at them.
    qarn::test::CommandLineGlobals commandLine(
        {argv[0], "--outdated-app=/nonexistent/Outdated.app", "--uptodate-app=/nonexistent/UpToDate.app"});
    qarn::VObject::sCppMemMgr = new qarn::VCppMemMgr(qarn::eAllocatorSystem);
    int status;
    {
        qarn::VUpdateEngine engine;
        if (!engine.Init(qarn::kProcessInit_Default))
            return 1;
        qarn::VUpdateEngineTestAccess::SetCallerPid(engine, std::atoi(argv[1]));
        qarn::StErrorContextInstaller errors(true, true);
        bool gone = qarn::VUpdateEngineTestAccess::WaitForPidToQuit(engine);
        status = gone && errors.GetLastError() == qarn::VE_OK ? 0 : 2;
    }
    return status;
}
