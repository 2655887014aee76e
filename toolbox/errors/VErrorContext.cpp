#include "toolbox/errors/VErrorContext.h"

#include <algorithm>

namespace qarn {

VErrorContext::VErrorContext(const VErrorContext& other)
    : VObject(other),
      IRefCountable(other),
      fErrors(other.fErrors),
      fFilter(other.fFilter),
      fFailedForMemory(other.fFailedForMemory),
      fSilent(other.fSilent),
      fKeepErrors(other.fKeepErrors)
{
}

bool VErrorContext::PushError(VErrorBase* error)
{
    if (error == nullptr)
        return false;
    if (error->GetError() == VE_MEMORY_FULL)
        fFailedForMemory = true;
    fErrors.emplace_back(error);
    return true;
}

void VErrorContext::PushErrors(const VErrorContext& source)
{
    for (const auto& error : source.fErrors)
        PushError(error.Get());
    fFailedForMemory = source.fFailedForMemory;
}

void VErrorContext::Flush()
{
    fErrors.clear();
    fFailedForMemory = false;
}

VErrorBase* VErrorContext::Find(VError code) const
{
    for (const auto& error : fErrors) {
        if (error->GetError() == code)
            return error.Get();
    }
    return nullptr;
}

bool VErrorContext::IsErrorFiltered(VError code) const
{
    return std::find(fFilter.begin(), fFilter.end(), code) != fFilter.end();
}

}  // namespace qarn
