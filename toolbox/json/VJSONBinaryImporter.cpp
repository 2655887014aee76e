#include "toolbox/json/VJSONBinaryImporter.h"

#include <vector>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/json/IJSONObject.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONBinary_p.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONObjectFactory.h"
#include "toolbox/json/VJSONPointerResolver.h"
#include "toolbox/kernel/IProcessHost.h"
#include "toolbox/values/VTime.h"

namespace qarn {

using namespace binary_json;

namespace {

VError Fail(VError error)
{
    _ThrowError(error);
    return error;
}

}  // namespace

VJSONBinaryImporter::VJSONBinaryImporter() = default;

VJSONBinaryImporter::VJSONBinaryImporter(const void* data, uint64 size)
    : fData(static_cast<const uint8*>(data)), fSize(data == nullptr ? 0 : size)
{
}

VJSONBinaryImporter::~VJSONBinaryImporter() = default;

template <typename T>
T VJSONBinaryImporter::_Take()
{
    T value = LoadLittleEndian<T>(fData + fPosition);
    fPosition += sizeof(T);
    return value;
}

bool VJSONBinaryImporter::_GetUnits(int32 count, VString& out)
{
    out.Clear();
    if (count < 0 || !_Has(static_cast<uint64>(count) * sizeof(UniChar)))
        return false;
    if (count == 0)
        return true;
    UniChar* units = out.GetCPointerForWrite(count);
    if (units == nullptr)
        return false;
    for (int32 i = 0; i < count; ++i)
        units[i] = static_cast<UniChar>(LoadLittleEndian<uint16>(fData + fPosition + 2 * static_cast<uint64>(i)));
    fPosition += static_cast<uint64>(count) * sizeof(UniChar);
    return out.Validate(count);
}

bool VJSONBinaryImporter::_GetText(VString& out)
{
    return _Has(4) && _GetUnits(_Take<int32>(), out);
}

VError VJSONBinaryImporter::GetValue(VJSONValue& outValue)
{
    if (fData == nullptr) {
        outValue.SetUndefined();
        return VE_OK;
    }
    Pending pending;
    bool isPending = false;
    VError error = _GetValue(outValue, pending, isPending);
    if (error != VE_OK)
        return error;
    if (fResolver == nullptr)
        fResolver = std::make_unique<VJSONPointerResolver>(outValue);
    if (isPending) {
        if (fMaxDepth < 1)
            return Fail(VE_JSON_STACK_OVERFLOW);
        error = _GetContents(std::move(pending));
    }
    return error;
}

VError VJSONBinaryImporter::_GetValue(VJSONValue& value, Pending& outPending, bool& outIsPending)
{
    outIsPending = false;
    if (!_Has(1))
        return Fail(VE_JSON_END_OF_DATA);
    const uint8 type = _Take<uint8>();
    switch (type) {
        case JSON_null:
            value.SetNull();
            return VE_OK;
        case JSON_false:
        case JSON_true:
            value.SetBool(type == JSON_true);
            return VE_OK;
        case JSON_undefined:
            value.SetUndefined();
            return VE_OK;
        case JSON_string: {
            VString text;
            if (!_GetText(text))
                return Fail(VE_JSON_END_OF_DATA);
            value.SetString(text);
            return VE_OK;
        }
        // A number or a date cut short is refused like any other cut value: reading it as
        // nothing would pass a damaged form for a complete one.
        case JSON_number:
            if (!_Has(8))
                return Fail(VE_JSON_END_OF_DATA);
            value.SetNumber(_Take<double>());
            return VE_OK;
        case JSON_date: {
            if (!_Has(8))
                return Fail(VE_JSON_END_OF_DATA);
            VTime time;
            time.FromMilliseconds(_Take<int64>());
            value.SetTime(time);
            return VE_OK;
        }
        case JSON_object:
            if (!_Has(2))
                return Fail(VE_JSON_END_OF_DATA);
            value.SetType(JSON_object);
            outPending.fContainer = value;
            outIsPending = true;
            return VE_OK;
        case JSON_array: {
            if (!_Has(4))
                return Fail(VE_JSON_END_OF_DATA);
            const int32 count = _Take<int32>();
            // Every item takes at least its type byte: a larger count is damage, and must not
            // make room for items that cannot be there.
            if (count < 0 || !_Has(static_cast<uint64>(count)))
                return Fail(VE_JSON_END_OF_DATA);
            value.SetType(JSON_array);
            outPending.fContainer = value;
            outPending.fCount = count;
            outIsPending = true;
            return VE_OK;
        }
        case kTypeReference: {
            VString path;
            if (!_GetText(path))
                return Fail(VE_JSON_END_OF_DATA);
            // A pointer that leads nowhere reads as undefined.
            if (fResolver != nullptr)
                fResolver->Resolve(path, value);
            return VE_OK;
        }
        default: {
            // A value of a later kind: its byte count, which includes the count itself, is
            // skipped and the value is left as it was.
            if (!_Has(4))
                return Fail(VE_JSON_END_OF_DATA);
            const uint32 count = _Take<uint32>();
            if (count < 4 || !_Has(count - 4))
                return Fail(VE_JSON_END_OF_DATA);
            fPosition += count - 4;
            return VE_OK;
        }
    }
}

VError VJSONBinaryImporter::_GetContents(Pending&& top)
{
    fPending.clear();
    fPending.push_back(std::move(top));
    VString name;
    while (!fPending.empty()) {
        Pending child;
        bool childPending = false;
        VError error = VE_OK;
        Pending& current = fPending.back();
        if (VJSONArray* array = current.fContainer.GetArray()) {
            if (current.fIndex >= current.fCount) {
                fPending.pop_back();
                continue;
            }
            VJSONValue item;
            error = _GetValue(item, child, childPending);
            // The item is stored before its contents are read, so that a reference inside it
            // can point at it or at any of its parents.
            if (VError pushed = array->Push(item); error == VE_OK)
                error = pushed;
            ++current.fIndex;
        } else {
            VJSONObject* object = current.fContainer.GetObject();
            if (!_Has(2))
                return Fail(VE_JSON_END_OF_DATA);
            const int16 word = _Take<int16>();
            if (word == kEndOfObject) {
                fPending.pop_back();
                continue;
            }
            if (word == kTypedBlock) {
                error = _GetObjectBlock(*object);
                fPending.pop_back();
                if (error != VE_OK)
                    return error;
                continue;
            }
            // Other markers are of later writers and carry nothing.
            if (word < 0)
                continue;
            if (!_GetUnits(word, name))
                return Fail(_Has(static_cast<uint64>(word) * sizeof(UniChar)) ? VE_MEMORY_FULL : VE_JSON_END_OF_DATA);
            VJSONValue value;
            error = _GetValue(value, child, childPending);
            // A name met again in the same object keeps its first value. No writer repeats a
            // name, and replacing a container that is held elsewhere makes the reference graph
            // walk all it reaches: a form repeating one name with references would take time
            // quadratic in its size.
            if (!object->HasOwnProperty(name)) {
                if (VError set = object->SetOwnProperty(name, value); error == VE_OK)
                    error = set;
            }
        }
        if (error != VE_OK)
            return error;
        if (childPending) {
            if (fPending.size() >= static_cast<size_t>(fMaxDepth))
                return Fail(VE_JSON_STACK_OVERFLOW);
            fPending.push_back(std::move(child));
        }
    }
    return VE_OK;
}

namespace {

// Reads one 16-bit counted name of a class reference; false when the block does not hold it.
bool ReadBlockName(const uint8* data, uint64 size, uint64& position, VString& out)
{
    if (size - position < sizeof(int16))
        return false;
    const int16 length = LoadLittleEndian<int16>(data + position);
    position += sizeof(int16);
    if (length <= 0)
        return true;
    const uint64 bytes = static_cast<uint64>(length) * sizeof(UniChar);
    if (size - position < bytes)
        return false;
    std::vector<UniChar> units(static_cast<size_t>(length));
    for (int16 i = 0; i < length; ++i)
        units[static_cast<size_t>(i)] = LoadLittleEndian<UniChar>(data + position + static_cast<uint64>(i) * sizeof(UniChar));
    position += bytes;
    out.AppendUniChars(units.data(), static_cast<int32>(length));
    return true;
}

}  // namespace

// An unknown store or class leaves the object with its properties alone.
void VJSONBinaryImporter::_SetClassFromReference(VJSONObject& object, const uint8* data, uint64 size)
{
    VString storeName;
    VString className;
    uint64 position = 0;
    if (ReadBlockName(data, size, position, storeName))
        ReadBlockName(data, size, position, className);
    IProcessHost* host = IProcessHost::Get();
    if (host == nullptr)
        return;
    VJSONObject* classObject = host->GetClassObject(storeName, className);
    if (classObject != nullptr && classObject != object.GetPrototype())
        object.SetPrototype(classObject);
}

VError VJSONBinaryImporter::_GetObjectBlock(VJSONObject& object)
{
    if (!_Has(4 + 8))
        return Fail(VE_JSON_END_OF_DATA);
    const uint32 signature = _Take<uint32>();
    const int64 size = _Take<int64>();
    if (size < 0 || !_Has(static_cast<uint64>(size)))
        return Fail(VE_JSON_END_OF_DATA);
    const uint8* data = fData + fPosition;
    fPosition += static_cast<uint64>(size);
    if (signature == kClassReferenceSignature) {
        _SetClassFromReference(object, data, static_cast<uint64>(size));
        return VE_OK;
    }
    if (signature == 0)
        return VE_OK;
    VJSONObject* prototype = object.GetPrototype();
    VJSONObject* newPrototype = prototype;
    VError error = VE_OK;
    IJSONObject* delegate = VJSONObjectFactory::Get().CreateForSignature(object, signature, data,
                                                                         static_cast<uint64>(size), newPrototype, &error);
    if (newPrototype != prototype)
        object.SetPrototype(newPrototype);
    if (delegate != nullptr) {
        object.SetDelegate(delegate);
        delegate->Release();
    }
    return error;
}

}  // namespace qarn
