#ifndef QARN_TOOLBOX_JSON_VJSONALTER_H
#define QARN_TOOLBOX_JSON_VJSONALTER_H

#include "toolbox/json/VJSONValue.h"

namespace qarn {

class VJSONArray;
class VTime;

// Sets one property path of a value in a single statement. A value that is not an object is
// first replaced by a new empty object; the path is then set with SetPropertyWithPath, which
// makes the objects and arrays it goes through.
class VJSONAlter {
public:
    VJSONAlter(VJSONValue& value, const VString& path, bool newValue);
    VJSONAlter(VJSONValue& value, const VString& path, int32 newValue);
    VJSONAlter(VJSONValue& value, const VString& path, double newValue);
    VJSONAlter(VJSONValue& value, const VString& path, const VString& newValue);
    // The time is stored as its JSON text (options 0), as the parser reads dates back.
    VJSONAlter(VJSONValue& value, const VString& path, const VTime& newValue);
    VJSONAlter(VJSONValue& value, const VString& path, const VJSONValue& newValue);
    // A new value of the type: an empty object or array for the container types. outArray (when
    // given) receives the new array, held by the value, not by the caller; null for other types.
    VJSONAlter(VJSONValue& value, const VString& path, JSONType type, VJSONArray** outArray = nullptr);
    VJSONAlter(const VJSONAlter&) = delete;
    VJSONAlter& operator=(const VJSONAlter&) = delete;

    VError GetError() const { return fError; }

private:
    void _Set(VJSONValue& value, const VString& path, const VJSONValue& newValue);

    VError fError = VE_OK;
};

}  // namespace qarn

#endif
