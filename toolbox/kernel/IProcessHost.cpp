#include "toolbox/kernel/IProcessHost.h"

#include <atomic>

#include "toolbox/kernel/VTask.h"
#include "toolbox/text/VString.h"

namespace qarn {

namespace {

std::atomic<IProcessHost*> sHost{nullptr};

}  // namespace

IProcessHost* IProcessHost::Get()
{
    return sHost.load(std::memory_order_acquire);
}

VString IProcessHost::GetLogSourceIdentifier() const
{
    return VString();
}

VJSONObject* IProcessHost::GetClassObject(const VString&, const VString&) const
{
    return nullptr;
}

void IProcessHost::Install(IProcessHost* host)
{
    sHost.store(host, std::memory_order_release);
    // The host's manager is the current one on threads without a task of their own.
    VTask::IntlManagersChanged();
}

}  // namespace qarn
