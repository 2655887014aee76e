/*
 * Keeps the nested sessions as a stack behind one mutex: the worker pushes, advances and pops, and
 * readers see the top entry. The request to stop is an atomic flag outside the mutex, so asking
 * does not wait for the worker, which learns of it from the result of Progress or Increment.
 */
#include "toolbox/kernel/VProgressIndicator.h"

namespace qarn {

void VProgressIndicator::BeginSession(int64 maxValue, const VString& title, bool interruptible)
{
    std::lock_guard lock(fMutex);
    fSessions.push_back(Session{title, 0, maxValue, interruptible});
}

void VProgressIndicator::EndSession()
{
    std::lock_guard lock(fMutex);
    if (fSessions.empty())
        return;
    fSessions.pop_back();
    // Ending a nested session keeps the request, so the outer work still learns of it.
    if (fSessions.empty())
        fAbortRequested.store(false, std::memory_order_relaxed);
}

bool VProgressIndicator::Progress(int64 value)
{
    std::lock_guard lock(fMutex);
    if (fSessions.empty())
        return true;
    Session& session = fSessions.back();
    session.fValue = value;
    // The value is stored even when the answer is false. A session that is not interruptible goes
    // on, and the request stays pending for the one around it.
    return !(session.fInterruptible && IsAbortRequested());
}

bool VProgressIndicator::Increment(int64 step)
{
    std::lock_guard lock(fMutex);
    if (fSessions.empty())
        return true;
    Session& session = fSessions.back();
    session.fValue += step;
    return !(session.fInterruptible && IsAbortRequested());
}

int32 VProgressIndicator::GetSessionCount() const
{
    std::lock_guard lock(fMutex);
    return static_cast<int32>(fSessions.size());
}

int64 VProgressIndicator::GetValue() const
{
    std::lock_guard lock(fMutex);
    return fSessions.empty() ? 0 : fSessions.back().fValue;
}

int64 VProgressIndicator::GetMaxValue() const
{
    std::lock_guard lock(fMutex);
    return fSessions.empty() ? -1 : fSessions.back().fMaxValue;
}

VString VProgressIndicator::GetTitle() const
{
    std::lock_guard lock(fMutex);
    return fSessions.empty() ? VString() : fSessions.back().fTitle;
}

}  // namespace qarn
