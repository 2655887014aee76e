#ifndef QARN_TOOLBOX_ERRORS_STERRORCONTEXTINSTALLER_H
#define QARN_TOOLBOX_ERRORS_STERRORCONTEXTINSTALLER_H

#include <initializer_list>

#include "toolbox/errors/VErrorContext.h"

namespace qarn {

class VErrorTaskContext;

// Installs one error context on the calling task for the life of the object.
class StErrorContextInstaller {
public:
    explicit StErrorContextInstaller(bool keepErrors = true, bool silent = false);
    // Keeps errors, not silent, and silences the given codes.
    explicit StErrorContextInstaller(std::initializer_list<VError> filteredCodes);
    StErrorContextInstaller(const StErrorContextInstaller&) = delete;
    StErrorContextInstaller& operator=(const StErrorContextInstaller&) = delete;
    ~StErrorContextInstaller();

    VErrorContext* GetContext() const { return fContext; }
    VError GetLastError() const { return fContext == nullptr ? VE_OK : fContext->GetLastError(); }
    bool IsSilent() const { return fSilent; }

private:
    void _Init(bool keepErrors, bool silent);

    VErrorTaskContext* fTaskContext = nullptr;
    VErrorContext* fContext = nullptr;
    bool fSilent = false;
};

}  // namespace qarn

#endif
