#ifndef QARN_TOOLBOX_JSON_IJSONOBJECT_H
#define QARN_TOOLBOX_JSON_IJSONOBJECT_H

#include <vector>

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/json/VJSONValue.h"

namespace qarn {

class VCompareOptions;
class VJSONCloner;
class VJSONIter;
class VJSONObject;
class VJSONWriter;
class VMemoryBuffer;
class VValueSingle;

// What an object's delegate can take over. Every operation answers whether it handled the call;
// when it did not, the object uses its own storage. The base handles nothing.
class IJSONObject : public IRefCountable {
public:
    // Handled: outExists tells whether the property exists, and outValue holds it when it does.
    virtual bool IJSON_GetProperty(const VJSONObject& object, const VString& name, VJSONValue& outValue,
                                   bool& outExists) const;
    virtual bool IJSON_BeginChangeProperties(VJSONObject& object);
    virtual bool IJSON_EndChangeProperties(VJSONObject& object);
    virtual bool IJSON_SetProperty(VJSONObject& object, const VString& name, const VJSONValue& value,
                                   VError& outError);
    virtual bool IJSON_RemoveProperty(VJSONObject& object, const VString& name);
    virtual bool IJSON_Clear(VJSONObject& object);
    virtual bool IJSON_IsEmpty(const VJSONObject& object, bool& outEmpty) const;
    virtual bool IJSON_Stringify(const VJSONObject& object, VString& out, VJSONWriter& writer, VError& outError) const;
    virtual bool IJSON_Clone(const VJSONObject& object, VJSONValue& outClone, VJSONCloner& cloner) const;
    // 0 when the object has no binary form of its own.
    virtual uint32 IJSON_GetBinarySignature() const;
    // May replace the object by another value to write; the base leaves value unchanged.
    virtual void IJSON_GetValueToWriteToBuffer(VJSONValue& value) const;
    // Appends the 64-bit byte count and the data of the object's binary block: 0 written,
    // 1 nothing to write, 2 failed (with the error). The base pushes error 216 and answers 2.
    virtual int32 IJSON_WriteToBuffer(VMemoryBuffer& buffer, VError* outError) const;
    // Names the delegate supplies itself; the iterators visit them before the object's own.
    virtual bool IJSON_GetPropertyNames(const VJSONObject& object, std::vector<VString>& outNames) const;
    virtual bool IJSON_CreateVValue(const VJSONObject& object, bool forDisplay, VValueSingle*& outValue) const;
    virtual bool IJSON_GetPropertyStamp(const VJSONObject& object, const VString& name, uint32& outStamp) const;
    virtual bool IJSON_TouchPropertyStamp(VJSONObject& object, const VString& name);
    virtual bool IJSON_GetDescription(const VJSONObject& object, VString& out, bool pretty) const;
    virtual bool IJSON_GetPropertyByIndex(const VJSONObject& object, int32 index, VJSONValue& outValue) const;
    virtual bool IJSON_MakeIterator(const VJSONObject& object, VJSONIter*& outIterator) const;
    virtual bool IJSON_GetClassName(VString& outName) const;
    virtual bool IJSON_DeepEqualTo(const VJSONObject& object, const VJSONObject& other,
                                   const VCompareOptions& options, bool& outEqual) const;
    virtual bool IJSON_IsSharable(bool& outSharable) const;
    virtual bool IJSON_CallAsFunction(VJSONObject& object, const std::vector<VJSONValue>& arguments,
                                      VJSONValue& outResult, VError& outError);
    virtual bool IJSON_GetFunctionClassOwner(VJSONObject*& outOwner) const;
    virtual bool IJSON_SetJSONStamp(uint32 stamp);

protected:
    ~IJSONObject() override = default;
};

}  // namespace qarn

#endif
