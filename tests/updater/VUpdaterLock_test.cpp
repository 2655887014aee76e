// The lock of an install location, seen from the updater program: sibling applications of one
// folder update at the same time, and a second updater of one application stops at once.
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"
#include "tests/updater/UpdaterRunTest.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;
using test::Describe;


class UpdaterLock : public test::UpdaterRunTest {
protected:

    // An installed application of that name and its up-to-date copy.
    void MakeApplication(const std::string& name)
    {
        test::MakeBundle(fApplications / name, "1.0", 1024 * 1024, 40);
        test::MakeBundle(fRoot / "Downloads" / name, "2.0", 1024 * 1024, 40);
    }

    test::ChildOptions Updater(const std::string& name) const
    {
        test::ChildOptions run;
        run.program = kUpdater;
        run.arguments = {"--silent", "--log-dir=" + (fRoot / "logs" / name).string(), (fApplications / name).string(),
                         (fRoot / "Downloads" / name).string()};
        run.environment = Environment();
        return run;
    }

    std::string Logs(const std::string& name) const { return UpdaterRunTest::Logs(fRoot / "logs" / name); }

    bool IsUpdated(const std::string& name) const
    {
        return Describe(fApplications / name) == Describe(fRoot / "Downloads" / name);
    }

    // Holds the lock of an application the way its running updater does; -1 when it could not.
    int HoldLockOf(const std::string& name) const
    {
        const fs::path lock = fApplications / ("." + name + ".updater-lock");
        int descriptor = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            ::close(descriptor);
            return -1;
        }
        return descriptor;
    }

};

TEST_F(UpdaterLock, SiblingApplicationsOfOneFolderAreUpdatedAtTheSameTime)
{
    MakeApplication("App.app");
    MakeApplication("Other.app");
    test::ChildResult app;
    test::ChildResult other;
    std::thread first([&] { app = test::RunChild(Updater("App.app")); });
    std::thread second([&] { other = test::RunChild(Updater("Other.app")); });
    first.join();
    second.join();
    ASSERT_TRUE(app.exited && other.exited);
    EXPECT_EQ(app.status, 0) << Logs("App.app");
    EXPECT_EQ(other.status, 0) << Logs("Other.app");
    EXPECT_TRUE(IsUpdated("App.app"));
    EXPECT_TRUE(IsUpdated("Other.app"));

    // However long the sibling's update holds its lock.
    MakeApplication("Third.app");
    const int held = HoldLockOf("Other.app");
    ASSERT_GE(held, 0);
    test::ChildResult third = test::RunChild(Updater("Third.app"));
    ::close(held);
    ASSERT_TRUE(third.exited);
    EXPECT_EQ(third.status, 0) << Logs("Third.app");
    EXPECT_TRUE(IsUpdated("Third.app"));
}

TEST_F(UpdaterLock, ASecondUpdaterOfOneApplicationFailsAtOnceNamingTheOtherUpdate)
{
    MakeApplication("App.app");
    const auto before = Describe(fApplications / "App.app");
    const int held = HoldLockOf("App.app");
    ASSERT_GE(held, 0);
    test::ChildResult second = test::RunChild(Updater("App.app"));
    ASSERT_TRUE(second.exited);
    EXPECT_EQ(second.status, 2);
    const std::string log = Logs("App.app");
    EXPECT_NE(log.find("Another update is in progress for " + (fApplications / "App.app").string() + "/"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("is held by another updater"), std::string::npos) << log;
    EXPECT_NE(log.find("The updated application could not be copied from"), std::string::npos) << log;
    EXPECT_EQ(Describe(fApplications / "App.app"), before);
    EXPECT_EQ(test::SortedListing(fApplications), ".App.app.updater-lock App.app ");

    // The lock file stays, and the next updater takes it once the first has let go.
    ::close(held);
    test::ChildResult next = test::RunChild(Updater("App.app"));
    ASSERT_TRUE(next.exited);
    EXPECT_EQ(next.status, 0) << Logs("App.app");
    EXPECT_TRUE(IsUpdated("App.app"));
}

}  // namespace
}  // namespace qarn
