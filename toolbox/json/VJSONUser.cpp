#include "toolbox/json/VJSONUser.h"

#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VStorageLocker.h"

namespace qarn {

VJSONUser::VJSONUser(const VJSONValue& value)
{
    if (value.IsObject() && value.GetObject() != nullptr)
        fLocker = value.GetObject()->GetStorageLocker();
    else if (value.IsArray() && value.GetArray() != nullptr)
        fLocker = value.GetArray()->GetStorageLocker();
    // Retained so that the lock can be left even when the value lets go of its container.
    if (fLocker != nullptr) {
        fLocker->Retain();
        fLocker->Use();
    }
}

VJSONUser::~VJSONUser()
{
    if (fLocker != nullptr) {
        fLocker->EndUse();
        fLocker->Release();
    }
}

}  // namespace qarn
