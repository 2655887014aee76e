#include "toolbox/json/VJSONObjectFactory.h"

namespace qarn {

namespace {

class StLock {
public:
    explicit StLock(VCriticalSection& section) : fSection(section) { fSection.Lock(); }
    ~StLock() { fSection.Unlock(); }
    StLock(const StLock&) = delete;
    StLock& operator=(const StLock&) = delete;

private:
    VCriticalSection& fSection;
};

}  // namespace

VJSONObjectFactory& VJSONObjectFactory::Get()
{
    static VJSONObjectFactory sFactory;
    return sFactory;
}

void VJSONObjectFactory::RegisterSignature(uint32 signature, JSONObjectFactoryProc factory)
{
    StLock lock(fLock);
    if (factory == nullptr)
        fFactories.erase(signature);
    else
        fFactories[signature] = factory;
}

void VJSONObjectFactory::UnRegisterSignature(uint32 signature)
{
    StLock lock(fLock);
    fFactories.erase(signature);
}

JSONObjectFactoryProc VJSONObjectFactory::_Find(uint32 signature) const
{
    StLock lock(fLock);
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
