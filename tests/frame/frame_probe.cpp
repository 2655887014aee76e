// A tiny application on the frame: prints what the frame found out about its own bundle, so a
// test can start it from a copied bundle and any working folder.
#include <cstdio>

#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/kernel/VProcessIPC.h"

namespace {

void PrintFolder(const qarn::VProcess& process, const char* kind)
{
    const char code[5] = {kind[0], kind[1], kind[2], kind[3], 0};
    qarn::VFolder* folder = process.RetainFolder(qarn::FourCC(code));
    std::printf("%s=%s\n", kind, folder == nullptr ? "" : folder->GetPosixPathBytes().c_str());
    if (folder != nullptr)
        folder->Release();
}

}  // namespace

int main(int argc, char** argv)
{
    qarn::sProcessCommandLineArgc = argc;
    qarn::sProcessCommandLineArgv = argv;
    qarn::VObject::sCppMemMgr = new qarn::VCppMemMgr(qarn::eAllocatorFromBundle);
    int status;
    {
        qarn::VProcessIPC process;
        if (!process.Init(qarn::kProcessInit_Default)) {
            status = process.GetExitCode();
        } else {
            std::printf("name=%s\n", qarn::ToUTF8(process.GetProductName()).c_str());
            std::printf("version=%s\n", qarn::ToUTF8(process.GetProductVersion()).c_str());
            for (const char* kind : {"EXEC", "PLST", "BNDL", "RSRC", "DTDs"})
                PrintFolder(process, kind);
            status = 0;
        }
    }
    delete qarn::VObject::sCppMemMgr;
    qarn::VObject::sCppMemMgr = nullptr;
    return status;
}
