/*
 * Maps the binary signature of a typed block to the function that builds its delegate, and runs
 * that function on request. Every access to the map takes the lock, and the lookup copies the
 * function pointer out. The call then runs unlocked, so a factory may itself register signatures.
 */
#include "toolbox/json/VJSONObjectFactory.h"

namespace qarn {

VJSONObjectFactory& VJSONObjectFactory::Get()
{
    static VJSONObjectFactory sFactory;
    return sFactory;
}

void VJSONObjectFactory::RegisterSignature(uint32 signature, JSONObjectFactoryProc factory)
{
    StCriticalSectionLocker lock(fLock);
    // Registering null removes the entry, so the map holds no null and a null from _Find means
    // unregistered.
    if (factory == nullptr)
        fFactories.erase(signature);
    else
        fFactories[signature] = factory;
}

void VJSONObjectFactory::UnRegisterSignature(uint32 signature)
{
    StCriticalSectionLocker lock(fLock);
    fFactories.erase(signature);
}

JSONObjectFactoryProc VJSONObjectFactory::_Find(uint32 signature) const
{
    StCriticalSectionLocker lock(fLock);
    auto found = fFactories.find(signature);
    return found == fFactories.end() ? nullptr : found->second;
}

bool VJSONObjectFactory::IsSignatureSupported(uint32 signature) const
{
    return _Find(signature) != nullptr;
}

IJSONObject* VJSONObjectFactory::CreateForSignature(VJSONObject& object, uint32 signature, const void* data,
                                                    uint64 size, VJSONObject*& ioPrototype, VError* outError) const
{
    JSONObjectFactoryProc factory = _Find(signature);
    if (factory == nullptr)
        return nullptr;
    return factory(object, signature, data, size, ioPrototype, outError);
}

}  // namespace qarn
