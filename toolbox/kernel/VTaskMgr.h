#ifndef QARN_TOOLBOX_KERNEL_VTASKMGR_H
#define QARN_TOOLBOX_KERNEL_VTASKMGR_H

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/Types.h"

namespace qarn {

class IFiberScheduler;
class IMessageable;
class VMessage;
class VProcess;
class VTask;

// Called at the end of a task with each value it stored under a data key.
using TaskDataDestructor = void (*)(void* data);

// The single registry of tasks: starts with the main task, assigns IDs, keeps the list of running
// tasks, purges the dead ones and owns the per-task data keys and the fiber scheduler.
class VTaskMgr {
public:
    VTaskMgr(const VTaskMgr&) = delete;
    VTaskMgr& operator=(const VTaskMgr&) = delete;

    // Makes the calling thread the main task. process may be null (tests, tools without a frame).
    static bool Init(VProcess* process);
    static void DeInit();
    static VTaskMgr* Get() { return &sInstance; }
    static bool IsInited() { return sInstanceInited.load(std::memory_order_acquire); }

    VTask* GetMainTask() const { return IsInited() ? fMainTask : nullptr; }

    void RegisterTask(VTask* task);
    // Unlinks and releases every dead task.
    void PurgeDeadTasks();
    // With notDyingOnly: the tasks not yet dying; otherwise the running and dying ones.
    int32 GetTaskCount(bool notDyingOnly);
    // The caller releases the task.
    VTask* RetainTaskByID(int32 id);
    // Not retained: only safe while something else keeps the task alive.
    VTask* GetTaskByID(int32 id);
    void GetTasks(std::vector<VRefPtr<VTask>>& outTasks);

    // The current task's ID; for a thread without a task a negative ID of its own; 0 before Init.
    static int32 GetCurrentTaskID();
    // As GetCurrentTaskID, but never 0, even before Init or after DeInit: a lock needs an owner.
    static int32 GetCurrentLockOwnerID();
    int32 GetNewTaskID(VTask* task);

    size_t GetDefaultStackSize();
    void SetDefaultStackSize(size_t size);
    // Measured when first asked, from any thread: the system reads the process's memory map for
    // it, which most runs have no use for.
    size_t GetStackSizeForMainTask() const;
    static size_t GetCurrentFreeStackSize();

    // From the main task only: asks every other task to die and waits up to ms milliseconds for
    // them to end. True when no other task remains.
    bool KillAllTasks(int32 ms);

    // Delayed messages: due after delayMs, posted by the first idle round of any task after that.
    void RegisterDelayedMessage(VMessage* message, int32 delayMs);
    void _CheckDelayedMessages();
    // Aborts the target's delayed messages and its messages queued in every task.
    void CancelMessages(IMessageable* target);
    int32 CountMessagesFor(IMessageable* target);

    // Keys are 1-based; a deleted key's slot is reused by the next CreateDataKey.
    int32 CreateDataKey(TaskDataDestructor destructor);
    void DeleteDataKey(int32 key);
    bool CheckDataKey(int32 key);
    // Hands each value stored under a live key to that key's destructor and empties data.
    void DisposeData(std::vector<void*>& data);

    static void Yield();
    static void YieldNow();

    void SetFiberScheduler(IFiberScheduler* scheduler);
    IFiberScheduler* RetainFiberScheduler();

private:
    friend class VTask;

    struct DataKey {
        TaskDataDestructor fDestructor = nullptr;
        bool fDeleted = false;
    };

    VTaskMgr() = default;
    ~VTaskMgr() = default;

    bool _Init();
    void _DeInit();
    bool _IsValidKey(int32 key) const;

    static VTaskMgr sInstance;
    static std::atomic<bool> sInstanceInited;

    // Guards the task list, names, data keys, stack-size defaults and the scheduler.
    std::recursive_mutex fMutex;
    VTask* fMainTask = nullptr;
    std::vector<DataKey> fDataKeys;
    size_t fDefaultStackSize = 0;
    // 0 until measured; threads measuring at once find the same size.
    mutable std::atomic<size_t> fMainTaskStackSize{0};
    IFiberScheduler* fScheduler = nullptr;
    // Parallel: the retained delayed messages and their due times in ticks.
    std::vector<VMessage*> fDelayedMessages;
    std::vector<int64> fDelayedDueTicks;
};

}  // namespace qarn

#endif
