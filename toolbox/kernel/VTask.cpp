/*
 * Runs a task on its own platform thread and keeps its life in one atomic state. Run starts the
 * thread, _ThreadEntry binds the task to it and _Run does the work; _Finish and then _SetStateDead
 * close the task and wake those blocked in WaitForDeath. Kill marks and wakes a running task, but
 * the work itself must notice and return. Static calls reach their task through GetCurrent, so
 * error stack, data slots and language manager are those of the calling thread. Name, properties
 * and death waiters are shared and stay under the manager's lock.
 */
#include "toolbox/kernel/VTask.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/errors/VDebugMgr.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/errors/VErrorTaskContext.h"
#include "toolbox/kernel/IProcessHost.h"
#include "toolbox/kernel/KernelClock_p.h"
#include "toolbox/kernel/VMessage.h"
#include "toolbox/kernel/VMessageQueue.h"
#include "toolbox/kernel/VSyncEvent.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "toolbox/text/VIntlMgr.h"
#include "XKernelPlatform.h"

namespace qarn {

namespace {

int64 CurrentTicks()
{
    return kernel_clock::NowTicks();
}

// A clone of the process's manager, or null when the process has none.
VIntlMgr* CloneProcessIntlManager()
{
    // Without a host or a host manager the task starts with none, and its lookups fall through to
    // the shared fallback.
    IProcessHost* host = IProcessHost::Get();
    VIntlMgr* manager = host == nullptr ? nullptr : host->GetIntlManager();
    return manager == nullptr ? nullptr : manager->Clone();
}

}  // namespace

VTask::VTask(VObject* owner, size_t stackSize, ETaskStyle style)
    : fManager(VTaskMgr::Get()),
      fOwner(owner),
      fStyle(style),
      fStackSize(stackSize != 0 ? stackSize : VTaskMgr::Get()->GetDefaultStackSize()),
      fDeathEvent(new VSyncEvent),
      fIntlMgr(CloneProcessIntlManager())
{
    // Fiber tasks need a scheduler that this platform does not have: they get no platform task
    // and their Run fails.
    if (style != eTaskStylePreemptive || !VTaskMgr::IsInited())
        return;
    VError error = VE_OK;
    fPlatformTask = XTask::Create(this, &VTask::_ThreadEntry, fStackSize, error);
    if (fPlatformTask == nullptr) {
        // The task stays without a platform task and with ID 0, so a later Run answers false.
        _ThrowError(error);
        return;
    }
    fID = fManager->GetNewTaskID(this);
    SetMessagingTask(fID);
}

VTask::VTask(VObject* owner, size_t stackSize, ETaskStyle style, TaskRunProc runProc)
    : VTask(owner, stackSize, style)
{
    // Setting this after the delegated constructor is early enough: _Run does no work until Run
    // has moved the state to starting.
    fRunProc = runProc;
}

VTask::VTask(size_t stackSize, ETaskStyle style, TaskBody body) : VTask(nullptr, stackSize, style)
{
    fBody = std::move(body);
}

VTask::VTask(VTaskMgr* manager)
    : fManager(manager),
      fIsMain(true),
      fState(TS_RUNNING),
      fDeathEvent(new VSyncEvent),
      fIntlMgr(CloneProcessIntlManager())
{
    // The thread is already executing, so the state begins at running; Run refuses this task.
    fPlatformTask = XTask::CreateForCurrentThread();
    fID = fPlatformTask->GetValueForVTaskID();
    _SetCurrentTaskOfThread(this, fID);
    SetMessagingTask(fID);
}

size_t VTask::GetStackSize() const
{
    // The main task's is measured only when asked.
    return fIsMain ? fManager->GetStackSizeForMainTask() : fStackSize;
}

VTask::~VTask()
{
    // The thread goes first: until it is joined it may still be leaving _SetStateDead.
    delete fPlatformTask;
    if (fActivityToken != nullptr)
        fActivityToken->Release();
    if (fErrorContext != nullptr)
        fErrorContext->Release();
    if (fProperties != nullptr)
        fProperties->Release();
    if (fIntlMgr != nullptr)
        fIntlMgr->Release();
    fDeathEvent->Release();
    if (VMessageQueue* queue = fMessageQueue.load(std::memory_order_acquire))
        queue->Release();
    for (VMessageQueue* waiter : fDeathWaiters)
        waiter->Release();
}

DialectCode VTask::GetDialectCode() const
{
    // The fallback answers for the calling thread, so it is used only when that thread is this
    // task's. Another task without a manager yields 0.
    VIntlMgr* manager = fIntlMgr;
    if (manager == nullptr && GetCurrent() == this)
        manager = GetCurrentIntlManager();
    return manager == nullptr ? 0 : manager->GetDialectCode();
}

constinit thread_local VTask::IntlManagerCache VTask::tIntlManagerCache{nullptr, 0};
std::atomic<uint64> VTask::sIntlManagersGeneration{1};

void VTask::_SetCurrentTaskOfThread(VTask* task, int32 taskID)
{
    XTaskMgr::SetCurrentTask(task, taskID);
    // The thread's current manager follows its task.
    tIntlManagerCache.generation = 0;
}

void VTask::IntlManagersChanged()
{
    // Other threads' caches cannot be reached from here. Raising the number outdates them instead:
    // an entry stamped 3 no longer matches once the counter reads 4, and its thread looks up
    // again.
    sIntlManagersGeneration.fetch_add(1, std::memory_order_acq_rel);
}

VIntlMgr* VTask::_LookUpCurrentIntlManager()
{
    // Read before the lookup: a change during it leaves the answer already out of date.
    const uint64 generation = sIntlManagersGeneration.load(std::memory_order_acquire);
    VIntlMgr* manager = nullptr;
    if (VTask* task = GetCurrent(); task != nullptr && task->fIntlMgr != nullptr) {
        manager = task->fIntlMgr;
    } else if (IProcessHost* host = IProcessHost::Get(); host != nullptr && host->GetIntlManager() != nullptr) {
        manager = host->GetIntlManager();
    } else {
        // Made once and kept for the process: strings compare by language rules before the
        // frame exists and on threads that are not tasks.
        static VIntlMgr* const sFallback = VIntlMgr::Create(0, 0, 1);
        manager = sFallback;
    }
    tIntlManagerCache = IntlManagerCache{manager, generation};
    return manager;
}

void VTask::SetCurrentIntlManager(VIntlMgr* manager)
{
    VTask* task = GetCurrent();
    if (task == nullptr || task->fIntlMgr == manager)
        return;
    if (manager != nullptr)
        manager->Retain();
    VIntlMgr* previous = task->fIntlMgr;
    task->fIntlMgr = manager;
    // This thread's cache may still name the previous manager, and the release below may destroy
    // it. The generation must rise first so that the cache cannot hand it out.
    IntlManagersChanged();
    if (previous != nullptr)
        previous->Release();
}

bool VTask::SetCurrentDialectCode(DialectCode dialect, uint32 options)
{
    VIntlMgr* manager = VIntlMgr::Create(dialect, dialect, options);
    if (manager == nullptr)
        return false;
    SetCurrentIntlManager(manager);
    manager->Release();
    return true;
}

UniChar VTask::GetWildChar()
{
    VIntlMgr* manager = GetCurrentIntlManager();
    return manager == nullptr ? VCollator::sDefaultWildChar : manager->GetWildChar();
}

bool VTask::_ChangeState(int32 from, int32 to)
{
    // Succeeds only while the state is still from, and otherwise leaves it alone. When two threads
    // both try 2 to 3, one gets true and the other false, so follow-up work tied to the change
    // happens once.
    return fState.compare_exchange_strong(from, to, std::memory_order_acq_rel);
}

bool VTask::Run()
{
    if (fPlatformTask == nullptr || fIsMain)
        return false;
    // Of several concurrent calls one passes here; the token and the registration below are
    // therefore taken once.
    if (!_ChangeState(TS_CREATED, TS_STARTING))
        return false;

    VString tokenName("Running task ");
    VString name;
    GetName(name);
    tokenName.AppendString(name);
    if (IProcessHost* host = IProcessHost::Get())
        fActivityToken = host->RetainActivityToken(tokenName);

    // Comes before the thread starts, since a short task may already have finished by the time the
    // platform's Run returns.
    fManager->RegisterTask(this);
    bool started = fPlatformTask->Run();
    if (!started) {
        // No thread will reach _ThreadEntry, so the closing is done here. _SetStateDead accepts
        // only a dying task, hence the step through that state; it also gives the activity token
        // back.
        _ChangeState(TS_STARTING, TS_DYING);
        _SetStateDead();
    }
    return started;
}

void VTask::GiveUpActivityToken()
{
    if (fActivityToken != nullptr) {
        fActivityToken->Release();
        // Cleared so that neither _SetStateDead nor the destructor releases it a second time.
        fActivityToken = nullptr;
    }
}

void VTask::_ThreadEntry(VTask* task)
{
    _SetCurrentTaskOfThread(task, task->fID);
    task->_Run();
    // Unbound before the state reads dead: after that the task may be released, and the thread
    // must not still point to it.
    _SetCurrentTaskOfThread(nullptr, 0);
    task->_SetStateDead();
}

void VTask::_Run()
{
    if (!_ChangeState(TS_STARTING, TS_RUNNING))
        return;
    _NameCurrentThread();
    if (fBody) {
        fBody(this);
        // Fails harmlessly when Kill came first; either way the state is now dying, as
        // _SetStateDead requires.
        _ChangeState(TS_RUNNING, TS_DYING);
    } else if (fRunProc != nullptr) {
        fRunProc(this);
        _ChangeState(TS_RUNNING, TS_DYING);
    } else {
        _RunLoop();
    }
    _Finish();
}

void VTask::_RunLoop()
{
    // DoRun is called at least once, even if Kill arrived during DoInit, and both ways out of the
    // loop lead to DoDeInit.
    DoInit();
    do {
        if (!DoRun()) {
            // A task that ends by itself takes the same road as one killed from outside:
            // DoPrepareToDie is called and the kill time is set.
            Kill();
            break;
        }
        ExecuteMessages(true);
    } while (GetState() < TS_DYING);
    DoDeInit();
}

void VTask::_Finish()
{
    // Both _Run and Exit call this while the task is still bound to its thread, so code run during
    // the clean-up can still find it through GetCurrent.
    _StopMessages();
    fManager->DisposeData(fData);
    // This task is only dying at this point, not yet dead.
    fManager->PurgeDeadTasks();
}

void VTask::_SetStateDead()
{
    if (fActivityToken != nullptr) {
        fActivityToken->Release();
        fActivityToken = nullptr;
    }
    // The event is held across the unlock: once the state reads dead, the task may be released
    // by whoever purges it.
    VSyncEvent* deathEvent = fDeathEvent;
    deathEvent->Retain();
    bool died;
    std::vector<VMessageQueue*> waiters;
    {
        // One lock covers taking the waiters and changing the state, matching the check and
        // registration in WaitForDeath. A waiter thus either sees the dead state or is in the list
        // taken here; none can slip between. The swap also moves the list's references to this
        // function.
        std::lock_guard<std::recursive_mutex> lock(fManager->fMutex);
        waiters.swap(fDeathWaiters);
        died = _ChangeState(TS_DYING, TS_DEAD);
    }
    if (died)
        deathEvent->Unlock();
    // From here on only local variables are used, because the task may already be gone.
    deathEvent->Release();
    for (VMessageQueue* waiter : waiters) {
        waiter->SetEvent();
        waiter->Release();
    }
}

void VTask::Kill()
{
    // The change below accepts only a running task, so a kill during start-up would be lost; wait
    // until _Run has moved on. The task's own thread is excluded, since it would wait for itself.
    if (GetState() == TS_STARTING && GetCurrent() != this) {
        while (GetState() == TS_STARTING)
            std::this_thread::yield();
    }
    // Runs on the killer's thread and before the state changes. Each Kill calls it again, so an
    // override must bear repeated calls.
    DoPrepareToDie();
    if (_ChangeState(TS_RUNNING, TS_DYING)) {
        // Only the call that made the change stores the time, so later kills do not reset it.
        fKillTime.store(CurrentTicks(), std::memory_order_release);
        // A task asleep in its loop or body wakes now and sees that it is dying. The main task
        // runs the application's own sequence, whose pauses a quit request must leave whole:
        // the frame wakes it through its message queue instead.
        if (!fIsMain)
            WakeUp();
    }
}

void VTask::Exit(VTask* /*destination*/)
{
    VTask* task = GetCurrent();
    if (task == nullptr || task->fIsMain)
        return;
    // Retries when the state moves between the read and the swap. If Kill turns 2 into 3 in
    // between, the swap fails, the reload gives 3 and the loop ends.
    int32 state = task->GetState();
    while (state >= TS_STARTING && state <= TS_RUNNING && !task->_ChangeState(state, TS_DYING))
        state = task->GetState();
    // Control never returns to _Run or _ThreadEntry, so their closing steps are repeated here in
    // the same order. DoDeInit is not called on this way out.
    task->_Finish();
    _SetCurrentTaskOfThread(nullptr, 0);
    task->_SetStateDead();
    XTask::Exit();
}

bool VTask::IsDying(uint32* outTicks) const
{
    bool dying = GetState() >= TS_DYING;
    if (outTicks != nullptr) {
        // A zero time means the task ended without Kill, or that Kill has changed the state but
        // not stored the time yet; both report 0. Killed at tick 600 and asked at 720, the answer
        // is 120, two seconds.
        int64 killTime = fKillTime.load(std::memory_order_acquire);
        *outTicks = (dying && killTime != 0) ? static_cast<uint32>(CurrentTicks() - killTime) : 0;
    }
    return dying;
}

bool VTask::WaitForDeath(int32 ms)
{
    VTask* caller = GetCurrent();
    if (caller == this)
        return false;
    if (GetState() == TS_DEAD)
        return true;
    if (caller == nullptr || ms <= 0) {
        // A thread that is not a task has no queue to serve; it waits on the death event.
        fDeathEvent->Lock(ms);
        // The state decides, not the result of the wait.
        return GetState() == TS_DEAD;
    }

    // The caller keeps serving its own messages; the target's death wakes its queue.
    VRefPtr<VMessageQueue> queue(caller->RetainMessageQueue(), true);
    {
        std::lock_guard<std::recursive_mutex> lock(fManager->fMutex);
        if (GetState() == TS_DEAD)
            return true;
        // This reference belongs to the list. _SetStateDead releases it after waking the queue, or
        // the time-out path below does.
        queue->Retain();
        fDeathWaiters.push_back(queue.Get());
    }
    // A fixed deadline keeps served messages from extending the wait: with ms at 500 and a message
    // that takes 200, the next wait gets at most 300. A message already executing is not cut
    // short, so the call can still overrun.
    const int64 deadline = kernel_clock::NowMilliseconds() + ms;
    int32 previousReason = caller->GetWaitReason();
    caller->SetWaitReason(kWaitReason_Death);
    bool wokenUp = false;
    while (GetState() != TS_DEAD) {
        int64 remaining = deadline - kernel_clock::NowMilliseconds();
        if (remaining <= 0)
            break;
        bool timedOut = false;
        // Three outcomes: a message to execute, a time-out, or a wake-up without a message. The
        // last need not come from the death, so the loop still checks the state.
        if (VMessage* message = queue->RetainMessageWithTimeout(static_cast<int32>(remaining), &timedOut))
            _ExecuteMessages(message, false);
        else if (!timedOut)
            wokenUp = true;
    }
    bool signalledByDeath;
    {
        std::lock_guard<std::recursive_mutex> lock(fManager->fMutex);
        auto it = std::find(fDeathWaiters.begin(), fDeathWaiters.end(), queue.Get());
        // An entry no longer in the list was taken by _SetStateDead, which has woken this queue or
        // is about to.
        signalledByDeath = it == fDeathWaiters.end();
        if (!signalledByDeath) {
            fDeathWaiters.erase(it);
            queue->Release();
        }
    }
    // The death's wake-up is meant for this wait: take it here rather than let it end the
    // caller's next wait for messages.
    for (int round = 0; signalledByDeath && !wokenUp && round < 10; ++round) {
        // Ten rounds of 100 ms bound this: if a wait nested in a message already took the wake-up,
        // the caller loses about a second, plus the time its messages take.
        bool timedOut = false;
        if (VMessage* message = queue->RetainMessageWithTimeout(100, &timedOut))
            _ExecuteMessages(message, false);
        else
            wokenUp = !timedOut;
    }
    // Waits can nest through executed messages, so the outer reason is restored rather than
    // cleared.
    caller->SetWaitReason(previousReason);
    return GetState() == TS_DEAD;
}

void VTask::Sleep(int32 ms)
{
    if (ms <= 0 || !VTaskMgr::IsInited())
        return;
    VTask* task = GetCurrent();
    if (task == nullptr) {
        // A thread that is not a task still expects the delay it asked for.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    // Only informs IsSleeping; no other data depends on its order, so relaxed access is enough.
    task->fSleeping.store(true, std::memory_order_relaxed);
    task->fPlatformTask->Sleep(ms);
    task->fSleeping.store(false, std::memory_order_relaxed);
}

void VTask::WakeUp()
{
    if (fPlatformTask != nullptr)
        fPlatformTask->WakeUp();
}

void VTask::SetName(const VString& name)
{
    {
        std::lock_guard<std::recursive_mutex> lock(fManager->fMutex);
        fName = name;
    }
    // _NameCurrentThread names the calling thread, so another task's thread must not be renamed
    // from here. A name given before Run is applied by _Run.
    if (GetCurrent() == this)
        _NameCurrentThread();
}

void VTask::GetName(VString& outName) const
{
    std::lock_guard<std::recursive_mutex> lock(fManager->fMutex);
    outName = fName;
}

void VTask::SetProperties(VValueBag* properties)
{
    // Retained before the old bag is released, so passing the bag already set does not destroy it.
    if (properties != nullptr)
        properties->Retain();
    VValueBag* old;
    {
        std::lock_guard<std::recursive_mutex> lock(fManager->fMutex);
        old = fProperties;
        fProperties = properties;
    }
    // Released after the lock taken above is dropped, as this may run the bag's destructor.
    if (old != nullptr)
        old->Release();
}

VValueBag* VTask::RetainProperties() const
{
    std::lock_guard<std::recursive_mutex> lock(fManager->fMutex);
    // Retained under the lock; otherwise SetProperties on another thread could release the bag
    // between the read and the retain.
    if (fProperties != nullptr)
        fProperties->Retain();
    return fProperties;
}

void VTask::_NameCurrentThread() const
{
    VString text;
    GetName(text);
    // A task named Reader with ID 12 shows as "Reader (id = 12)".
    text.AppendCString(" (id = ");
    text.AppendLong(fID);
    text.AppendCString(")");
    XTaskMgr::SetCurrentThreadName(ToUTF8(text).c_str());
}

VTask* VTask::GetCurrent()
{
    return VTaskMgr::IsInited() ? XTaskMgr::GetCurrentTask() : nullptr;
}

bool VTask::IsCurrentMain()
{
    VTask* task = GetCurrent();
    return task != nullptr && task->fIsMain;
}

void* VTask::GetCurrentData(int32 key)
{
    // Keys count from 1 and slots from 0, so key 3 reads slot 2. A key beyond the vector was never
    // set on this task and reads as null.
    VTask* task = GetCurrent();
    if (task == nullptr || key <= 0 || static_cast<size_t>(key) > task->fData.size())
        return nullptr;
    return task->fData[static_cast<size_t>(key) - 1];
}

bool VTask::SetCurrentData(int32 key, void* data)
{
    VTask* task = GetCurrent();
    if (task == nullptr || !task->fManager->CheckDataKey(key))
        return false;
    // Slots grow only on demand: setting key 5 with two slots present makes five, with the skipped
    // ones null.
    if (static_cast<size_t>(key) > task->fData.size())
        task->fData.resize(static_cast<size_t>(key), nullptr);
    task->fData[static_cast<size_t>(key) - 1] = data;
    return true;
}

VErrorTaskContext* VTask::GetErrorContext(bool create)
{
    VTask* task = GetCurrent();
    if (task == nullptr)
        return nullptr;
    // Reached only through the current task, so creation needs no lock. Calls that merely read
    // pass false and leave a task without errors without a context.
    if (task->fErrorContext == nullptr && create)
        task->fErrorContext = new VErrorTaskContext();
    return task->fErrorContext;
}

bool VTask::PushError(VErrorBase* error)
{
    if (error == nullptr)
        return false;
    VErrorTaskContext* context = GetErrorContext(true);
    bool silent = false;
    if (context == nullptr || !context->PushError(error, &silent))
        return false;
    // A silent error is stored and counts as pushed, but the debug manager is not told.
    if (!silent)
        VDebugMgr::Get()->ErrorThrown(error);
    return true;
}

bool VTask::PushRetainedError(VErrorBase* error)
{
    bool stored = PushError(error);
    // Done even when the error was not stored, so the caller gives up its reference in either
    // case.
    if (error != nullptr)
        error->Release();
    return stored;
}

void VTask::PushErrors(const VErrorContext* context)
{
    if (context == nullptr)
        return;
    if (VErrorTaskContext* taskContext = GetErrorContext(true))
        taskContext->PushErrorsFromContext(context);
}

void VTask::FlushErrors()
{
    if (VErrorTaskContext* context = GetErrorContext(false))
        context->Flush();
}

VError VTask::GetLastError()
{
    VErrorTaskContext* context = GetErrorContext(false);
    return context != nullptr ? context->GetLastError() : VE_OK;
}

bool VTask::FailedForMemory()
{
    VErrorTaskContext* context = GetErrorContext(false);
    return context != nullptr && context->FailedForMemory();
}

uintptr_t VTask::GetSystemID() const
{
    return fPlatformTask != nullptr ? fPlatformTask->GetSystemID() : 0;
}

bool VTask::GetCPUTimes(double& outUser, double& outSystem) const
{
    // Set first, so both outputs are defined even without a platform task.
    outUser = 0;
    outSystem = 0;
    return fPlatformTask != nullptr && fPlatformTask->GetCPUTimes(outUser, outSystem);
}

void VTask::GetCPUUsage(double& outFraction) const
{
    outFraction = fPlatformTask != nullptr ? fPlatformTask->GetCPUUsage() : 0;
}

}  // namespace qarn
