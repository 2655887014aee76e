/*
 * Gives every hook of the delegate a default that declines the call, so that a delegate overrides
 * only the operations it takes over. The bool hooks answer false and, but for the exists flag of
 * the property lookup, leave their out parameters untouched; a caller must therefore test the
 * answer before reading them. Writing to a buffer differs: it reports an error and answers a
 * failure code. Nothing here keeps state.
 */
#include "toolbox/json/IJSONObject.h"

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/json/JSONErrors.h"

namespace qarn {

bool IJSONObject::IJSON_GetProperty(const VJSONObject&, const VString&, VJSONValue&, bool& outExists) const
{
    // Set even though the call is declined, so a caller's uninitialised flag does not read as
    // true.
    outExists = false;
    return false;
}

bool IJSONObject::IJSON_BeginChangeProperties(VJSONObject&)
{
    return false;
}

bool IJSONObject::IJSON_EndChangeProperties(VJSONObject&)
{
    return false;
}

bool IJSONObject::IJSON_SetProperty(VJSONObject&, const VString&, const VJSONValue&, VError&)
{
    return false;
}

bool IJSONObject::IJSON_RemoveProperty(VJSONObject&, const VString&)
{
    return false;
}

bool IJSONObject::IJSON_Clear(VJSONObject&)
{
    return false;
}

bool IJSONObject::IJSON_IsEmpty(const VJSONObject&, bool&) const
{
    return false;
}

bool IJSONObject::IJSON_Stringify(const VJSONObject&, VString&, VJSONWriter&, VError&) const
{
    return false;
}

bool IJSONObject::IJSON_Clone(const VJSONObject&, VJSONValue&, VJSONCloner&) const
{
    return false;
}

// Goes together with IJSON_WriteToBuffer, whose base fails: a delegate that returns a signature of
// its own needs to override both.
uint32 IJSONObject::IJSON_GetBinarySignature() const
{
    return 0;
}

void IJSONObject::IJSON_GetValueToWriteToBuffer(VJSONValue&) const {}

int32 IJSONObject::IJSON_WriteToBuffer(VMemoryBuffer&, VError* outError) const
{
    // Reported before the null test, so the failure is recorded even when the caller passes no
    // outError.
    _ThrowError(VE_JSON_BINARY_NOT_SUPPORTED);
    if (outError != nullptr)
        *outError = VE_JSON_BINARY_NOT_SUPPORTED;
    // The answer is 2 rather than 1, because 1 would tell the caller that there was simply nothing
    // to write.
    return 2;
}

bool IJSONObject::IJSON_GetPropertyNames(const VJSONObject&, std::vector<VString>&) const
{
    return false;
}

bool IJSONObject::IJSON_CreateVValue(const VJSONObject&, bool, VValueSingle*&) const
{
    return false;
}

bool IJSONObject::IJSON_GetPropertyStamp(const VJSONObject&, const VString&, uint32&) const
{
    return false;
}

bool IJSONObject::IJSON_TouchPropertyStamp(VJSONObject&, const VString&)
{
    return false;
}

bool IJSONObject::IJSON_GetDescription(const VJSONObject&, VString&, bool) const
{
    return false;
}

bool IJSONObject::IJSON_GetPropertyByIndex(const VJSONObject&, int32, VJSONValue&) const
{
    return false;
}

bool IJSONObject::IJSON_MakeIterator(const VJSONObject&, VJSONIter*&) const
{
    return false;
}

bool IJSONObject::IJSON_GetClassName(VString&) const
{
    return false;
}

bool IJSONObject::IJSON_DeepEqualTo(const VJSONObject&, const VJSONObject&, const VCompareOptions&, bool&) const
{
    return false;
}

bool IJSONObject::IJSON_IsSharable(bool&) const
{
    return false;
}

bool IJSONObject::IJSON_CallAsFunction(VJSONObject&, const std::vector<VJSONValue>&, VJSONValue&, VError&)
{
    return false;
}

bool IJSONObject::IJSON_GetFunctionClassOwner(VJSONObject*&) const
{
    return false;
}

bool IJSONObject::IJSON_SetJSONStamp(uint32)
{
    return false;
}

}  // namespace qarn
