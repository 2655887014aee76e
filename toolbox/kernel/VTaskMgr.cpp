/*
 * Keeps the process-wide list of tasks, a singly linked chain headed by the main task, and the
 * services tied to it: delayed messages, per-task data keys, stack sizes and the fiber scheduler.
 * Init builds the scheduler and the main task before raising the inited flag, and DeInit takes
 * things down in an order that needs the list and the keys until late. One recursive mutex guards
 * the shared state. Work that calls out, such as aborting messages, running destructors or joining
 * threads, is collected under the lock and done after it is let go. Delayed messages wait here
 * until a task's idle round reposts them.
 */
#include "toolbox/kernel/VTaskMgr.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "toolbox/kernel/KernelClock_p.h"
#include "toolbox/kernel/VMessage.h"
#include "toolbox/kernel/VMessageQueue.h"
#include "toolbox/kernel/VScheduler_void.h"
#include "toolbox/kernel/VTask.h"
#include "XKernelPlatform.h"

namespace qarn {

namespace {

// 1 MiB. It caps only the size computed in GetDefaultStackSize, not one given to
// SetDefaultStackSize.
constexpr size_t kMaxDefaultStackSize = 0x100000;

}  // namespace

VTaskMgr VTaskMgr::sInstance;
std::atomic<bool> VTaskMgr::sInstanceInited{false};

bool VTaskMgr::Init(VProcess* /*process*/)
{
    // The process's fibers flag is not read: this platform runs every task on its own thread.
    if (IsInited())
        return true;
    if (!sInstance._Init())
        return false;
    // Pairs with the acquire load in IsInited: a thread that sees true also sees the scheduler and
    // main task set up by _Init.
    sInstanceInited.store(true, std::memory_order_release);
    // The main thread's current manager is its task's from now on.
    VTask::IntlManagersChanged();
    return true;
}

bool VTaskMgr::_Init()
{
    fScheduler = new VScheduler_void;
    XTaskMgr::SetMainTaskThread();
    fMainTask = new VTask(this);
    // The main task's name is empty, so its thread is named after its ID alone.
    fMainTask->_NameCurrentThread();
    return true;
}

void VTaskMgr::DeInit()
{
    if (!IsInited())
        return;
    sInstance._DeInit();
}

// The order matters: messaging stops first, task data is disposed of while its keys still exist,
// and dead tasks are purged while fMainTask still heads the list.
void VTaskMgr::_DeInit()
{
    VTask* main = fMainTask;
    main->_StopMessages();
    std::vector<VMessage*> delayed;
    {
        // Both parallel vectors are emptied under one lock, so an idle round elsewhere cannot find
        // a message without its due time. Aborting then works on the private copy with the lock
        // free.
        std::lock_guard<std::recursive_mutex> lock(fMutex);
        delayed.swap(fDelayedMessages);
        fDelayedDueTicks.clear();
    }
    for (VMessage* message : delayed) {
        message->Abort();
        message->Release();
    }
    DisposeData(main->fData);
    main->fState.store(TS_DYING, std::memory_order_release);
    main->_SetStateDead();
    PurgeDeadTasks();

    sInstanceInited.store(false, std::memory_order_release);
    XTaskMgr::SetCurrentTask(nullptr, 0);
    // Before the main task and its manager go.
    VTask::IntlManagersChanged();
    {
        // With fMainTask null, RegisterTask and PurgeDeadTasks return early and the list walks
        // find nothing. Clearing the default stack size makes a later Init start from a computed
        // one again.
        std::lock_guard<std::recursive_mutex> lock(fMutex);
        fMainTask = nullptr;
        fDataKeys.clear();
        fDefaultStackSize = 0;
    }
    main->Release();
    std::exchange(fScheduler, nullptr)->Release();
    XTaskMgr::ReapOrphans();
}

void VTaskMgr::RegisterTask(VTask* task)
{
    // Done before taking the lock here: the mutex is recursive, so purging inside it would still
    // hold it while the dead tasks' threads are joined.
    PurgeDeadTasks();
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    if (fMainTask == nullptr)
        return;
    // The list owns this reference until PurgeDeadTasks gives it up. New tasks go in right behind
    // the main task, which therefore stays the head.
    task->Retain();
    task->fNext = fMainTask->fNext;
    fMainTask->fNext = task;
}

void VTaskMgr::PurgeDeadTasks()
{
    std::vector<VTask*> dead;
    {
        std::lock_guard<std::recursive_mutex> lock(fMutex);
        if (fMainTask == nullptr)
            return;
        // The walk starts behind the main task, so the main task itself is never unlinked here.
        // After an unlink, previous stays put: with main, A, B and both A and B dead, removing A
        // makes B the next one read from main.
        VTask* previous = fMainTask;
        while (VTask* task = previous->fNext) {
            if (task->GetState() == TS_DEAD) {
                previous->fNext = task->fNext;
                task->fNext = nullptr;
                dead.push_back(task);
            } else {
                previous = task;
            }
        }
    }
    // Releasing joins the tasks' threads, which must not happen under the lock.
    for (VTask* task : dead)
        task->Release();
}

int32 VTaskMgr::GetTaskCount(bool notDyingOnly)
{
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    int32 count = 0;
    for (VTask* task = fMainTask; task != nullptr; task = task->fNext) {
        ETaskState state = task->GetState();
        if (notDyingOnly ? state <= TS_RUNNING : (state == TS_RUNNING || state == TS_DYING))
            ++count;
    }
    return count;
}

VTask* VTaskMgr::GetTaskByID(int32 id)
{
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    for (VTask* task = fMainTask; task != nullptr; task = task->fNext) {
        if (task->fID == id)
            return task;
    }
    return nullptr;
}

VTask* VTaskMgr::RetainTaskByID(int32 id)
{
    // Held across both lookup and Retain, so that no purge can drop the list's reference in
    // between. GetTaskByID locks again, which the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    VTask* task = GetTaskByID(id);
    if (task != nullptr)
        task->Retain();
    return task;
}

// Replaces the content of outTasks with a snapshot whose entries keep their tasks alive, so
// callers can work through it without the manager lock.
void VTaskMgr::GetTasks(std::vector<VRefPtr<VTask>>& outTasks)
{
    outTasks.clear();
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    for (VTask* task = fMainTask; task != nullptr; task = task->fNext)
        outTasks.emplace_back(task);
}

int32 VTaskMgr::GetCurrentTaskID()
{
    if (!IsInited())
        return 0;
    return GetCurrentLockOwnerID();
}

int32 VTaskMgr::GetCurrentLockOwnerID()
{
    int32 id = XTaskMgr::GetCurrentTaskID();
    return id != 0 ? id : XTaskMgr::GetForeignThreadID();
}

int32 VTaskMgr::GetNewTaskID(VTask* task)
{
    // 0 stands for a task that has no platform task.
    return task->fPlatformTask != nullptr ? task->fPlatformTask->GetValueForVTaskID() : 0;
}

size_t VTaskMgr::GetDefaultStackSize()
{
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    // 0 means not set, so SetDefaultStackSize(0) brings the computed value back at the next call.
    // A main stack of 8 MiB gives 1 MiB here, one of 512 KiB gives 512 KiB.
    if (fDefaultStackSize == 0)
        fDefaultStackSize = std::min(GetStackSizeForMainTask(), kMaxDefaultStackSize);
    return fDefaultStackSize;
}

size_t VTaskMgr::GetStackSizeForMainTask() const
{
    // Relaxed order is enough because the number stands alone: no other data is published through
    // it.
    size_t size = fMainTaskStackSize.load(std::memory_order_relaxed);
    if (size == 0) {
        size = XTaskMgr::ComputeMainTaskStackSize();
        fMainTaskStackSize.store(size, std::memory_order_relaxed);
    }
    return size;
}

void VTaskMgr::SetDefaultStackSize(size_t size)
{
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    fDefaultStackSize = size;
}

size_t VTaskMgr::GetCurrentFreeStackSize()
{
    return XTaskMgr::GetCurrentFreeStackSize();
}

// Works in rounds: kill what has started, purge what is dead, then wait for the rest. The main
// thread also runs its own queued messages between rounds. A zero or negative ms still gets one
// round of killing and purging before the answer.
bool VTaskMgr::KillAllTasks(int32 ms)
{
    if (!VTask::IsCurrentMain())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        std::vector<VRefPtr<VTask>> killed;
        {
            std::lock_guard<std::recursive_mutex> lock(fMutex);
            for (VTask* task = fMainTask->fNext; task != nullptr; task = task->fNext) {
                // A task still starting is left for a later round. The references in killed keep
                // these tasks valid for the waits below, even after the purge has dropped the
                // list's own.
                if (task->GetState() > TS_STARTING) {
                    task->Kill();
                    killed.emplace_back(task);
                }
            }
        }
        PurgeDeadTasks();
        {
            std::lock_guard<std::recursive_mutex> lock(fMutex);
            if (fMainTask->fNext == nullptr)
                return true;
        }
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0)
            return false;
        // Each wait ends at once when its task dies; tasks still starting are killed next round.
        if (killed.empty())
            Yield();
        VTask::ExecuteMessages(false);
        for (VRefPtr<VTask>& task : killed) {
            // The tasks share one deadline: with 300 ms left, if the first wait takes 200 ms, the
            // second gets at most 100.
            remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (remaining.count() <= 0)
                break;
            task->WaitForDeath(static_cast<int32>(remaining.count()));
        }
    }
}

