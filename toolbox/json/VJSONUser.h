#ifndef QARN_TOOLBOX_JSON_VJSONUSER_H
#define QARN_TOOLBOX_JSON_VJSONUSER_H

#include "toolbox/json/VJSONValue.h"

namespace qarn {

class VStorageLocker;

// Holds the Use of a shared value's locker for a scope, so that the task may change the value
// and what it holds. A value that is not a shared object or array holds nothing.
class VJSONUser {
public:
    explicit VJSONUser(const VJSONValue& value);
    VJSONUser(const VJSONUser&) = delete;
    VJSONUser& operator=(const VJSONUser&) = delete;
    ~VJSONUser();

private:
    VStorageLocker* fLocker = nullptr;
};

}  // namespace qarn

#endif
