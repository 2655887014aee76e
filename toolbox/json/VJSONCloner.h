#ifndef QARN_TOOLBOX_JSON_VJSONCLONER_H
#define QARN_TOOLBOX_JSON_VJSONCLONER_H

#include <unordered_map>

#include "toolbox/json/VJSONValue.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VJSONArray;
class VJSONContainer;
class VJSONObject;
class VStorageLocker;

// Deep copies. Each source container is copied once, so a container reached twice stays shared
// in the copy and cycles are kept.
class VJSONCloner : public VObject {
public:
    enum ECloneMode : int32 {
        eCopyAll = 0,
        // Shared containers are not copied: the copy holds the same ones.
        eKeepShared = 1,
        // Every copied object joins one new storage locker.
        eAttachToNewLocker = 2,
    };

    explicit VJSONCloner(ECloneMode mode = eCopyAll);
    VJSONCloner(const VJSONCloner&) = delete;
    VJSONCloner& operator=(const VJSONCloner&) = delete;
    ~VJSONCloner() override;

    // A copy that cannot be made gives undefined and error 100.
    VError CloneValue(const VJSONValue& source, VJSONValue& outClone);
    VError CloneObject(const VJSONObject* source, VJSONValue& outClone);
    VError CloneArray(const VJSONArray* source, VJSONValue& outClone);

    VStorageLocker* GetLocker() const { return fLocker; }

private:
    ECloneMode fMode;
    std::unordered_map<const VJSONContainer*, VJSONValue> fCopies;
    VStorageLocker* fLocker = nullptr;
};

}  // namespace qarn

#endif
