#include "toolbox/kernel/VProcessIPC.h"

#include <cstring>
#include <vector>

#include "toolbox/cmdline/VCommandLineParser.h"
#include "XKernelPlatform.h"
#include "toolbox/system/VFileSystemNotifier.h"
#include "toolbox/system/VSleepNotifier.h"

namespace qarn {

VProcessIPC* VProcessIPC::sInstance = nullptr;

VProcessIPC::VProcessIPC()
{
    sInstance = this;
}

VProcessIPC::~VProcessIPC()
{
    delete fFileSystemNotifier;
    delete fSleepNotifier;
    delete fSignalHandlers;
    sInstance = nullptr;
}

bool VProcessIPC::Init(uint32 flags)
{
    if (!fInitCalled) {
        fInitCalled = true;
        fInitResult = _Init(flags);
    }
    return fInitResult;
}

void VProcessIPC::Run()
{
    VProcess::Run();
    delete fSignalHandlers;
    fSignalHandlers = nullptr;
}

bool VProcessIPC::_Init(uint32 flags)
{
    // Before the help, the version or a refusal is printed: output into a pipe nobody reads
    // must fail as an unwritable stream does, not end the process.
    XProcessIPC::IgnoreBrokenPipes();
    if (!VProcess::Init(flags)) {
        fExitCode = 1;
        return false;
    }

    std::vector<VString> arguments;
    for (int i = 0; i < sProcessCommandLineArgc && sProcessCommandLineArgv != nullptr; ++i) {
        const char* argument = sProcessCommandLineArgv[i];
        if (argument == nullptr)
            continue;
        // The process serial number that the macOS launcher may add is not the application's.
        if (std::strncmp(argument, "-psn_", 5) == 0)
            continue;
        // Read as a file name is read: a byte that is not UTF-8 stays that byte, so that a path
        // given here names the item the caller meant and no other.
        arguments.push_back(XPathBytes::FromBytes(argument));
    }
    int32 result;
    {
        VCommandLineParser parser(arguments);
        result = DoParseCommandLine(parser);
    }
    fExitCode = (result == kCommandLine_Continue || result == kCommandLine_Served) ? 0 : 1;
    if (result != kCommandLine_Continue)
        return false;

    fSignalHandlers = new XProcessIPC();
    if (!fSignalHandlers->Init()) {
        delete fSignalHandlers;
        fSignalHandlers = nullptr;
        fExitCode = 1;
        return false;
    }
    if ((flags & kProcessInit_FileSystemNotifier) != 0)
        fFileSystemNotifier = new VFileSystemNotifier();
    fSleepNotifier = new VSleepNotifier();
    fSleepNotifier->Init();
    return true;
}

int32 VProcessIPC::DoParseCommandLine(VCommandLineParser&)
{
    return kCommandLine_Continue;
}

}  // namespace qarn
