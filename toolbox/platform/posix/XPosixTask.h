#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXTASK_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXTASK_H

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "toolbox/kernel/Types.h"

namespace qarn {

class VTask;

// The thread behind a preemptive task: a joinable thread on its own stack with a guard page,
// held at its entry until the task runs, and a semaphore that ends a sleep early.
class XPosixTask {
public:
    using EntryProc = void (*)(VTask* task);

    // Wraps the calling thread, which this object neither starts nor ends (the main task).
    static XPosixTask* CreateForCurrentThread();
    // Creates the thread, held until Run; null with outError set when the system refuses.
    static XPosixTask* Create(VTask* task, EntryProc entry, size_t stackSize, VError& outError);

    XPosixTask(const XPosixTask&) = delete;
    XPosixTask& operator=(const XPosixTask&) = delete;
    // Releases a thread that never ran, joins the thread and frees its stack.
    ~XPosixTask();

    // Lets the held thread enter the task.
    bool Run();
    // Waits up to ms milliseconds or until WakeUp; a WakeUp that came first ends the next sleep.
    void Sleep(int32 ms);
    // Safe in a signal handler, which is where a request to quit may come from.
    void WakeUp();
    // Ends the calling thread; for a task thread, after its task was marked dead.
    [[noreturn]] static void Exit();

    int32 GetValueForVTaskID() const { return fThreadID; }
    uintptr_t GetSystemID() const;
    bool GetCPUTimes(double& outUser, double& outSystem) const;
    // CPU time used since the previous call (or since the thread began) over the time elapsed.
    double GetCPUUsage();

private:
    XPosixTask();
    static void* _ThreadMain(void* self);
    bool _GetCPUNanoseconds(int64& outNanoseconds) const;

    pthread_t fThread{};
    bool fOwnsThread = false;
    char* fStackMapping = nullptr;
    size_t fStackMappingSize = 0;
    VTask* fTask = nullptr;
    EntryProc fEntry = nullptr;
    int32 fThreadID = 0;

    pthread_mutex_t fMutex;
    pthread_cond_t fCondition;
    bool fThreadReady = false;
    bool fStartAllowed = false;
    bool fCancelled = false;
    sem_t fWakeSemaphore;
    // Set by the wake-up that posted the semaphore, cleared by the sleep that took the post: at
    // most one wake-up is ever pending.
    std::atomic<bool> fWakePending{false};

    int64 fUsageWallNanoseconds = 0;
    int64 fUsageCPUNanoseconds = 0;
};

}  // namespace qarn

#endif
