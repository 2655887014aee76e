/*
 * Checks that the permission reported for a path is the one triplet of its mode that applies to
 * the asking process: owner, group or others. Running as root, the test makes files of chosen
 * owner, group and mode, asks once in a child that has become nobody and once as root itself, and
 * compares. A failed query is expected to return an error and set the value to 0.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempFolder.h"
#include "toolbox/platform/linux/XLinuxFSObject.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

constexpr gid_t kExtraGroup = 4242;

// The permission an unprivileged process (uid "nobody", primary group "nogroup", one extra
// group) finds on path, or -1 when the query fails; asked in a child that drops root.
int PermissionAsNobody(const std::string& path)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        return -2;
    pid_t child = ::fork();
    if (child == 0) {
        gid_t groups[] = {kExtraGroup};
        // Root is given up last, as the other two calls need it. setgroups also drops the groups
        // inherited from root: were group 0 kept, the others row, mode 0604 with group 0, would
        // give 0 and not 4.
        if (::setgroups(1, groups) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(100);
        // The answer travels in the exit status: 0 to 7 is a permission, and 100 and 101 lie
        // outside that range.
        uint32 permission = 0;
        ::_exit(XLinuxFSObject(path).GetEffectivePermission(permission) == VE_OK ? static_cast<int>(permission) : 101);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // No row expects -2, so a child that could not be set up fails its row instead of passing for
    // a denied permission.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 100)
        return -2;
    return WEXITSTATUS(status) == 101 ? -1 : WEXITSTATUS(status);
}

TEST(XLinuxFSObjectTest, EffectivePermissionIsTheTripletThatApplies)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases need files of other owners, which only root can make";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    test::TempFolder temp;
    ::chmod(temp.Path().c_str(), 0755);

    struct Row {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        int expected;
    };
    // The ids are copied into the rows, since getpwnam may reuse its static result when
    // PermissionAsNobody calls it again.
    const Row rows[] = {
        {"owned", nobody->pw_uid, 0, 0640, 6},
        {"owner triplet rules even when others have more", nobody->pw_uid, 0, 0047, 0},
        {"primary group", 0, nobody->pw_gid, 0654, 5},
        {"extra group", 0, kExtraGroup, 0630, 3},
        {"others", 0, 0, 0604, 4},
        {"nothing", 0, 0, 0770, 0},
    };
    for (const Row& row : rows) {
        fs::path file = temp.Path() / row.name;
        std::ofstream(file) << "x";
        ASSERT_EQ(::chown(file.c_str(), row.owner, row.group), 0) << row.name;
        ASSERT_EQ(::chmod(file.c_str(), row.mode), 0) << row.name;
        EXPECT_EQ(PermissionAsNobody(file.string()), row.expected) << row.name;
        uint32 permission = 0;
        EXPECT_EQ(XLinuxFSObject(file.string()).GetEffectivePermission(permission), VE_OK) << row.name;
        EXPECT_EQ(permission, 7u) << "root may do anything: " << row.name;
    }
    EXPECT_EQ(PermissionAsNobody((temp.Path() / "missing").string()), -1);
    // 9 is no possible permission, so the 0 found afterwards must come from the call.
    uint32 permission = 9;
    EXPECT_NE(XLinuxFSObject((temp.Path() / "missing").string()).GetEffectivePermission(permission), VE_OK);
    EXPECT_EQ(permission, 0u);
}

}  // namespace
}  // namespace qarn
