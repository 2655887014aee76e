#ifndef QARN_TOOLBOX_ERRORS_VERRORCONTEXT_H
#define QARN_TOOLBOX_ERRORS_VERRORCONTEXT_H

#include <initializer_list>
#include <vector>

#include "toolbox/errors/VErrorBase.h"

namespace qarn {

class VJSONValue;
class VValueBag;

// One level of a task's error stack: the errors recorded while it was installed, oldest first.
class VErrorContext : public VObject, public IRefCountable {
public:
    VErrorContext(bool keepErrors, bool silent) : fSilent(silent), fKeepErrors(keepErrors) {}
    // A keeping, not silent context holding the source's errors.
    VErrorContext(const VErrorContext& other);
    VErrorContext& operator=(const VErrorContext&) = delete;

    bool PushError(VErrorBase* error);
    void PushErrors(const VErrorContext& source);
    void Flush();

    bool IsEmpty() const { return fErrors.empty(); }
    const std::vector<VRefPtr<VErrorBase>>& GetErrors() const { return fErrors; }
    VErrorBase* GetFirst() const { return fErrors.empty() ? nullptr : fErrors.front().Get(); }
    VErrorBase* GetLast() const { return fErrors.empty() ? nullptr : fErrors.back().Get(); }
    VError GetLastError() const { return fErrors.empty() ? VE_OK : fErrors.back()->GetError(); }
    VErrorBase* Find(VError code) const;
    bool FindAny(std::initializer_list<VError> codes) const;

    // Hands each error, oldest first, to the process logger.
    void SendErrorsToLogger() const;
    // Renders each error for the debugger; false when there was none.
    bool DebugDisplay() const;

    // Parameters merged into every error pushed here, replacing same-named ones.
    VValueBag* GetParametersForPushedErrors(bool create);
    bool HasParameters() const { return fParameters != nullptr; }

    // One element "error" per error, each holding that error's saved form.
    VError SaveToBag(VValueBag& bag) const;
    // Appends one error per "error" element, without filtering; stops at the first failing load.
    VError LoadFromBag(const VValueBag& bag);
    // An array of one object per error, oldest first, with "message", "componentSignature" and
    // "errCode"; undefined when the context holds no error.
    void SaveToJSONArray(VJSONValue& out) const;

    bool IsErrorFiltered(VError code) const;
    void AddErrorToFilter(VError code) { fFilter.push_back(code); }
    bool IsFilterEmpty() const { return fFilter.empty(); }

    bool IsSilent() const { return fSilent; }
    void SetSilent(bool silent) { fSilent = silent; }
    bool IsKeepingErrors() const { return fKeepErrors; }
    void SetKeepingErrors(bool keep) { fKeepErrors = keep; }
    bool FailedForMemory() const { return fFailedForMemory; }
    void SetFailedForMemory(bool failed) { fFailedForMemory = failed; }

protected:
    ~VErrorContext() override;

private:
    std::vector<VRefPtr<VErrorBase>> fErrors;
    std::vector<VError> fFilter;
    VValueBag* fParameters = nullptr;
    bool fFailedForMemory = false;
    bool fSilent;
    bool fKeepErrors;
};

}  // namespace qarn

#endif
