#ifndef QARN_TOOLBOX_KERNEL_VTASK_H
#define QARN_TOOLBOX_KERNEL_VTASK_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "toolbox/kernel/IMessageable.h"
#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/Types.h"
#include "toolbox/text/VCollator.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"
#include "XKernelPlatformFwd.h"

namespace qarn {

class VErrorBase;
class VErrorContext;
class VErrorTaskContext;
class IIdleable;
class VMessage;
class VMessageQueue;
class VIntlMgr;
class VSyncEvent;
class VTaskMgr;
class VValueBag;

enum ETaskStyle : int32 {
    eTaskStylePreemptive = 1,
    eTaskStyleFiber = 3,
};

enum ETaskState : int32 {
    TS_CREATED = 0,
    TS_STARTING = 1,
    TS_RUNNING = 2,
    TS_DYING = 3,
    TS_DEAD = 4,
};

// Why a task waits (GetWaitReason).
constexpr int32 kWaitReason_None = 0;
constexpr int32 kWaitReason_Messages = 4;
constexpr int32 kWaitReason_Answer = 5;
constexpr int32 kWaitReason_Death = 8;

class VTask;

using TaskRunProc = int32 (*)(VTask* task);
using TaskBody = std::function<void(VTask* task)>;

// A thread of work and the state the toolbox keeps per thread: its error stack, its name and its
// data slots. Tasks run once; states move forward only, by compare-and-swap, so concurrent Kill,
// Run and exit paths settle on one outcome.
class VTask : public VObject, public IMessageable, public IRefCountable {
public:
    // A task that calls runProc once, or, without one, runs DoInit, DoRun until it returns false
    // or the task is killed, then DoDeInit. stackSize 0 takes the manager's default.
    VTask(VObject* owner, size_t stackSize, ETaskStyle style, TaskRunProc runProc);
    // A task that calls body once; a long body watches IsDying to end when killed.
    VTask(size_t stackSize, ETaskStyle style, TaskBody body);
    // The main task: wraps the calling thread, already running.
    explicit VTask(VTaskMgr* manager);

    VTask(const VTask&) = delete;
    VTask& operator=(const VTask&) = delete;

    // Starts the task; false when it cannot run or has run before.
    bool Run();
    // Asks the task to die and wakes it if it sleeps.
    void Kill();
    // Ends the calling task from inside and does not return; on the main task or a thread that is
    // not a task it does nothing. destination matters only to fiber tasks.
    static void Exit(VTask* destination = nullptr);
    // State dying or dead; outTicks gets the sixtieths of a second since Kill (0 when not killed).
    bool IsDying(uint32* outTicks = nullptr) const;
    // Whether the task is dead, waiting at most ms milliseconds; a task cannot wait for itself.
    bool WaitForDeath(int32 ms);
    ETaskState GetState() const { return static_cast<ETaskState>(fState.load(std::memory_order_acquire)); }
    int32 GetID() const { return fID; }
    ETaskStyle GetStyle() const { return fStyle; }
    VObject* GetOwner() const { return fOwner; }
    bool IsMain() const { return fIsMain; }

    // Sleeps the calling task for ms milliseconds, or until WakeUp.
    static void Sleep(int32 ms);
    // Ends the task's sleep, or, when it is not sleeping, its next one.
    void WakeUp();
    bool IsSleeping() const { return fSleeping.load(std::memory_order_relaxed); }

    // From the task itself: it no longer keeps the process busy (a service task that runs for
    // the life of the process).
    void GiveUpActivityToken();

    void SetName(const VString& name);
    void GetName(VString& outName) const;
    // A four-character code telling what the task is for ('LOGG' for the logger's reader), so
    // that tools listing the tasks can tell them apart; 0 until set.
    void SetKind(OsType kind) { fKind.store(kind, std::memory_order_relaxed); }
    OsType GetKind() const { return fKind.load(std::memory_order_relaxed); }
    // The task's property bag: retained here, released when replaced or when the task goes.
    void SetProperties(VValueBag* properties);
    VValueBag* RetainProperties() const;

    static VTask* GetCurrent();
    static bool IsCurrentMain();
    static void* GetCurrentData(int32 key);
    // False when key is not a live data key or there is no current task.
    static bool SetCurrentData(int32 key, void* data);

    // The current task's error stack, created on first need when create is set; null on a thread
    // that is not a task.
    static VErrorTaskContext* GetErrorContext(bool create);
    static bool PushError(VErrorBase* error);
    // Pushes and then releases the caller's reference.
    static bool PushRetainedError(VErrorBase* error);
    static void PushErrors(const VErrorContext* context);
    static void FlushErrors();
    static VError GetLastError();
    static bool FailedForMemory();

    size_t GetStackSize() const;
    // The system's handle of the task's thread.
    uintptr_t GetSystemID() const;
    // Seconds of CPU time in user and system mode; false when the system does not tell.
    bool GetCPUTimes(double& outUser, double& outSystem) const;
    // Fraction of one processor used since the previous call; 0 when the system does not tell.
    void GetCPUUsage(double& outFraction) const;

