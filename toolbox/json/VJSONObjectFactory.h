#ifndef QARN_TOOLBOX_JSON_VJSONOBJECTFACTORY_H
#define QARN_TOOLBOX_JSON_VJSONOBJECTFACTORY_H

#include <unordered_map>

#include "toolbox/kernel/VCriticalSection.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class IJSONObject;
class VJSONObject;

// Makes the delegate of an object read from the binary JSON form out of the data of its typed
// block. It may set ioPrototype to another prototype for the object (the importer retains it).
// The delegate returned carries a reference for the caller; null when there is none, with the
// reason in outError.
using JSONObjectFactoryProc = IJSONObject* (*)(VJSONObject& object, uint32 signature, const void* data,
                                               uint64 size, VJSONObject*& ioPrototype, VError* outError);

// The process-wide registry of the factories of delegate objects, by binary signature. It may be
// used from any task; a factory is called outside its lock.
class VJSONObjectFactory : public VObject {
public:
    static VJSONObjectFactory& Get();

    // Adds the factory, or replaces the one registered for the signature.
    void RegisterSignature(uint32 signature, JSONObjectFactoryProc factory);
    void UnRegisterSignature(uint32 signature);
    bool IsSignatureSupported(uint32 signature) const;
    // The delegate made by the signature's factory, or null when the signature is not registered.
    IJSONObject* CreateForSignature(VJSONObject& object, uint32 signature, const void* data, uint64 size,
                                    VJSONObject*& ioPrototype, VError* outError) const;

private:
    VJSONObjectFactory() = default;

    JSONObjectFactoryProc _Find(uint32 signature) const;

    mutable VCriticalSection fLock;
    std::unordered_map<uint32, JSONObjectFactoryProc> fFactories;
};

}  // namespace qarn

#endif
