#include "toolbox/kernel/IProcessHost.h"

#include <atomic>

namespace qarn {

namespace {

std::atomic<IProcessHost*> sHost{nullptr};

}  // namespace

IProcessHost* IProcessHost::Get()
{
    return sHost.load(std::memory_order_acquire);
}

void IProcessHost::Install(IProcessHost* host)
{
    sHost.store(host, std::memory_order_release);
}

}  // namespace qarn
