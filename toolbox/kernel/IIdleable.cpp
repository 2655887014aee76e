/*
 * Ties an idler to one task at a time, holding a reference on that task from StartIdling to
 * StopIdling. Queued idle messages reach the idler through a shared pointer cell that outlives it.
 */
#include "toolbox/kernel/IIdleable.h"

#include "toolbox/kernel/VTask.h"

namespace qarn {

IIdleable::IIdleable() : fSelf(std::make_shared<std::atomic<IIdleable*>>(this)) {}

IIdleable::~IIdleable()
{
    // Emptied first, so a message that runs later finds null.
    fSelf->store(nullptr, std::memory_order_release);
    StopIdling();
}

void IIdleable::StartIdling()
{
    StartIdling(VTask::GetCurrent());
}

void IIdleable::StartIdling(VTask* task)
{
    if (task == nullptr)
        return;
    if (fTask != nullptr && fTask != task)
        StopIdling();
    fActive.store(true, std::memory_order_release);
    if (fTask == nullptr) {
        task->Retain();
        fTask = task;
    }
    task->RegisterIdler(this);
}

void IIdleable::StopIdling()
{
    fActive.store(false, std::memory_order_release);
    // The exchange empties fTask, so a repeated StopIdling neither unregisters nor releases twice.
    if (VTask* task = std::exchange(fTask, nullptr)) {
        task->UnregisterIdler(this);
        task->Release();
    }
}

void IIdleable::Idle()
{
    if (IsIdling())
        DoIdle();
}

void XIdleMessage::DoExecute()
{
    IIdleable* idler = fIdler->load(std::memory_order_acquire);
    if (idler == nullptr || !idler->IsIdling())
        return;
    idler->DoIdle();
    if (VTask* task = VTask::GetCurrent()) {
        // Adopts the new message's initial reference, which is dropped at scope end.
        VRefPtr<XIdleMessage> next(new XIdleMessage(idler), true);
        next->PostTo(task, false, 16);
    }
}

}  // namespace qarn
