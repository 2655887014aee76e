/*
 * Checks how lines of the mount table are parsed, which mounts count as volumes and which volume a
 * path belongs to. The parser is fed literal lines, while the other tests question the shared
 * XLinuxVolumes object about the running system and so rely on its real mounts.
 */
#include "toolbox/platform/linux/XLinuxVolumes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/ScratchMount.h"
#include "tests/support/TempFolder.h"

namespace qarn {
namespace {

TEST(XLinuxVolumesTest, ReadsMountPointsAndTypesFromMountInfoLines)
{
    struct Row {
        const char* line;
        bool parsed;
        const char* mountPoint;
        const char* type;
    };
    // Escapes are three octal digits: \040 is 4 * 8 = 32, a space, \134 is a backslash and \011 a
    // tab. \9 is no such escape and stays as written. Optional fields before the lone dash vary in
    // number, so the type is found after the dash.
    const Row rows[] = {
        {"27 1 254:0 / / rw,relatime - ext4 /dev/vda rw", true, "/", "ext4"},
        {"36 35 98:0 /mnt1 /mnt/with\\040space rw,noatime master:1 - ext3 /dev/root rw", true, "/mnt/with space",
         "ext3"},
        {"40 27 0:40 / /a\\134b\\011c rw shared:2 master:3 - tmpfs tmpfs rw", true, "/a\\b\tc", "tmpfs"},
        {"41 27 0:41 / /odd\\9 rw - tmpfs tmpfs rw", true, "/odd\\9", "tmpfs"},
        {"21 27 0:20 / /proc rw,relatime - proc proc rw", true, "/proc", "proc"},
        {"garbage", false, "", ""},
        {"1 2 3:4 / /x rw no-separator here", false, "", ""},
        {"1 2 3:4 / /x rw -", false, "", ""},
        {"", false, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        std::string mountPoint;
        std::string type;
        ASSERT_EQ(XLinuxVolumes::ParseMountInfoLine(row.line, mountPoint, type), row.parsed);
        if (row.parsed) {
            EXPECT_EQ(mountPoint, row.mountPoint);
            EXPECT_EQ(type, row.type);
        }
    }
}

TEST(XLinuxVolumesTest, PseudoFileSystemsAreNoVolumes)
{
    XLinuxVolumes& volumes = XLinuxVolumes::Get();
    std::string name;
    EXPECT_TRUE(volumes.GetVolumeNameFromMountPath("/", name));
    EXPECT_EQ(name, "/");
    EXPECT_FALSE(volumes.GetVolumeNameFromMountPath("/proc", name));
    // /proc is no volume, so a path below it belongs to the nearest volume above.
    EXPECT_EQ(volumes.FindVolumeOfRealPath("/proc/self/status"), "/");
}

TEST(XLinuxVolumesTest, ANewMountIsSeenAtOnceAndForgottenWhenGone)
{
    test::TempFolder temp;
    std::filesystem::path point = temp.Path() / "vol";
    std::filesystem::create_directory(point);
    XLinuxVolumes& volumes = XLinuxVolumes::Get();
    std::string name;
    // Asking before the mount exists shows that a negative answer is not kept once it does.
    EXPECT_FALSE(volumes.GetVolumeNameFromMountPath(point.string(), name));
    {
        test::ScratchMount mount(point);
        if (!mount.IsMounted())
            GTEST_SKIP() << mount.Reason();
        EXPECT_TRUE(volumes.GetVolumeNameFromMountPath(point.string(), name));
        EXPECT_EQ(name, point.string());
        EXPECT_EQ(volumes.FindVolumeOfRealPath(point.string() + "/deep/er"), point.string());
        // "volx" begins with the same letters as "vol" but lies outside it, so a match has to end
        // at a path separator.
        EXPECT_NE(volumes.FindVolumeOfRealPath(point.string() + "x/y"), point.string());
    }
    EXPECT_FALSE(volumes.GetVolumeNameFromMountPath(point.string(), name));
}

}  // namespace
}  // namespace qarn
