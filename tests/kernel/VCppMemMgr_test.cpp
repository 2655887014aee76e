/*
 * Checks the memory manager with both of its back ends, the system heap and the toolbox arenas,
 * and the leaks checker that belongs to it. Tests that need a manager build their own, so counters
 * and arenas start empty and the exact numbers can be compared. An arena manager serves nothing
 * until AddVirtualAllocation hands it an area, which it spreads evenly over four arenas; the
 * expected sizes follow from that. The leaks checker counts blocks allocated after SetEnabled, and
 * two tests use it without any manager.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kernel/TaskTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFiles.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/kernel/VTask.h"

namespace qarn {
namespace {

constexpr size_t kMiB = 1024 * 1024;

TEST(VCppMemMgrTest, AllocatorNameChoosesTheArenasOnlyForQarn)
{
    struct Row {
        const char* name;
        EAllocatorKind kind;
    };
    // The whole name has to match, whatever its case: "QARN" selects the arenas, while "qarnx", an
    // empty name and no name at all fall back to the system allocator.
    const Row rows[] = {
        {nullptr, eAllocatorSystem}, {"", eAllocatorSystem},     {"stdlib", eAllocatorSystem},
        {"qarnx", eAllocatorSystem}, {"other", eAllocatorSystem}, {"qarn", eAllocatorToolbox},
        {"QARN", eAllocatorToolbox}, {"Qarn", eAllocatorToolbox},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VCppMemMgr::KindForAllocatorName(row.name), row.kind) << (row.name ? row.name : "(none)");

    // A test program has no bundle property: the system allocator serves it.
    VCppMemMgr fromBundle(eAllocatorFromBundle);
    EXPECT_TRUE(fromBundle.IsSystemAllocator());
    // The system allocator has no arenas to feed, so it refuses the area, and the total read below
    // stays at 1 MiB instead of growing by 40.
    EXPECT_FALSE(fromBundle.AddVirtualAllocation(40 * kMiB, nullptr, false));
    void* block = fromBundle.Malloc(100, false, FourCC("test"));
    ASSERT_NE(block, nullptr);
    EXPECT_GE(fromBundle.GetPtrSize(block), 100u);
    fromBundle.Free(block);
    EXPECT_EQ(fromBundle.GetAllocatedMem(), 1048576u);
}

TEST(VCppMemMgrTest, ArenasServeOnlyTheMemoryHandedToThem)
{
    VCppMemMgr manager(eAllocatorToolbox);
    EXPECT_FALSE(manager.IsSystemAllocator());
    EXPECT_EQ(manager.GetArenaCount(), 4);
    // The four arenas exist from construction but own no memory yet, so even one byte cannot be
    // served.
    EXPECT_EQ(manager.Malloc(1, false, FourCC("test")), nullptr);

    // The call succeeds, yet an area this small adds nothing: the total stays 0 and the next
    // request still fails. A true result alone does not mean that there is memory to allocate
    // from.
    EXPECT_TRUE(manager.AddVirtualAllocation(8 * kMiB, nullptr, false));
    EXPECT_EQ(manager.GetAllocatedMem(), 0u);
    EXPECT_EQ(manager.Malloc(1, false, FourCC("test")), nullptr);

    EXPECT_TRUE(manager.AddVirtualAllocation(40 * kMiB, nullptr, false));
    // 40 MiB over four arenas gives 10 MiB each. A block has to fit into one arena, so the 11 MiB
    // request below fails although 40 MiB are free in total.
    EXPECT_EQ(manager.GetLargestArenaSize(), 10 * kMiB);
    EXPECT_EQ(manager.GetAllocatedMem(), 40 * kMiB);
    EXPECT_EQ(manager.Malloc(11 * kMiB, false, FourCC("test")), nullptr);

    void* block = manager.Malloc(1, false, FourCC("test"));
    ASSERT_NE(block, nullptr);
    // Even a one-byte block starts at a multiple of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    manager.Free(block);
    manager.Free(nullptr);
    // A block from before the manager existed goes back to the system heap.
    manager.Free(std::malloc(32));
}

TEST(VCppMemMgrTest, EveryAllocationHandedOverAddsItsMemory)
{
    VCppMemMgr manager(eAllocatorToolbox);
    // Blocks of 4 MiB until the arenas hold no more; each is kept to the end.
    std::vector<void*> blocks;
    // Returns how many blocks this call obtained. They stay in the outer vector, so a second call
    // can only draw on memory added since the first. The memset writes each block to its last
    // byte, which shows that the memory is really usable.
    auto fill = [&] {
        size_t taken = 0;
        while (void* block = manager.Malloc(4 * kMiB, false, FourCC("test"))) {
            std::memset(block, 1, 4 * kMiB);
            blocks.push_back(block);
            ++taken;
        }
        return taken;
    };
    ASSERT_TRUE(manager.AddVirtualAllocation(40 * kMiB, nullptr, false));
    const size_t first = fill();
    EXPECT_GT(first, 0u);

    ASSERT_TRUE(manager.AddVirtualAllocation(40 * kMiB, nullptr, false));
    EXPECT_EQ(manager.GetAllocatedMem(), 80 * kMiB);
    // Each arena now has 10 MiB from the first area and 10 MiB from the second, hence 20 MiB.
    VMemStats stats;
    manager.GetStatistics(stats);
    for (int32 i = 0; i < stats.fArenaCount; ++i)
        EXPECT_EQ(stats.fArenas[i].fTotalBytes, 20 * kMiB) << "arena " << i;
    EXPECT_EQ(fill(), first) << "the second 40 MiB serve as many blocks as the first";

    // A larger area raises the largest request that can be served.
    EXPECT_EQ(manager.Malloc(15 * kMiB, false, FourCC("test")), nullptr);
    // The 15 MiB request just failed although each arena owns 20 MiB, because that is two separate
    // pieces of 10. This area gives each arena a single piece of 80 / 4 = 20 MiB, which is large
    // enough.
    ASSERT_TRUE(manager.AddVirtualAllocation(80 * kMiB, nullptr, false));
    // This is the largest single piece, not the arena's sum, which is now 10 + 10 + 20 = 40 MiB.
    EXPECT_EQ(manager.GetLargestArenaSize(), 20 * kMiB);
    void* large = manager.Malloc(15 * kMiB, false, FourCC("test"));
    EXPECT_NE(large, nullptr);
    manager.Free(large);
    for (void* block : blocks)
        manager.Free(block);
    // With the large block and all the 4 MiB blocks returned, no bytes may remain in use,
    // whichever area they came from.
    manager.GetStatistics(stats);
    EXPECT_EQ(stats.fUsedBytes, 0u);
}

TEST(VCppMemMgrTest, ReallocKeepsTheFirstBytesAndTheOldBlockOnFailure)
{
    for (EAllocatorKind kind : {eAllocatorSystem, eAllocatorToolbox}) {
        VCppMemMgr manager(kind);
        // The result is left unchecked on purpose: the system allocator answers false here and
        // needs no area.
        manager.AddVirtualAllocation(40 * kMiB, nullptr, false);
        auto* block = static_cast<char*>(manager.Malloc(300, false, FourCC("test")));
        ASSERT_NE(block, nullptr) << kind;
        // The cast wraps for values beyond the range of char. The checks below use the same cast,
        // so both sides wrap alike.
        for (int i = 0; i < 300; ++i)
            block[i] = static_cast<char>(i);
        auto* smaller = static_cast<char*>(manager.Realloc(block, 40));
        ASSERT_NE(smaller, nullptr) << kind;
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(smaller[i], static_cast<char>(i)) << kind;
        // Only the first 40 bytes are defined now, since the block was cut to 40 before it grows
        // to 5000.
        auto* larger = static_cast<char*>(manager.Realloc(smaller, 5000));
        ASSERT_NE(larger, nullptr) << kind;
        // The length is given because the pattern begins with a zero byte, at which a string
        // comparison would stop.
        EXPECT_EQ(std::memcmp(larger, "\x00\x01\x02\x03", 4), 0) << kind;
        EXPECT_GE(manager.GetPtrSize(larger), 5000u) << kind;
        // Only the arenas have a known ceiling, here 10 MiB, so only they can be made to fail with
        // a 20 MiB request.
        if (kind == eAllocatorToolbox) {
            // Larger than any arena: the old block stays valid.
            EXPECT_EQ(manager.Realloc(larger, 20 * kMiB), nullptr);
            EXPECT_EQ(larger[3], 3);
        }
        // A size of 0 gives null with either allocator. The test treats the old block as gone from
        // here on and neither reads nor frees it again.
        EXPECT_EQ(manager.Realloc(larger, 0), nullptr) << kind;
        auto* cleared = static_cast<unsigned char*>(manager.Calloc(10, 7, FourCC("test")));
        ASSERT_NE(cleared, nullptr) << kind;
        // Calloc has to clear all 10 * 7 = 70 bytes, even where the memory was used and freed
        // before.
        for (int i = 0; i < 70; ++i)
            ASSERT_EQ(cleared[i], 0) << kind;
        manager.Free(cleared);
    }
}

// Filled by the purge handler below, which captures nothing and so needs a place outside the test.
// Entry i of both vectors belongs to the same call; the test clears them before use.
std::vector<int32> sPurgedArenas;
std::vector<bool> sFirstCalls;

TEST(VCppMemMgrTest, ExhaustedArenasArePurgedInTurnThenTheRequestFails)
{
    VCppMemMgr manager(eAllocatorToolbox);
    ASSERT_TRUE(manager.AddVirtualAllocation(40 * kMiB, nullptr, false));
    sPurgedArenas.clear();
    sFirstCalls.clear();
    // The handler only records and frees nothing, so purging cannot rescue the request and every
    // arena gets its turn.
    manager.SetPurgeHandlerProc([](int32 arena, size_t, bool first) {
        sPurgedArenas.push_back(arena);
        sFirstCalls.push_back(first);
    });
    // Each arena holds one 8 MiB block (the class of 5 MiB), so the fifth request fails.
    std::vector<void*> blocks;
    // An 8 MiB block leaves 2 MiB of a 10 MiB arena, too little for another, so four requests use
    // up all four arenas without any purge.
    for (int i = 0; i < 4; ++i) {
        blocks.push_back(manager.Malloc(5 * kMiB, false, FourCC("test")));
        ASSERT_NE(blocks.back(), nullptr) << i;
    }
    EXPECT_TRUE(sPurgedArenas.empty());
    EXPECT_EQ(manager.Malloc(5 * kMiB, false, FourCC("test")), nullptr);
    EXPECT_EQ(sPurgedArenas, (std::vector<int32>{0, 1, 2, 3}));
    // The flag is set only for the first arena of a round, so a handler can tell where a new round
    // starts.
    EXPECT_EQ(sFirstCalls, (std::vector<bool>{true, false, false, false}));
    // Freed, a block serves the next request of its class.
    manager.Free(blocks[2]);
    // 6 MiB falls into the same 8 MiB class as 5 MiB, so the block just freed fits and comes back
    // at the same address.
    EXPECT_EQ(manager.Malloc(6 * kMiB, false, FourCC("test")), blocks[2]);

    sPurgedArenas.clear();
    // Outside a failed request, -1 leads to one handler call, for arena 0, and not to a round over
    // all arenas.
    manager.PurgeMem(-1);
    EXPECT_EQ(sPurgedArenas, (std::vector<int32>{0}));
    VMemStats stats;
    manager.GetStatistics(stats);
    EXPECT_FALSE(stats.fSystemAllocator);
    EXPECT_EQ(stats.fArenaCount, 4);
    EXPECT_EQ(stats.fTotalBytes, 40 * kMiB);
    EXPECT_EQ(stats.fFailedCount, 1u);
    // Four purges from the failed request and one from PurgeMem.
    EXPECT_EQ(stats.fPurgeCount, 5u);
    EXPECT_EQ(stats.fBlockCount, 4u);
    // Four blocks at first and one after the free. The failed request is counted in fFailedCount
    // and not here.
    EXPECT_EQ(stats.fMallocCount, 5u);
    EXPECT_EQ(stats.fFreeCount, 1u);
    // Use is counted in class sizes, not requested ones: 4 * 8 = 32 MiB, although the callers
    // asked for 5 or 6 MiB each.
    EXPECT_EQ(stats.fUsedBytes, 4 * 8 * kMiB);
    EXPECT_EQ(stats.fArenas[2].fBlockCount, 1u);
    VMemHog* hog = manager.RegisterMemHog();
    ASSERT_NE(hog, nullptr);
    EXPECT_EQ(hog->fTaskID, VTask::GetCurrent()->GetID());
    manager.UnRegisterMemHog(hog);
}

TEST(VCppMemMgrTest, ManyTasksAllocateAndFreeAtOnce)
{
    VCppMemMgr manager(eAllocatorToolbox);
    ASSERT_TRUE(manager.AddVirtualAllocation(64 * kMiB, nullptr, false));
    // Switched on before the tasks start, so the checker sees both the allocation and the release
    // of every block they use.
    manager.GetLeaksChecker().SetEnabled(true);
    std::atomic<int> corrupted{0};
    std::vector<VRefPtr<VTask>> tasks;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds because the test waits for the tasks before those locals end.
        tasks.push_back(test::MakeTask([&, t](VTask*) {
            std::vector<unsigned char*> blocks;
            for (int round = 0; round < 2000; ++round) {
                // Sizes run from 1 to 700 and differ between tasks. Task 1 in round 20 gets (740 +
                // 11) % 700 + 1 = 52 bytes.
                size_t size = 1 + static_cast<size_t>((round * 37 + t * 11) % 700);
                auto* block = static_cast<unsigned char*>(manager.Malloc(size, false, FourCC("test")));
                if (block == nullptr) {
                    // A failed allocation counts as an error too; the block is skipped because
                    // there is nothing to fill.
                    ++corrupted;
                    continue;
                }
                // Tasks fill their blocks with 1 to 4, so a block handed to two tasks at once
                // would show a foreign value.
                std::memset(block, t + 1, size);
                blocks.push_back(block);
                // Holds the last 50 blocks and frees the oldest, so that memory released by one
                // task is soon reused while others are allocating.
                if (blocks.size() > 50) {
                    unsigned char* old = blocks.front();
                    if (old[0] != t + 1)
                        ++corrupted;
                    manager.Free(old);
                    blocks.erase(blocks.begin());
                }
            }
            for (unsigned char* block : blocks)
                manager.Free(block);
        }));
        ASSERT_TRUE(tasks.back()->Run());
    }
    for (auto& task : tasks)
        EXPECT_TRUE(task->WaitForDeath(60000));
    EXPECT_EQ(corrupted.load(), 0);
    EXPECT_EQ(manager.GetLeaksChecker().GetCount(), 0);
    VMemStats stats;
    manager.GetStatistics(stats);
    EXPECT_EQ(stats.fBlockCount, 0u);
    EXPECT_EQ(stats.fMallocCount, stats.fFreeCount);
}

using test::ReadAll;

// What is still allocated is reported with its size and tag, by either allocator; a realloc's
// new block carries the tag 'grow'.
TEST(VCppMemMgrTest, LeakReportListsTheBlocksStillAllocated)
{
    test::TempFolder folder;
    const std::string report = folder.Path().string() + "/report.leaks";
    const std::regex stamp("^[A-Z][a-z]+day, [A-Z][a-z]+ \\d\\d, \\d{4} \\d\\d:\\d\\d:\\d\\d [AP]M\n");
    for (EAllocatorKind kind : {eAllocatorSystem, eAllocatorToolbox}) {
        SCOPED_TRACE(kind);
        VCppMemMgr manager(kind);
        manager.AddVirtualAllocation(40 * kMiB, nullptr, false);
        // Allocated before the checker is switched on, so it is not recorded. Freeing it later,
        // with the checker running, must not disturb the count.
        void* before = manager.Malloc(10, false, FourCC("old "));
        VLeaksChecker& checker = manager.GetLeaksChecker();
        checker.SetEnabled(true);
        void* text = manager.Malloc(24, false, FourCC("str "));
        void* buffer = manager.Malloc(100, false, FourCC("memb"));
        // The record of the 100-byte block is replaced by one for 3000 bytes, so the old tag must
        // be absent from the report.
        buffer = manager.Realloc(buffer, 3000);
        ASSERT_NE(buffer, nullptr);
        manager.Free(before);
        EXPECT_EQ(checker.GetCount(), 2);

        ASSERT_TRUE(checker.WriteReport(report));
        std::string written = ReadAll(report);
        EXPECT_TRUE(std::regex_search(written, stamp)) << written;
        // The stamp ends its own line, so the leading line break here demands an empty line before
        // the count.
        EXPECT_NE(written.find("\nYou have 2 leaks:\n\n"), std::string::npos) << written;
        EXPECT_NE(written.find(" 24 bytes 'str '\n"), std::string::npos) << written;
        EXPECT_NE(written.find(" 3000 bytes 'grow'\n"), std::string::npos) << written;
        EXPECT_EQ(written.find("memb"), std::string::npos) << written;

        manager.Free(buffer);
        ASSERT_TRUE(checker.WriteReport(report));
        // A single leak has its own wording.
        EXPECT_NE(ReadAll(report).find("\nYou have one leak:\n\n"), std::string::npos);
        manager.Free(text);
        ASSERT_TRUE(checker.WriteReport(report));
        written = ReadAll(report);
        EXPECT_TRUE(written.ends_with("\nNo memory leaks.\n")) << written;
    }
    // A report that cannot be created, here because its folder does not exist, is answered with
    // false.
    EXPECT_FALSE(VLeaksChecker().WriteReport(folder.Path().string() + "/missing/report.leaks"));
}

TEST(VCppMemMgrTest, LeakReportSitsBesideTheBundle)
{
    struct Row {
        const char* bundle;
        const char* path;
    };
    // A trailing slash is ignored and only the last extension of the last path component is cut:
    // "My.Tool.app" gives "My.Tool". Dots in a folder name, or one that starts the name, do not
    // count as an extension.
    const Row rows[] = {
        {"/opt/Updater.app", "/opt/Updater.run.leaks"},
        {"/opt/Updater.app/", "/opt/Updater.run.leaks"},
        {"/opt/My.Tool.app", "/opt/My.Tool.run.leaks"},
        {"/opt/plain", "/opt/plain.run.leaks"},
        {"/opt.d/plain", "/opt.d/plain.run.leaks"},
        {"/opt/.hidden", "/opt/.hidden.run.leaks"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VLeaksChecker::GetDumpFilePath(row.bundle, "run"), row.path) << row.bundle;
}

// The table grows, drops removed blocks as it rebuilds, and keeps every live block findable.
TEST(VCppMemMgrTest, LeaksCheckerKeepsManyBlocksThroughGrowthAndRemovals)
{
    VLeaksChecker checker;
    // Serves only as a supply of 20000 distinct addresses; its contents are never read. Being
    // static keeps it off the stack.
    static char blocks[20000];
    // Later rounds register the same addresses again, so removed entries must neither hide nor
    // duplicate new ones.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20000; ++i)
            ASSERT_TRUE(checker.RegisterBlock(blocks + i, static_cast<uint64>(i), i));
        for (int i = 0; i < 20000; i += 2)
            checker.UnregisterBlock(blocks + i);
        ASSERT_EQ(checker.GetCount(), 10000);
        std::vector<VLeaksChecker::Block> live = checker.GetBlocks();
        ASSERT_EQ(live.size(), 10000u);
        // The even blocks are gone, so entry k must be block 2k + 1: k = 3 gives address blocks +
        // 7 and size 7. This also fixes the order of GetBlocks, which is ascending by address
        // here.
        for (size_t k = 0; k < live.size(); ++k) {
            ASSERT_EQ(live[k].fAddress, blocks + 2 * k + 1);
            ASSERT_EQ(live[k].fSize, 2 * k + 1);
        }
        for (int i = 1; i < 20000; i += 2)
            checker.UnregisterBlock(blocks + i);
        ASSERT_EQ(checker.GetCount(), 0);
    }
    checker.RegisterBlock(blocks, 1, 0);
    checker.Clear();
    EXPECT_EQ(checker.GetCount(), 0);
    EXPECT_TRUE(checker.GetBlocks().empty());
}

}  // namespace
}  // namespace qarn
