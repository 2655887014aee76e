// Outside paths resolved against a named root that holds symbolic links leading in, out, nowhere
// and round in a loop: whatever the text, a path that resolves names an item that the system's own
// path resolution also places inside the root. Texts that read as JSON arrays are loaded as
// definitions of roots below it as well, and each root so defined stays inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "fuzz/support/FuzzEnvironment.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileSystemNamespace.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "toolbox/text/VString.h"

namespace qarn::fuzz {
namespace {

namespace fs = std::filesystem;

fs::path sRealRoot;
VFileSystemNamespace* sSpace = nullptr;

void MakeTree()
{
    std::string pattern = (fs::temp_directory_path() / "qarn-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        Fail("no temporary folder");
    fs::path top = pattern;
    fs::create_directories(top / "root" / "sub" / "deep");
    fs::create_directories(top / "outside");
    std::ofstream(top / "root" / "x.txt") << "x";
    std::ofstream(top / "outside" / "secret.txt") << "s";
    fs::create_directory_symlink("sub", top / "root" / "in");
    fs::create_directory_symlink("..", top / "root" / "sub" / "up");
    fs::create_directory_symlink("../..", top / "root" / "sub" / "upup");
    fs::create_directory_symlink(top / "outside", top / "root" / "out");
    fs::create_symlink(top / "outside" / "none", top / "root" / "dangling");
    fs::create_directory_symlink("loop", top / "root" / "loop");
    sRealRoot = fs::canonical(top / "root");
    static fs::path sTop = top;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(sTop, ignored);
    });

    sSpace = new VFileSystemNamespace(nullptr);
    VFolder* root = new VFolder(FromUTF8(sRealRoot.string() + "/"), FPS_POSIX);
    if (sSpace->RegisterFileSystem(VString("box"), root, kFileSystem_Writable) != VE_OK)
        Fail("the root does not register");
    root->Release();
}

// The system's own reading of the path, with every link followed as far as it exists.
bool InsideRoot(const std::string& posix)
{
    std::error_code error;
    fs::path real = fs::weakly_canonical(posix, error);
    if (error)
        return true;  // the system cannot say where it is: nothing to compare
    auto [rootEnd, realAt] = std::mismatch(sRealRoot.begin(), sRealRoot.end(), real.begin(), real.end());
    return rootEnd == sRealRoot.end();
}

void CheckResolution(const VString& path)
{
    VRefPtr<VFileSystem> fileSystem;
    VString relative;
    if (!sSpace->ParsePathWithFileSystem(path, fileSystem, relative))
        return;
    if (!InsideRoot(sRealRoot.string() + "/" + ToUTF8(relative)))
        Fail("a resolved path lies outside its root");
    VRefPtr<VFile> file(sSpace->RetainFile(path, nullptr, 0, true), true);
    if (file && !InsideRoot(ToUTF8(file->GetPath().GetPosixPath())))
        Fail("a resolved file lies outside its root");
}

void LoadDefinitions(const VString& text)
{
    VJSONValue value;
    if (VJSONImporter::ParseString(text, value) != VE_OK || !value.IsArray())
        return;
    VFileSystemNamespace* space = new VFileSystemNamespace(sSpace);
    space->LoadFromJSONArray(value.GetArray());
    // Names whose every definition asks for a root below "box": whichever of them took, it
    // must lie inside.
    std::map<std::string, bool> belowBox;
    VJSONArray* definitions = value.GetArray();
    for (size_t i = 0; i < definitions->GetCount(); ++i) {
        VJSONValue definition = definitions->GetAt(i);
        VString name;
        VString parent;
        if (!definition.IsObject() || definition.GetObject()->GetProperty(VString("name")).GetString(name) != VE_OK)
            continue;
        bool box = definition.GetObject()->GetProperty(VString("parent")).GetString(parent) == VE_OK &&
                   parent.EqualToStringRaw(VString("box"));
        auto [entry, added] = belowBox.emplace(ToUTF8(name), box);
        if (!added)
            entry->second = entry->second && box;
    }
    VFileSystemMap map;
    space->RetainMapOfFileSystems(map);
    for (const auto& [name, fileSystem] : map) {
        auto found = belowBox.find(ToUTF8(name));
        if (found != belowBox.end() && found->second && !InsideRoot(ToUTF8(fileSystem->GetRoot().GetPosixPath())))
            Fail("a definition below the root lies outside it");
    }
    space->Release();
}

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qarn::fuzz::InitToolbox();
    if (!qarn::VTaskMgr::Init(nullptr))
        qarn::fuzz::Fail("no task manager");
    qarn::fuzz::MakeTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qarn::VString text;
    text.FromBlock(data, size, qarn::CS_UTF_8);
    qarn::VString path("/box/");
    path.AppendString(text);
    qarn::fuzz::CheckResolution(path);
    qarn::fuzz::LoadDefinitions(text);
    return 0;
}
