#ifndef QARN_TOOLBOX_KERNEL_VPROGRESSINDICATOR_H
#define QARN_TOOLBOX_KERNEL_VPROGRESSINDICATOR_H

#include <atomic>
#include <mutex>
#include <vector>

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

// Reports how far a piece of work has gone, in nested sessions: each session has a title, a
// current and a maximum value (-1 when the length is unknown) and may be interrupted. The worker
// advances it; another task (a user interface) reads it and may ask it to stop, which the worker
// learns from the answer of its next step.
class VProgressIndicator : public VObject, public IRefCountable {
public:
    VProgressIndicator() = default;
    VProgressIndicator(const VProgressIndicator&) = delete;
    VProgressIndicator& operator=(const VProgressIndicator&) = delete;

    // A new session inside the current one; the value starts at 0.
    void BeginSession(int64 maxValue, const VString& title, bool interruptible = true);
    // Ends the innermost session; the outer one goes on where it was. Ending the last session
    // forgets a request to stop.
    void EndSession();
    // Sets the current value of the innermost session. False when the session is interruptible
    // and a stop was asked for: the worker should give up.
    bool Progress(int64 value);
    bool Increment(int64 step = 1);

    // Asks the work to stop at its next interruptible step; any task may call it.
    void UserAbort() { fAbortRequested.store(true, std::memory_order_relaxed); }
    bool IsAbortRequested() const { return fAbortRequested.load(std::memory_order_relaxed); }

    int32 GetSessionCount() const;
    // The innermost session's values; 0, -1 and an empty title without a session.
    int64 GetValue() const;
    int64 GetMaxValue() const;
    VString GetTitle() const;

protected:
    ~VProgressIndicator() override = default;

private:
    struct Session {
        VString fTitle;
        int64 fValue = 0;
        int64 fMaxValue = -1;
        bool fInterruptible = true;
    };

    mutable std::mutex fMutex;
    std::vector<Session> fSessions;
    std::atomic<bool> fAbortRequested{false};
};

}  // namespace qarn

#endif
