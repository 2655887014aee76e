// A tiny application on the frame: prints what the frame found out about its own bundle, so a
// test can start it from a copied bundle and any working folder.
#include <cstdio>

#include <cstring>

#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/kernel/VProcessIPC.h"

namespace {

// Prints an empty value when there is no folder, which the tests compare with "". The reference
// obtained from RetainFolder is given back after the path has been printed. kind must have at
// least four characters.
void PrintFolder(const qarn::VProcess& process, const char* kind)
{
    const char code[5] = {kind[0], kind[1], kind[2], kind[3], 0};
    qarn::VFolder* folder = process.RetainFolder(qarn::FourCC(code));
    std::printf("%s=%s\n", kind, folder == nullptr ? "" : folder->GetPosixPathBytes().c_str());
    if (folder != nullptr)
        folder->Release();
}

// Takes over the caller's reference: calls pass the result of a Retain method straight in, and it
// is released here once the path is printed. Null is accepted and prints an empty value.
void PrintFile(const char* label, qarn::VFile* file)
{
    std::printf("%s=%s\n", label, file == nullptr ? "" : file->GetPosixPathBytes().c_str());
    if (file != nullptr)
        file->Release();
}

// The label is separate from the kind, so that one kind can be printed twice, before and after its
// folder is made.
void PrintProductFolder(const qarn::VProcess& process, const char* label, qarn::ESystemFolderKind kind, bool create)
{
    qarn::VFolder* folder = process.RetainProductSystemFolder(kind, create);
    std::printf("%s=%s\n", label, folder == nullptr ? "" : folder->GetPosixPathBytes().c_str());
    if (folder != nullptr)
        folder->Release();
}

}  // namespace

int main(int argc, char** argv)
{
    qarn::sProcessCommandLineArgc = argc;
    qarn::sProcessCommandLineArgv = argv;
    // The memory manager is installed before the process object exists and deleted after it is
    // gone. The inner block is there to end the process object's life before the delete below.
    qarn::VObject::sCppMemMgr = new qarn::VCppMemMgr(qarn::eAllocatorFromBundle);
    int status;
    {
        qarn::VProcessIPC process;
        if (!process.Init(qarn::kProcessInit_Default)) {
            // Nothing is printed on this path, so a test sees only the exit status and finds every
            // label empty.
            status = process.GetExitCode();
        } else {
            std::printf("name=%s\n", qarn::ToUTF8(process.GetProductName()).c_str());
            std::printf("version=%s\n", qarn::ToUTF8(process.GetProductVersion()).c_str());
            for (const char* kind : {"EXEC", "PLST", "BNDL", "RSRC", "DTDs"})
                PrintFolder(process, kind);
            qarn::VString executableFolder;
            process.GetExecutableFolderPath().GetPosixPath(executableFolder);
            std::printf("executableFolder=%s\n", qarn::ToUTF8(executableFolder).c_str());
            PrintFile("executable", process.RetainExecutableFile());
            std::printf("resourceFile=%s\n", process.RetainResourceFile() == nullptr ? "none" : "some");
            // "file NAME": the file of that name in the resources, else beside the property list.
            if (argc == 3 && std::strcmp(argv[1], "file") == 0) {
                qarn::VString name(argv[2]);
                // The last argument names the folder to try when the first has no such file; 0
                // stands for no second folder.
                PrintFile("file", process.RetainFile(qarn::FourCC("RSRC"), name, qarn::FourCC("PLST")));
                PrintFile("fileWithoutFallback", process.RetainFile(qarn::FourCC("RSRC"), name, 0));
            }
            if (argc == 2 && std::strcmp(argv[1], "product") == 0) {
                // This query must come before the next one, which creates the folder.
                PrintProductFolder(process, "userDataBefore", qarn::eFK_UserApplicationData, false);
                PrintProductFolder(process, "userData", qarn::eFK_UserApplicationData, true);
                PrintProductFolder(process, "documents", qarn::eFK_UserDocuments, true);
                PrintProductFolder(process, "desktop", qarn::eFK_UserDesktop, false);
            }
            status = 0;
        }
    }
    delete qarn::VObject::sCppMemMgr;
    qarn::VObject::sCppMemMgr = nullptr;
    return status;
}
