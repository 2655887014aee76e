/*
 * Sets one property path of a value from C++ types, doing all the work in the constructors. Each
 * one turns its argument into a JSON value and hands it to _Set, which makes sure the target is an
 * object and keeps the result of the path write in fError.
 */
#include "toolbox/json/VJSONAlter.h"

#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/values/VTime.h"

namespace qarn {

VJSONAlter::VJSONAlter(VJSONValue& value, const VString& path, bool newValue)
{
    _Set(value, path, VJSONValue(newValue));
}

VJSONAlter::VJSONAlter(VJSONValue& value, const VString& path, int32 newValue)
{
    _Set(value, path, VJSONValue(static_cast<double>(newValue)));
}

VJSONAlter::VJSONAlter(VJSONValue& value, const VString& path, double newValue)
{
    _Set(value, path, VJSONValue(newValue));
}

VJSONAlter::VJSONAlter(VJSONValue& value, const VString& path, const VString& newValue)
{
    _Set(value, path, VJSONValue(newValue));
}

VJSONAlter::VJSONAlter(VJSONValue& value, const VString& path, const VTime& newValue)
{
    VString text;
    newValue.GetJSONString(text, 0);
    _Set(value, path, VJSONValue(text));
}

VJSONAlter::VJSONAlter(VJSONValue& value, const VString& path, const VJSONValue& newValue)
{
    _Set(value, path, newValue);
}

VJSONAlter::VJSONAlter(VJSONValue& value, const VString& path, JSONType type, VJSONArray** outArray)
{
    VJSONValue newValue(type);
    if (outArray != nullptr)
        *outArray = newValue.IsArray() ? newValue.GetArray() : nullptr;
    _Set(value, path, newValue);
    // The caller's pointer is borrowed from newValue; after a failed set nothing is sure to keep
    // the array alive past this constructor.
    if (fError != VE_OK && outArray != nullptr)
        *outArray = nullptr;
}

void VJSONAlter::_Set(VJSONValue& value, const VString& path, const VJSONValue& newValue)
{
    if (!value.IsObject()) {
        VJSONObject* object = new VJSONObject();
        value.SetObject(object);
        // The value now holds the object, so the reference from new is given up.
        object->Release();
    }
    fError = value.GetObject()->SetPropertyWithPath(path, newValue);
}

}  // namespace qarn
