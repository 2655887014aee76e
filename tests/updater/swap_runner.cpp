// Runs the swap of the bundles on its own, for tests that kill it part-way:
//   swap_runner <outdated bundle> <up-to-date bundle>
// writes "swap" on standard output just before the swap starts, and exits with 0 when the
// up-to-date bundle was installed, 2 when the swap failed.
#include <cstdio>
#include <string>

#include <unistd.h>

#include "tests/support/CommandLineGlobals.h"
#include "tests/updater/UpdateEngineTestAccess.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/kernel/VCppMemMgr.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 64;
    std::string outdatedOption = std::string("--outdated-app=") + argv[1];
    std::string upToDateOption = std::string("--uptodate-app=") + argv[2];
    qarn::test::CommandLineGlobals commandLine({argv[0], outdatedOption, upToDateOption});
    qarn::VObject::sCppMemMgr = new qarn::VCppMemMgr(qarn::eAllocatorSystem);
    int status;
    {
        qarn::VUpdateEngine engine;
        if (!engine.Init(qarn::kProcessInit_Default))
            return 1;
        qarn::VUpdateEngineTestAccess::SetBundles(engine, argv[1], argv[2]);
        std::string outdated = std::string(argv[1]) + "/";
        std::string upToDate = std::string(argv[2]) + "/";
        qarn::VRefPtr<qarn::VFolder> outdatedFolder(new qarn::VFolder(qarn::FromUTF8(outdated), qarn::FPS_POSIX), true);
        qarn::VRefPtr<qarn::VFolder> upToDateFolder(new qarn::VFolder(qarn::FromUTF8(upToDate), qarn::FPS_POSIX), true);
        // The marker the tests look for: one write on standard output.
        static const char kMarker[] = "swap\n";
        if (::write(STDOUT_FILENO, kMarker, sizeof(kMarker) - 1) < 0)
            return 1;
        qarn::StErrorContextInstaller errors(true, true);
        qarn::VRefPtr<qarn::VFolder> moved(
            qarn::VUpdateEngineTestAccess::SwapApplications(engine, *outdatedFolder, *upToDateFolder, *outdatedFolder),
            true);
        status = moved && errors.GetLastError() == qarn::VE_OK ? 0 : 2;
    }
    return status;
}
