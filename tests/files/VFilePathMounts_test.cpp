// Paths on mount points: a mounted folder named with or without its trailing '/', items inside
// it, and a regular file that is itself a mount point, as containers bind single files.
#include "toolbox/files/VFilePath.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/mount.h>

#include "tests/support/ScratchMount.h"
#include "tests/support/TempFolder.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/platform/posix/XPosixPath.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

std::string Text(const VString& text) { return XPosixPath::ToBytes(text); }
VFilePath Posix(const std::string& bytes) { return VFilePath(XPosixPath::FromBytes(bytes), FPS_POSIX); }

// A single file bound over another for the life of the object.
class FileBindMount {
public:
    // Binding a file usually needs privileges that a test run may lack. A failure is therefore
    // kept as a reason, with which the test skips itself instead of failing.
    FileBindMount(const fs::path& source, const fs::path& target) : fTarget(target)
    {
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0)
            fMounted = true;
        else
            fReason = std::string("cannot bind-mount a file here: ") + std::strerror(errno);
    }
    ~FileBindMount()
    {
        // Unmounts only what this object mounted. MNT_DETACH takes the mount out of the tree even
        // while a file on it is still open.
        if (fMounted)
            ::umount2(fTarget.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same target a second time.
    FileBindMount(const FileBindMount&) = delete;
    FileBindMount& operator=(const FileBindMount&) = delete;

    bool IsMounted() const { return fMounted; }
    const std::string& Reason() const { return fReason; }

private:
    fs::path fTarget;
    bool fMounted = false;
    std::string fReason;
};

class VFilePathMountsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Expected results are built from this text, so links in the temporary path are resolved
        // first.
        fReal = fTemp.RealPath();
        ASSERT_FALSE(fReal.empty());
    }

    test::TempFolder fTemp;
    std::string fReal;
};

TEST_F(VFilePathMountsTest, AMountedFolderIsTheSameFolderWithOrWithoutItsSlash)
{
    const fs::path point = fs::path(fReal) / "mnt";
    fs::create_directory(point);
    // Mounted before "sub" is created: anything made in the folder earlier would be hidden beneath
    // the mount.
    test::ScratchMount mount(point);
    if (!mount.IsMounted())
        GTEST_SKIP() << mount.Reason();
    fs::create_directory(point / "sub");
    std::ofstream(point / "sub" / "file.txt") << "x";
    const std::string mnt = point.string();
    struct Row {
        std::string posix;
        std::string native;
        std::string backPosix;
        bool folder;
    };
    // In the native form the mount point is the volume and ':' separates the parts, so
    // "/sub/file.txt" below it becomes ":sub:file.txt", and a final ':' marks a folder. "sub"
    // without a slash is not reported as a folder although it is one on disk; only the mount point
    // itself gets its slash back, as backPosix shows in the first row.
    const Row rows[] = {
        {mnt, mnt + ":", mnt + "/", true},
        {mnt + "/", mnt + ":", mnt + "/", true},
        {mnt + "/.", mnt + ":", mnt + "/", true},
        {mnt + "/sub", mnt + ":sub", mnt + "/sub", false},
        {mnt + "/sub/", mnt + ":sub:", mnt + "/sub/", true},
        {mnt + "/sub/file.txt", mnt + ":sub:file.txt", mnt + "/sub/file.txt", false},
        {mnt + "/sub/missing", mnt + ":sub:missing", mnt + "/sub/missing", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.posix);
        const VFilePath path = Posix(row.posix);
        ASSERT_TRUE(path.IsValid());
        EXPECT_EQ(Text(path.GetPath()), row.native);
        EXPECT_EQ(path.IsFolder(), row.folder);
        EXPECT_EQ(Text(path.GetPosixPath()), row.backPosix);
        // Native, POSIX and native again name the same item.
        EXPECT_EQ(Text(Posix(Text(path.GetPosixPath())).GetPath()), row.native);
    }
    // The mount point typed without '/' is a folder that exists and holds its items.
    VRefPtr<VFolder> folder(new VFolder(Posix(mnt)), true);
    EXPECT_TRUE(folder->Exists());
    VRefPtr<VFile> file(new VFile(Posix(mnt + "/sub/file.txt")), true);
    EXPECT_TRUE(file->Exists());
}

TEST_F(VFilePathMountsTest, ABindMountedFileIsAFileOfTheVolumeThatHoldsIt)
{
    const fs::path source = fs::path(fReal) / "source.json";
    const fs::path target = fs::path(fReal) / "client.json";
    // The contents differ so that the read at the end can tell which file it got. Both are written
    // before the bind, since a later write to the target would end up in the source.
    std::ofstream(source) << "{\"from\": \"source\"}";
    std::ofstream(target) << "{}";
    FileBindMount bind(source, target);
    if (!bind.IsMounted())
        GTEST_SKIP() << bind.Reason();
    const VFilePath folder = Posix(fReal + "/");
    const VFilePath path = Posix(target.string());
    ASSERT_TRUE(path.IsValid());
    EXPECT_TRUE(path.IsFile());
    VFilePath parent;
    path.GetFolder(parent);
    // A mounted folder is a volume of its own, but a mounted file must not become one: its parent
    // has to be the same native path as the folder that contains it.
    EXPECT_EQ(Text(parent.GetPath()), Text(folder.GetPath())) << "the file lies in its folder's volume";
    EXPECT_EQ(Text(path.GetPosixPath()), target.string());
    EXPECT_EQ(Text(Posix(Text(path.GetPosixPath())).GetPath()), Text(path.GetPath()));

    // It reads back as the file bound there.
    VRefPtr<VFile> file(new VFile(path), true);
    EXPECT_TRUE(file->Exists());
    VString content;
    EXPECT_EQ(file->GetContentAsString(content, CS_UTF_8, CR_MODE_NONE), VE_OK);
    // Getting "{}" here would mean that the covered file was read instead of the bound one.
    EXPECT_EQ(Text(content), "{\"from\": \"source\"}");
}

}  // namespace
}  // namespace qarn
