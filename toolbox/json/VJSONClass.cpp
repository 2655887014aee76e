/*
 * Keeps a class's methods in a plain list and its ancestors as a chain of superclass pointers,
 * which look-ups and the depth count follow upwards. The class holds a reference to its superclass
 * and to each method's function until it is destroyed.
 */
#include "toolbox/json/VJSONClass.h"

#include "toolbox/json/VJSONObject.h"

namespace qarn {

VJSONClass::VJSONClass(const VString& storeName, const VString& name, VJSONClass* superclass)
    : fStoreName(storeName), fName(name), fSuperclass(superclass)
{
    if (fSuperclass != nullptr)
        fSuperclass->Retain();
}

VJSONClass::~VJSONClass()
{
    for (auto& method : fMethods)
        method.second->Release();
    if (fSuperclass != nullptr)
        fSuperclass->Release();
}

int32 VJSONClass::GetDepth() const
{
    int32 depth = 0;
    for (const VJSONClass* parent = fSuperclass; parent != nullptr; parent = parent->fSuperclass)
        ++depth;
    return depth;
}

void VJSONClass::SetMethod(const VString& name, VJSONObject* function)
{
    // Retained before the old function is released, so setting the same function again cannot
    // destroy it.
    function->Retain();
    for (auto& method : fMethods) {
        if (method.first.EqualToStringRaw(name)) {
            method.second->Release();
            method.second = function;
            return;
        }
    }
    fMethods.emplace_back(name, function);
}

VJSONValue VJSONClass::FindMethod(const VString& name) const
{
    // The search starts at this class, so its own method hides one of the same name further up.
    for (const VJSONClass* owner = this; owner != nullptr; owner = owner->fSuperclass) {
        for (const auto& method : owner->fMethods) {
            if (method.first.EqualToStringRaw(name))
                return VJSONValue(method.second);
        }
    }
    return VJSONValue(JSON_undefined);
}

}  // namespace qarn
