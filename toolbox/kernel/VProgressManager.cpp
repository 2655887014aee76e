/*
 * Lets start-up report success and makes shut-down a no-op.
 */
#include "toolbox/kernel/VProgressManager.h"

namespace qarn {

bool VProgressManager::Init()
{
    return true;
}

void VProgressManager::DeInit() {}

}  // namespace qarn
