/*
 * Checks which language manager a thread gets: its own if it has one, else that of the installed
 * process host, else a default. The tests share the main task and the global host, so each one
 * undoes what it installs; otherwise the next would start with foreign rules.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/kernel/TaskTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "toolbox/kernel/IProcessHost.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/text/VIntlMgr.h"

namespace qarn {
namespace {

using test::MakeTask;

// A process that offers its language services and nothing else.
class IntlHost : public IProcessHost {
public:
    explicit IntlHost(DialectCode dialect) { fManager.Adopt(VIntlMgr::Create(dialect, dialect, 1)); }
    ILogger* GetProcessLogger() const override { return nullptr; }
    IRefCountable* RetainActivityToken(const VString&) override { return nullptr; }
    // The host keeps ownership, so the pointer is good only while the host lives.
    VIntlMgr* GetIntlManager() const override { return fManager.Get(); }

private:
    VRefPtr<VIntlMgr> fManager;
};

// Installs a host for one test.
class ScopedHost {
public:
    // The previous host is read in the initializer list, before the body replaces it. The new one
    // is not owned and must outlive this object.
    explicit ScopedHost(IProcessHost* host) : fPrevious(IProcessHost::Get()) { IProcessHost::Install(host); }
    ~ScopedHost() { IProcessHost::Install(fPrevious); }

private:
    IProcessHost* fPrevious;
};

TEST(VTaskIntlTest, EveryThreadHasLanguageRules)
{
    VIntlMgr* current = VTask::GetCurrentIntlManager();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetDialectCode(), VIntlMgr::ResolveDialectCode(0));
    EXPECT_EQ(VTask::GetWildChar(), VCollator::sDefaultWildChar);

    // The thread's manager is only compared with null, never used, since the thread has ended by
    // then.
    std::atomic<VIntlMgr*> seen{nullptr};
    std::thread([&] { seen = VTask::GetCurrentIntlManager(); }).join();
    EXPECT_NE(seen.load(), nullptr) << "a thread that is not a task";
}

TEST(VTaskIntlTest, ATaskInstallsItsOwnManager)
{
    ASSERT_TRUE(VTask::SetCurrentDialectCode(0x407));
    EXPECT_EQ(VTask::GetCurrentIntlManager()->GetDialectCode(), 0x407);
    EXPECT_EQ(VTask::GetCurrent()->GetDialectCode(), 0x407);
    EXPECT_EQ(VTask::GetCurrentIntlManager()->GetCollationDialectCode(), 0x407);

    // Asking again for the same rules gives a fresh copy of the task's manager, wildcard reset.
    VTask::GetCurrentIntlManager()->GetCollator()->SetWildChar(u'*');
    EXPECT_EQ(VTask::GetWildChar(), u'*');
    // Kept only to compare addresses; it must not be used after the next call replaces the
    // manager.
    VIntlMgr* before = VTask::GetCurrentIntlManager();
    ASSERT_TRUE(VTask::SetCurrentDialectCode(0x407));
    EXPECT_NE(VTask::GetCurrentIntlManager(), before);
    EXPECT_EQ(VTask::GetWildChar(), VCollator::sDefaultWildChar);

    // Drops the task's own manager, so the default rules apply again.
    VTask::SetCurrentIntlManager(nullptr);
    EXPECT_EQ(VTask::GetCurrentIntlManager()->GetDialectCode(), VIntlMgr::ResolveDialectCode(0));
}

TEST(VTaskIntlTest, NewTasksCloneTheProcessManager)
{
    // Declared before the ScopedHost, so it is destroyed after the previous host is back in place.
    IntlHost host(0x40C);
    ScopedHost installed(&host);
    EXPECT_EQ(VTask::GetCurrentIntlManager(), host.GetIntlManager()) << "the main task has none of its own here";

    std::atomic<DialectCode> dialect{0};
    std::atomic<bool> own{false};
    std::atomic<UniChar> processWildChar{0};
    VRefPtr<VTask> task = MakeTask([&](VTask* self) {
        VIntlMgr* manager = VTask::GetCurrentIntlManager();
        dialect = manager->GetDialectCode();
        // The manager in force must be the task's own and a different object from the host's.
        own = manager == self->GetIntlManager() && manager != host.GetIntlManager();
        manager->GetCollator()->SetWildChar(u'%');
        // Read after the clone was changed: a shared collator would show the percent sign here.
        processWildChar = host.GetIntlManager()->GetWildChar();
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(10000));
    EXPECT_EQ(dialect.load(), 0x40C);
    EXPECT_TRUE(own.load());
    EXPECT_EQ(processWildChar.load(), VCollator::sDefaultWildChar) << "the task changed only its clone";
}

TEST(VTaskIntlTest, NumbersReadFromTextStopAtTheTasksDecimalSeparator)
{
    // LC_ALL rules over the number category, whatever else the environment holds.
    bool made = false;
    {
        // The environment is needed only while the manager is created; the numbers below are read
        // after it has been restored.
        test::ScopedEnvironment environment;
        environment.Set("LC_ALL", "de_DE.UTF-8");
        made = VTask::SetCurrentDialectCode(0x407);
    }
    ASSERT_TRUE(made);
    // The comma is the decimal separator here, so reading stops at it and gives 12. The dot below
    // only groups digits and is skipped, so "1.234" gives 1234.
    EXPECT_EQ(VString("12,7").GetLong8(), 12);
    EXPECT_EQ(VString("1.234").GetLong8(), 1234);
    VTask::SetCurrentIntlManager(nullptr);
}

}  // namespace
}  // namespace qarn
