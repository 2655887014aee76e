#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/kernel/TaskTestSupport.h"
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
    EXPECT_EQ(manager.Malloc(1, false, FourCC("test")), nullptr);

    EXPECT_TRUE(manager.AddVirtualAllocation(8 * kMiB, nullptr, false));
    EXPECT_EQ(manager.GetAllocatedMem(), 0u);
    EXPECT_EQ(manager.Malloc(1, false, FourCC("test")), nullptr);

    EXPECT_TRUE(manager.AddVirtualAllocation(40 * kMiB, nullptr, false));
    EXPECT_EQ(manager.GetLargestArenaSize(), 10 * kMiB);
    EXPECT_EQ(manager.GetAllocatedMem(), 40 * kMiB);
    EXPECT_EQ(manager.Malloc(11 * kMiB, false, FourCC("test")), nullptr);

    void* block = manager.Malloc(1, false, FourCC("test"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    manager.Free(block);
    manager.Free(nullptr);
    // A block from before the manager existed goes back to the system heap.
    manager.Free(std::malloc(32));
}

TEST(VCppMemMgrTest, ReallocKeepsTheFirstBytesAndTheOldBlockOnFailure)
{
    for (EAllocatorKind kind : {eAllocatorSystem, eAllocatorToolbox}) {
        VCppMemMgr manager(kind);
        manager.AddVirtualAllocation(40 * kMiB, nullptr, false);
        auto* block = static_cast<char*>(manager.Malloc(300, false, FourCC("test")));
        ASSERT_NE(block, nullptr) << kind;
        for (int i = 0; i < 300; ++i)
            block[i] = static_cast<char>(i);
        auto* smaller = static_cast<char*>(manager.Realloc(block, 40));
        ASSERT_NE(smaller, nullptr) << kind;
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(smaller[i], static_cast<char>(i)) << kind;
        auto* larger = static_cast<char*>(manager.Realloc(smaller, 5000));
        ASSERT_NE(larger, nullptr) << kind;
        EXPECT_EQ(std::memcmp(larger, "\x00\x01\x02\x03", 4), 0) << kind;
        EXPECT_GE(manager.GetPtrSize(larger), 5000u) << kind;
        if (kind == eAllocatorToolbox) {
            // Larger than any arena: the old block stays valid.
            EXPECT_EQ(manager.Realloc(larger, 20 * kMiB), nullptr);
            EXPECT_EQ(larger[3], 3);
        }
        EXPECT_EQ(manager.Realloc(larger, 0), nullptr) << kind;
        auto* cleared = static_cast<unsigned char*>(manager.Calloc(10, 7, FourCC("test")));
        ASSERT_NE(cleared, nullptr) << kind;
        for (int i = 0; i < 70; ++i)
            ASSERT_EQ(cleared[i], 0) << kind;
        manager.Free(cleared);
    }
}

std::vector<int32> sPurgedArenas;
std::vector<bool> sFirstCalls;

TEST(VCppMemMgrTest, ExhaustedArenasArePurgedInTurnThenTheRequestFails)
{
    VCppMemMgr manager(eAllocatorToolbox);
    ASSERT_TRUE(manager.AddVirtualAllocation(40 * kMiB, nullptr, false));
    sPurgedArenas.clear();
    sFirstCalls.clear();
    manager.SetPurgeHandlerProc([](int32 arena, size_t, bool first) {
        sPurgedArenas.push_back(arena);
        sFirstCalls.push_back(first);
    });
    // Each arena holds one 8 MiB block (the class of 5 MiB), so the fifth request fails.
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i) {
        blocks.push_back(manager.Malloc(5 * kMiB, false, FourCC("test")));
        ASSERT_NE(blocks.back(), nullptr) << i;
    }
    EXPECT_TRUE(sPurgedArenas.empty());
    EXPECT_EQ(manager.Malloc(5 * kMiB, false, FourCC("test")), nullptr);
    EXPECT_EQ(sPurgedArenas, (std::vector<int32>{0, 1, 2, 3}));
    EXPECT_EQ(sFirstCalls, (std::vector<bool>{true, false, false, false}));
    // Freed, a block serves the next request of its class.
    manager.Free(blocks[2]);
    EXPECT_EQ(manager.Malloc(6 * kMiB, false, FourCC("test")), blocks[2]);

    sPurgedArenas.clear();
    manager.PurgeMem(-1);
    EXPECT_EQ(sPurgedArenas, (std::vector<int32>{0}));
    VMemHog* hog = manager.RegisterMemHog();
    ASSERT_NE(hog, nullptr);
    EXPECT_EQ(hog->fTaskID, VTask::GetCurrent()->GetID());
    manager.UnRegisterMemHog(hog);
}

TEST(VCppMemMgrTest, ManyTasksAllocateAndFreeAtOnce)
{
    VCppMemMgr manager(eAllocatorToolbox);
    ASSERT_TRUE(manager.AddVirtualAllocation(64 * kMiB, nullptr, false));
    std::atomic<int> corrupted{0};
    std::vector<VRefPtr<VTask>> tasks;
    for (int t = 0; t < 4; ++t) {
        tasks.push_back(test::MakeTask([&, t](VTask*) {
            std::vector<unsigned char*> blocks;
            for (int round = 0; round < 2000; ++round) {
                size_t size = 1 + static_cast<size_t>((round * 37 + t * 11) % 700);
                auto* block = static_cast<unsigned char*>(manager.Malloc(size, false, FourCC("test")));
                if (block == nullptr) {
                    ++corrupted;
                    continue;
                }
                std::memset(block, t + 1, size);
                blocks.push_back(block);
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
}

}  // namespace
}  // namespace qarn
