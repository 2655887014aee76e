#include "toolbox/platform/posix/XPosixTaskMgr.h"

#include <sys/mman.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "XKernelPlatform.h"

namespace qarn {

namespace {

thread_local VTask* tCurrentTask = nullptr;
thread_local int32 tCurrentTaskID = 0;
thread_local int32 tForeignThreadID = 0;
thread_local char* tStackLow = nullptr;

std::atomic<int32> sLastForeignThreadID{0};

struct Orphan {
    pthread_t fThread;
    char* fStackMapping;
    size_t fStackMappingSize;
};

std::mutex sOrphansMutex;
std::vector<Orphan> sOrphans;

constexpr size_t kFallbackMainStackSize = 0x10000;

// The thread that made the task manager; pthread_t is a number on Linux.
std::atomic<pthread_t> sMainTaskThread{};

}  // namespace

VTask* XPosixTaskMgr::GetCurrentTask()
{
    return tCurrentTask;
}

int32 XPosixTaskMgr::GetCurrentTaskID()
{
    return tCurrentTaskID;
}

void XPosixTaskMgr::SetCurrentTask(VTask* task, int32 taskID)
{
    tCurrentTask = task;
    tCurrentTaskID = taskID;
}

int32 XPosixTaskMgr::GetForeignThreadID()
{
    // 0 can mean "no ID yet" because the IDs start below it. fetch_sub returns the old value, so
    // the first thread gets 0 - 1 = -1 and the second -1 - 1 = -2.
    if (tForeignThreadID == 0)
        tForeignThreadID = sLastForeignThreadID.fetch_sub(1, std::memory_order_relaxed) - 1;
    return tForeignThreadID;
}

void XPosixTaskMgr::SetMainTaskThread()
{
    sMainTaskThread.store(pthread_self(), std::memory_order_release);
}

size_t XPosixTaskMgr::ComputeMainTaskStackSize()
{
    char* low = nullptr;
    size_t size = 0;
    if (!XThread::GetThreadStack(sMainTaskThread.load(std::memory_order_acquire), low, size) || size == 0)
        return kFallbackMainStackSize;
    return size;
}

size_t XPosixTaskMgr::GetCurrentFreeStackSize()
{
    if (tStackLow == nullptr) {
        char* low = nullptr;
        size_t size = 0;
        if (!XThread::GetCurrentThreadStack(low, size))
            return 0;
        tStackLow = low;
    }
    char* frame = static_cast<char*>(__builtin_frame_address(0));
    return frame > tStackLow ? static_cast<size_t>(frame - tStackLow) : 0;
}

void XPosixTaskMgr::SetCurrentThreadStackLow(char* low)
{
    tStackLow = low;
}

void XPosixTaskMgr::SetCurrentThreadName(const char* utf8Name)
{
    XThread::SetCurrentThreadName(utf8Name);
}

void XPosixTaskMgr::AdoptOrphan(pthread_t thread, char* stackMapping, size_t stackMappingSize)
{
    std::lock_guard<std::mutex> lock(sOrphansMutex);
    sOrphans.push_back(Orphan{thread, stackMapping, stackMappingSize});
}

void XPosixTaskMgr::ReapOrphans()
{
    // Entries move out under the lock and are joined after it: pthread_join can block, and
    // AdoptOrphan needs the same mutex.
    std::vector<Orphan> orphans;
    {
        std::lock_guard<std::mutex> lock(sOrphansMutex);
        // An orphan reaped on its own thread would wait for itself: leave it for another thread.
        for (auto it = sOrphans.begin(); it != sOrphans.end();) {
            if (pthread_equal(it->fThread, pthread_self())) {
                ++it;
            } else {
                orphans.push_back(*it);
                it = sOrphans.erase(it);
            }
        }
    }
    for (const Orphan& orphan : orphans) {
        // The join comes first, since the thread may still be running on the stack that munmap
        // takes away.
        pthread_join(orphan.fThread, nullptr);
        if (orphan.fStackMapping != nullptr)
            munmap(orphan.fStackMapping, orphan.fStackMappingSize);
    }
}

}  // namespace qarn
