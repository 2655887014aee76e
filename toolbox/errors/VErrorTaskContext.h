#ifndef QARN_TOOLBOX_ERRORS_VERRORTASKCONTEXT_H
#define QARN_TOOLBOX_ERRORS_VERRORTASKCONTEXT_H

#include <vector>

#include "toolbox/errors/VErrorContext.h"

namespace qarn {

// A task's stack of error contexts, bottom first. The bottom context outlives its installer while
// it holds kept errors, which is how a task's last errors survive the step that raised them.
class VErrorTaskContext : public VObject, public IRefCountable {
public:
    VErrorTaskContext();
    VErrorTaskContext(const VErrorTaskContext&) = delete;
    VErrorTaskContext& operator=(const VErrorTaskContext&) = delete;

    bool PushError(VErrorBase* error, bool* outSilent = nullptr);
    void PushErrorsFromContext(const VErrorContext* context);
    // Pushes one loaded error per "error" element; stops at the first failing load.
    VError PushErrorsFromBag(const VValueBag& bag);
    VErrorContext* PushNewContext(bool keepErrors, bool silent);
    void PopContext();
    void RecycleContext(VErrorContext* context);
    // Hands the top context's kept errors down (logging them first when log is set), then empties it.
    void MergeAndFlushLastContext(bool log);
    void Flush();

    VErrorBase* GetFirst() const;
    VErrorBase* GetLast() const;
    VError GetLastError() const;
    VErrorBase* Find(VError code) const;
    bool IsErrorFiltered(VError code) const;
    bool FailedForMemory() const;
    // Pushes every context's errors into out, bottom first.
    void GetErrors(VErrorContext& out) const;
    bool IsEmpty() const { return fStack.empty(); }

    // Adds one element "__ERROR" per error of the current task, bottom context first, with its
    // "message", "componentSignature" and "errCode".
    static void BuildErrorStack(VValueBag& bag);

    // The task error context of the calling thread; null on a thread that is not a toolbox task.
    static VErrorTaskContext* GetCurrent(bool create);

protected:
    ~VErrorTaskContext() override;

private:
    static bool _IsPristine(const VErrorContext* context);

    VErrorContext* fSpare = nullptr;
    std::vector<VRefPtr<VErrorContext>> fStack;
};

}  // namespace qarn

#endif
