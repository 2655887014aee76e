/*
 * Pairs a context push with its pop, so errors raised in a scope gather in one context. The
 * destructor pops whatever context is on top, so installers on a task must end in reverse order of
 * creation.
 */
#include "toolbox/errors/StErrorContextInstaller.h"

#include "toolbox/errors/VErrorTaskContext.h"

namespace qarn {

StErrorContextInstaller::StErrorContextInstaller(bool keepErrors, bool silent)
{
    _Init(keepErrors, silent);
}

StErrorContextInstaller::StErrorContextInstaller(std::initializer_list<VError> filteredCodes)
{
    _Init(true, false);
    for (VError code : filteredCodes) {
        // VE_OK ends the list early: codes after it are not filtered.
        if (code == VE_OK)
            break;
        fContext->AddErrorToFilter(code);
    }
}

void StErrorContextInstaller::_Init(bool keepErrors, bool silent)
{
    fSilent = silent;
    fTaskContext = VErrorTaskContext::GetCurrent(true);
    if (fTaskContext != nullptr) {
        fContext = fTaskContext->PushNewContext(keepErrors, silent);
        // This second reference keeps fContext valid after PopContext drops the stack's own, until
        // RecycleContext takes it over.
        fContext->Retain();
    } else {
        // Connected to nothing: errors pushed on this thread are not stored.
        fContext = new VErrorContext(keepErrors, silent);
    }
}

StErrorContextInstaller::~StErrorContextInstaller()
{
    if (fTaskContext != nullptr) {
        fTaskContext->PopContext();
        fTaskContext->RecycleContext(fContext);
    } else {
        fContext->Release();
    }
}

}  // namespace qarn