void VTaskMgr::RegisterDelayedMessage(VMessage* message, int32 delayMs)
{
    if (message == nullptr)
        return;
    // Ticks run at 60 a second, so 500 ms becomes 30 ticks. The division rounds down: 10 ms
    // becomes 0 ticks.
    const int64 due = kernel_clock::NowTicks() + static_cast<int64>(delayMs) * 60 / 1000;
    // This reference belongs to the delayed list and is released after reposting, on cancelling or
    // in _DeInit.
    message->Retain();
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    fDelayedMessages.push_back(message);
    fDelayedDueTicks.push_back(due);
}

// Takes out one due message per pass and reposts it with the lock free, then searches again from
// the start, since the list may have changed meanwhile. Messages due together go out in order of
// registration, not of due time.
void VTaskMgr::_CheckDelayedMessages()
{
    for (;;) {
        VMessage* due = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(fMutex);
            const int64 now = kernel_clock::NowTicks();
            for (size_t i = 0; i < fDelayedMessages.size(); ++i) {
                // Strictly less: a message due at tick 130 is taken from tick 131 on, so one with
                // a delay of 0 ticks also waits for the next tick.
                if (fDelayedDueTicks[i] < now) {
                    due = fDelayedMessages[i];
                    fDelayedMessages.erase(fDelayedMessages.begin() + static_cast<std::ptrdiff_t>(i));
                    fDelayedDueTicks.erase(fDelayedDueTicks.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            }
        }
        if (due == nullptr)
            return;
        due->RePost();
        due->Release();
    }
}

void VTaskMgr::CancelMessages(IMessageable* target)
{
    std::vector<VMessage*> cancelled;
    {
        std::lock_guard<std::recursive_mutex> lock(fMutex);
        // The index moves on only when nothing was erased, because erasing slides the next message
        // into the same slot.
        for (size_t i = 0; i < fDelayedMessages.size();) {
            if (fDelayedMessages[i]->GetTarget() == target) {
                cancelled.push_back(fDelayedMessages[i]);
                fDelayedMessages.erase(fDelayedMessages.begin() + static_cast<std::ptrdiff_t>(i));
                fDelayedDueTicks.erase(fDelayedDueTicks.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    for (VMessage* message : cancelled) {
        message->Abort();
        message->Release();
    }
    // The second stage covers the tasks' own queues, through a snapshot so that the manager lock
    // is not held while each queue is searched.
    std::vector<VRefPtr<VTask>> tasks;
    GetTasks(tasks);
    for (VRefPtr<VTask>& task : tasks)
        task->CancelMessages(target);
}

int32 VTaskMgr::CountMessagesFor(IMessageable* target)
{
    // The delayed list and each queue are counted one after another, so the sum is not a picture
    // of a single moment while other threads post.
    int32 count = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(fMutex);
        for (VMessage* message : fDelayedMessages) {
            if (message->GetTarget() == target)
                ++count;
        }
    }
    std::vector<VRefPtr<VTask>> tasks;
    GetTasks(tasks);
    for (VRefPtr<VTask>& task : tasks)
        count += task->CountMessagesFor(target);
    return count;
}

int32 VTaskMgr::CreateDataKey(TaskDataDestructor destructor)
{
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    // The lowest deleted slot is taken first: with keys 1, 2 and 3 and key 2 deleted, the next key
    // is 2 again, and the one after that is 4.
    auto reusable = std::find_if(fDataKeys.begin(), fDataKeys.end(),
                                 [](const DataKey& key) { return key.fDeleted; });
    if (reusable == fDataKeys.end())
        reusable = fDataKeys.insert(fDataKeys.end(), DataKey{});
    reusable->fDestructor = destructor;
    reusable->fDeleted = false;
    return static_cast<int32>(reusable - fDataKeys.begin()) + 1;
}

// Takes no lock itself, so callers hold fMutex. The test for a positive key comes first, as the
// cast would turn a negative one into a huge index.
bool VTaskMgr::_IsValidKey(int32 key) const
{
    return key > 0 && static_cast<size_t>(key) <= fDataKeys.size() &&
           !fDataKeys[static_cast<size_t>(key) - 1].fDeleted;
}

void VTaskMgr::DeleteDataKey(int32 key)
{
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    if (_IsValidKey(key)) {
        DataKey& entry = fDataKeys[static_cast<size_t>(key) - 1];
        entry.fDeleted = true;
        entry.fDestructor = nullptr;
    }
}

bool VTaskMgr::CheckDataKey(int32 key)
{
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return _IsValidKey(key);
}

// The value at index 0 belongs to key 1, and so on. Null values, and values whose key is deleted
// or has no destructor, are dropped without a call.
void VTaskMgr::DisposeData(std::vector<void*>& data)
{
    std::vector<std::pair<TaskDataDestructor, void*>> pending;
    {
        std::lock_guard<std::recursive_mutex> lock(fMutex);
        for (size_t index = 0; index < data.size(); ++index) {
            int32 key = static_cast<int32>(index) + 1;
            if (data[index] != nullptr && _IsValidKey(key)) {
                TaskDataDestructor destructor = fDataKeys[index].fDestructor;
                if (destructor != nullptr)
                    pending.emplace_back(destructor, data[index]);
            }
        }
    }
    // Emptied before the destructors run, so one that looks into the same vector no longer finds
    // the values being destroyed.
    data.clear();
    // Destructors may take locks of their own, so they run outside the manager lock.
    for (auto& [destructor, value] : pending)
        destructor(value);
}

void VTaskMgr::Yield()
{
    std::this_thread::yield();
}

void VTaskMgr::YieldNow()
{
    std::this_thread::yield();
}

void VTaskMgr::SetFiberScheduler(IFiberScheduler* scheduler)
{
    if (scheduler == nullptr)
        return;
    // Retained before the previous one is released, so setting the scheduler already in place
    // cannot drop its last reference.
    scheduler->Retain();
    IFiberScheduler* previous;
    {
        std::lock_guard<std::recursive_mutex> lock(fMutex);
        previous = std::exchange(fScheduler, scheduler);
    }
    if (previous != nullptr)
        previous->Release();
}

IFiberScheduler* VTaskMgr::RetainFiberScheduler()
{
    // Reading and retaining under one lock keeps SetFiberScheduler from releasing the scheduler in
    // between. The result is null after DeInit, otherwise the caller releases it.
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    if (fScheduler != nullptr)
        fScheduler->Retain();
    return fScheduler;
}

}  // namespace qarn
