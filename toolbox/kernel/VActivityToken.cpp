/*
 * Registers each token with the current process on construction and unregisters it on destruction,
 * doing nothing when there is no process.
 */
#include "toolbox/kernel/VActivityToken.h"

#include "toolbox/kernel/VProcess.h"

namespace qarn {

VActivityToken::VActivityToken(const VString& name) : fName(name)
{
    if (VProcess* process = VProcess::sInstance)
        process->RegisterActivityToken(this);
}

VActivityToken::~VActivityToken()
{
    if (VProcess* process = VProcess::sInstance)
        process->UnregisterActivityToken(this);
}

}  // namespace qarn
