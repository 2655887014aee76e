/*
 * Gives each messageable object a reference-counted context, bound at construction to the current
 * task, that can outlive it.
 */
#include "toolbox/kernel/IMessageable.h"

#include "toolbox/kernel/VTaskMgr.h"

namespace qarn {

VMessagingContext::VMessagingContext(IMessageable* target)
    : fTarget(target), fTaskID(VTaskMgr::GetCurrentTaskID())
{
}

IMessageable::IMessageable() : fContext(new VMessagingContext(this)) {}

IMessageable::~IMessageable()
{
    // Other holders may keep the context after this Release, so its target is cleared first.
    fContext->ClearTarget();
    fContext->Release();
}

void IMessageable::DoMessage(VMessage& /*message*/) {}

int32 IMessageable::GetMessagingTask() const
{
    return fContext->GetTarget() == nullptr ? 0 : fContext->GetMessagingTask();
}

VMessagingContext* IMessageable::RetainMessagingContext() const
{
    fContext->Retain();
    return fContext;
}

}  // namespace qarn
