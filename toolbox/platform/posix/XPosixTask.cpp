#include "toolbox/platform/posix/XPosixTask.h"

#include <errno.h>
#include <limits.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "toolbox/errors/VErrorBase.h"
#include "XKernelPlatform.h"
#include "toolbox/platform/posix/XPosixTaskMgr.h"

namespace qarn {

namespace {

int64 Nanoseconds(const timespec& time)
{
    return static_cast<int64>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

int64 MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Nanoseconds(now);
}

}  // namespace

XPosixTask::XPosixTask()
{
    pthread_mutex_init(&fMutex, nullptr);
    pthread_cond_init(&fCondition, nullptr);
    sem_init(&fWakeSemaphore, 0, 0);
}

XPosixTask* XPosixTask::CreateForCurrentThread()
{
    XPosixTask* task = new XPosixTask;
    task->fThread = pthread_self();
    task->fThreadID = XThread::GetCurrentThreadID();
    task->fUsageWallNanoseconds = MonotonicNanoseconds();
    task->_GetCPUNanoseconds(task->fUsageCPUNanoseconds);
    return task;
}

XPosixTask* XPosixTask::Create(VTask* owner, EntryProc entry, size_t stackSize, VError& outError)
{
    XPosixTaskMgr::ReapOrphans();
    outError = VE_OK;

    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The C library carves its thread data out of the top of the stack: that comes on top of
    // what the task asked for.
    size_t size = std::max(stackSize, static_cast<size_t>(PTHREAD_STACK_MIN)) +
                  XThread::GetStaticTLSSize();
    size = (size + page - 1) / page * page;
    const size_t mappingSize = size + page;
    void* mapping = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        outError = MakePosixVError(errno);
        return nullptr;
    }
    // The lowest page stays inaccessible, so an overflow faults instead of writing over memory.
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        outError = MakePosixVError(errno);
        munmap(mapping, mappingSize);
        return nullptr;
    }

    XPosixTask* task = new XPosixTask;
    task->fOwnsThread = true;
    task->fStackMapping = static_cast<char*>(mapping);
    task->fStackMappingSize = mappingSize;
    task->fTask = owner;
    task->fEntry = entry;

    pthread_attr_t attributes;
    int result = pthread_attr_init(&attributes);
    if (result == 0) {
        result = pthread_attr_setstack(&attributes, task->fStackMapping + page, size);
        if (result == 0)
            result = pthread_create(&task->fThread, &attributes, &XPosixTask::_ThreadMain, task);
        pthread_attr_destroy(&attributes);
    }
    if (result != 0) {
        outError = MakePosixVError(result);
        task->fOwnsThread = false;
        munmap(mapping, mappingSize);
        task->fStackMapping = nullptr;
        delete task;
        return nullptr;
    }

    // The task's ID is its thread's number, which only the thread itself can read.
    pthread_mutex_lock(&task->fMutex);
    while (!task->fThreadReady)
        pthread_cond_wait(&task->fCondition, &task->fMutex);
    pthread_mutex_unlock(&task->fMutex);
    return task;
}

XPosixTask::~XPosixTask()
{
    if (fOwnsThread) {
        pthread_mutex_lock(&fMutex);
        if (!fStartAllowed)
            fCancelled = true;
        pthread_cond_broadcast(&fCondition);
        pthread_mutex_unlock(&fMutex);
        if (pthread_equal(fThread, pthread_self())) {
            XPosixTaskMgr::AdoptOrphan(fThread, fStackMapping, fStackMappingSize);
        } else {
            pthread_join(fThread, nullptr);
            munmap(fStackMapping, fStackMappingSize);
            XPosixTaskMgr::ReapOrphans();
        }
    }
    sem_destroy(&fWakeSemaphore);
    pthread_cond_destroy(&fCondition);
    pthread_mutex_destroy(&fMutex);
}

void* XPosixTask::_ThreadMain(void* self)
{
    XPosixTask* task = static_cast<XPosixTask*>(self);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    XPosixTaskMgr::SetCurrentThreadStackLow(task->fStackMapping + page);

    pthread_mutex_lock(&task->fMutex);
    task->fThreadID = XThread::GetCurrentThreadID();
    task->fThreadReady = true;
    pthread_cond_broadcast(&task->fCondition);
    while (!task->fStartAllowed && !task->fCancelled)
        pthread_cond_wait(&task->fCondition, &task->fMutex);
    const bool cancelled = task->fCancelled;
    pthread_mutex_unlock(&task->fMutex);

    // Past this call the task may be dead and this object deleted: nothing here touches it.
    if (!cancelled)
        task->fEntry(task->fTask);
    return nullptr;
}

bool XPosixTask::Run()
{
    if (!fOwnsThread)
        return false;
    pthread_mutex_lock(&fMutex);
    const bool started = !fCancelled && !fStartAllowed;
    if (started) {
        fStartAllowed = true;
        fUsageWallNanoseconds = MonotonicNanoseconds();
        pthread_cond_broadcast(&fCondition);
    }
    pthread_mutex_unlock(&fMutex);
    return started;
}

void XPosixTask::Sleep(int32 ms)
{
    // Measured on the monotonic clock, so that setting the date does not stretch a sleep.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    int result;
    while ((result = sem_clockwait(&fWakeSemaphore, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
    }
    if (result == 0)
        fWakePending.store(false, std::memory_order_release);
}

void XPosixTask::WakeUp()
{
    // Wake-ups that come while one is pending count once: they end one sleep, not several. Only
    // the wake-up that sets the flag posts, whatever the interleaving.
    if (!fWakePending.exchange(true, std::memory_order_acq_rel))
        sem_post(&fWakeSemaphore);
}

void XPosixTask::Exit()
{
    pthread_exit(nullptr);
}

uintptr_t XPosixTask::GetSystemID() const
{
    return static_cast<uintptr_t>(fThread);
}

bool XPosixTask::_GetCPUNanoseconds(int64& outNanoseconds) const
{
    clockid_t clock;
    if (pthread_getcpuclockid(fThread, &clock) != 0)
        return false;
    timespec used{};
    if (clock_gettime(clock, &used) != 0)
        return false;
    outNanoseconds = Nanoseconds(used);
    return true;
}

bool XPosixTask::GetCPUTimes(double& outUser, double& outSystem) const
{
    outUser = 0;
    outSystem = 0;
    int64 total = 0;
    if (!_GetCPUNanoseconds(total))
        return false;
    // The thread's CPU clock counts to the nanosecond but does not split user from system time;
    // the split comes from the kernel's coarser per-thread counters.
    const double totalSeconds = static_cast<double>(total) / 1e9;
    double systemSeconds = 0;
    if (XThread::GetThreadSystemTime(fThreadID, systemSeconds))
        outSystem = std::min(systemSeconds, totalSeconds);
    outUser = totalSeconds - outSystem;
    return true;
}

double XPosixTask::GetCPUUsage()
{
    int64 cpu = 0;
    if (!_GetCPUNanoseconds(cpu))
        return 0;
    const int64 wall = MonotonicNanoseconds();
    pthread_mutex_lock(&fMutex);
    const int64 elapsed = wall - fUsageWallNanoseconds;
    const int64 used = cpu - fUsageCPUNanoseconds;
    fUsageWallNanoseconds = wall;
    fUsageCPUNanoseconds = cpu;
    pthread_mutex_unlock(&fMutex);
    if (elapsed <= 0 || used < 0)
        return 0;
    return static_cast<double>(used) / static_cast<double>(elapsed);
}

}  // namespace qarn