    // International settings. A task starts with a clone of the process's manager; the current
    // manager is the task's, else the process's, else one for the user's language made on first
    // need, so language rules work on any thread.
    VIntlMgr* GetIntlManager() const { return fIntlMgr; }
    DialectCode GetDialectCode() const;
    static VIntlMgr* GetCurrentIntlManager()
    {
        // Each thread remembers its answer until some manager changes: every comparison of
        // strings by language rules asks, and the full lookup goes through task and process.
        if (tIntlManagerCache.generation == sIntlManagersGeneration.load(std::memory_order_acquire))
            return tIntlManagerCache.manager;
        return _LookUpCurrentIntlManager();
    }
    // Makes every thread look its current manager up again. Called after a task's or the
    // process's manager, a thread's task or the process host changes, and before a manager that
    // was current is released.
    static void IntlManagersChanged();
    // Retains manager and releases the task's previous one; nothing on a thread that is not a task.
    static void SetCurrentIntlManager(VIntlMgr* manager);
    // Installs a new manager for the dialect; false when none could be made.
    static bool SetCurrentDialectCode(DialectCode dialect, uint32 options = 1);
    // The current manager's wildcard.
    static UniChar GetWildChar();

    // Messages. The queue is made on first need; a task that ends aborts what is still queued
    // and refuses later messages, so no sender waits for it for ever.
    bool AddMessage(VMessage* message);
    VMessageQueue* RetainMessageQueue();
    // From the current task: the next message, waiting at most ms; the caller owns it.
    static VMessage* RetainMessageWithTimeout(int32 ms);
    // Execute the current task's queued messages; with idle and nothing queued, an idle round
    // (DoIdle, the idlers, the delayed messages that fell due).
    static void ExecuteMessages(bool idle);
    static void ExecuteMessagesWithTimeout(int32 ms, bool idle);
    // Serve the current task's queue until it is woken without a message (SetMessageQueueEvent)
    // or dies.
    static void WaitAndExecuteMessages();
    // As above for at most ms; outTimedOut tells whether the time ran out (at once when ms <= 0).
    static void WaitAndExecuteMessages(int32 ms, bool* outTimedOut);
    // Makes a task waiting for its messages return.
    void SetMessageQueueEvent();
    uint32 GetMessageQueueStamp();
    bool IsAnyMessagePending();
    void CancelMessages(IMessageable* target);
    int32 CountMessagesFor(IMessageable* target);
    // The task checked its messages less than a second ago.
    bool IsResponding() const;
    int32 GetWaitReason() const { return fWaitReason.load(std::memory_order_relaxed); }
    void SetWaitReason(int32 reason) { fWaitReason.store(reason, std::memory_order_relaxed); }

    void RegisterIdler(IIdleable* idler);
    void UnregisterIdler(IIdleable* idler);
    // From the task itself.
    void CallIdlers();

protected:
    ~VTask() override;

    virtual void DoInit() {}
    virtual void DoDeInit() {}
    virtual bool DoRun() { return true; }
    virtual void DoIdle() {}
    virtual void DoPrepareToDie() {}

private:
    friend class VTaskMgr;

    VTask(VObject* owner, size_t stackSize, ETaskStyle style);
    static void _ThreadEntry(VTask* task);
    void _Run();
    void _RunLoop();
    void _Finish();
    void _SetStateDead();
    void _NameCurrentThread() const;
    bool _ChangeState(int32 from, int32 to);
    static void _ExecuteMessages(VMessage* message, bool idle);
    // limited false: no limit, ms unused.
    static void _WaitAndExecuteMessages(bool limited, int32 ms, bool* outTimedOut);
    void _StopMessages();

    struct IntlManagerCache {
        VIntlMgr* manager;
        uint64 generation;
    };
    static VIntlMgr* _LookUpCurrentIntlManager();
    static void _SetCurrentTaskOfThread(VTask* task, int32 taskID);
    // Starts below the generation, so a thread's first call looks up.
    static constinit thread_local IntlManagerCache tIntlManagerCache;
    static std::atomic<uint64> sIntlManagersGeneration;

    VTaskMgr* fManager = nullptr;
    VObject* fOwner = nullptr;
    ETaskStyle fStyle = eTaskStylePreemptive;
    bool fIsMain = false;
    XTask* fPlatformTask = nullptr;
    int32 fID = 0;
    std::atomic<int32> fState{TS_CREATED};
    // When the task was first asked to die, in ticks; 0 means "not killed".
    std::atomic<int64> fKillTime{0};
    std::atomic<bool> fSleeping{false};
    // 0 for the main task, whose size the manager measures when asked.
    size_t fStackSize = 0;
    TaskRunProc fRunProc = nullptr;
    TaskBody fBody;
    IRefCountable* fActivityToken = nullptr;
    VSyncEvent* fDeathEvent = nullptr;
    VErrorTaskContext* fErrorContext = nullptr;
    VIntlMgr* fIntlMgr = nullptr;
    std::vector<void*> fData;

    std::atomic<VMessageQueue*> fMessageQueue{nullptr};
    std::atomic<uint32> fWakeUpStamp{0};
    std::atomic<int32> fWaitReason{kWaitReason_None};
    std::atomic<int64> fLastMessageCheck{0};
    std::atomic<OsType> fKind{0};
    // Only the task itself idles.
    bool fIdling = false;
    int64 fLastIdleTicks = 0;
    int64 fIdleIntervalTicks = 1;

    // Under the manager lock.
    VTask* fNext = nullptr;
    VString fName;
    VValueBag* fProperties = nullptr;
    std::vector<IIdleable*> fIdlers;
    uint32 fIdlersVersion = 0;
    std::vector<VMessageQueue*> fDeathWaiters;
};

}  // namespace qarn

#endif
