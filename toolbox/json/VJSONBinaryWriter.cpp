/*
 * Writes a value tree depth first into a byte buffer. Each public entry wraps the buffer in an
 * Output, starts from a step without parent and hands the result to _Finish, which adds a lost
 * append to the errors. _StreamValue chooses by type; containers first pass through
 * _StreamReference, which either writes a pointer to an earlier occurrence or records a part that
 * their children then name as parent. A part's number is its index in fParts, and fContainers maps
 * containers to these numbers; both last as long as the writer.
 */
#include "toolbox/json/VJSONBinaryWriter.h"

#include <algorithm>
#include <limits>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/json/IJSONObject.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONBinary_p.h"
#include "toolbox/json/VJSONClass.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VStorageLocker.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/kernel/VTaskMgr.h"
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

// Appends to the caller's buffer and remembers a failed growth, which is reported once the
// value is written: an append that was lost would leave a form that cannot be read back.
class VJSONBinaryWriter::Output {
public:
    explicit Output(VMemoryBuffer& buffer) : fBuffer(buffer) {}

    VMemoryBuffer& GetBuffer() { return fBuffer; }
    bool Failed() const { return fFailed; }

    void PutBytes(const void* bytes, uint64 size)
    {
        // Once one append has failed the rest are dropped too: a later, smaller one might still
        // fit and would leave a gap in the middle of the form.
        if (!fFailed && !fBuffer.AddData(bytes, size))
            fFailed = true;
    }
    template <typename T>
    void Put(T value)
    {
        uint8 bytes[sizeof(T)];
        StoreLittleEndian(bytes, value);
        PutBytes(bytes, sizeof(T));
    }
    void PutUnits(const UniChar* units, int32 count)
    {
        if (count <= 0)
            return;
        // On a little-endian machine the units already lie in the form's byte order and go out in
        // one append; elsewhere Put turns each one round.
        if constexpr (std::endian::native == std::endian::little) {
            PutBytes(units, static_cast<uint64>(count) * sizeof(UniChar));
        } else {
            for (int32 i = 0; i < count; ++i)
                Put<uint16>(static_cast<uint16>(units[i]));
        }
    }
    // A count of code units followed by the units.
    void PutText(const UniChar* units, int32 count)
    {
        Put<int32>(count);
        PutUnits(units, count);
    }

private:
    VMemoryBuffer& fBuffer;
    bool fFailed = false;
};

void VJSONBinaryWriter::BuildPathPointerString(const std::vector<PathPart>& parts, int32 part, VString& out)
{
    // Parents are only reachable upwards, so the chain is gathered from the part to the top and
    // then walked backwards. With part 0 on top, part 1 named "a" under it and part 2 at index 1
    // under that, part 2 gives the chain 2, 1, 0 and the pointer "#/a/1".
    std::vector<int32> chain;
    for (int32 at = part; at >= 0 && static_cast<size_t>(at) < parts.size(); at = parts[static_cast<size_t>(at)].fParent)
        chain.push_back(at);
    out.FromUniChar(u'#');
    // The last part of the chain is the top-level value, which "#" stands for.
    for (size_t i = chain.size(); i-- > 0;) {
        const PathPart& step = parts[static_cast<size_t>(chain[i])];
        if (step.fParent < 0)
            continue;
        out.AppendUniChar(u'/');
        // Steps through a property carry the index -1, so an empty name still counts as a step and
        // adds a bare "/".
        if (step.fIndex >= 0) {
            out.AppendLong(step.fIndex);
            continue;
        }
        const UniChar* name = step.fName.GetCPointer();
        for (int32 j = 0; j < step.fName.GetLength(); ++j) {
            // The tilde is escaped as well, or two names could give one pointer: "a/b" becomes
            // "a~1b", while a name that really reads "a~1b" becomes "a~01b".
            if (name[j] == u'~')
                out.AppendUniChars(u"~0", 2);
            else if (name[j] == u'/')
                out.AppendUniChars(u"~1", 2);
            else
                out.AppendUniChar(name[j]);
        }
    }
}

VError VJSONBinaryWriter::StreamValue(const VJSONValue& value, VMemoryBuffer& buffer)
{
    Output out(buffer);
    // The tree is written while the arguments are evaluated; out is passed by reference, so
    // _Finish sees the failures of that very write.
    return _Finish(_StreamValue(value.GetSlot(), Step{-1, nullptr, 0, -1}, out), out);
}

VError VJSONBinaryWriter::StreamObject(const VJSONObject* object, VMemoryBuffer& buffer)
{
    Output out(buffer);
    return _Finish(_StreamObject(object, Step{-1, nullptr, 0, -1}, out), out);
}

VError VJSONBinaryWriter::StreamArray(const VJSONArray* array, VMemoryBuffer& buffer)
{
    Output out(buffer);
    return _Finish(_StreamArray(array, Step{-1, nullptr, 0, -1}, out), out);
}

VError VJSONBinaryWriter::_Finish(VError error, Output& out)
{
    // An error met in the tree wins over a lost append. In both cases the bytes already appended
    // stay in the buffer, so after a failure the caller must not use them as a form.
    if (error == VE_OK && out.Failed())
        error = Fail(VE_MEMORY_FULL);
    return error;
}

bool VJSONBinaryWriter::_StreamReference(const void* container, const Step& step, int32& outPart, Output& out)
{
    // One call looks the container up and enters it. The number entered is the index that
    // push_back below gives the new part, so nothing may add to fParts in between.
    auto [found, added] = fContainers.try_emplace(container, static_cast<int32>(fParts.size()));
    if (!added) {
        VString path;
        BuildPathPointerString(fParts, found->second, path);
        out.Put<uint8>(kTypeReference);
        out.PutText(path.GetCPointer(), path.GetLength());
        return true;
    }
    PathPart part;
    part.fParent = step.fParent;
    part.fIndex = step.fIndex;
    // The name is copied because the step only points at text that belongs to a caller, while the
    // part is needed for every later reference.
    if (step.fName != nullptr)
        part.fName.AppendUniChars(step.fName, step.fNameLength);
    fParts.push_back(std::move(part));
    outPart = found->second;
    return false;
}

VError VJSONBinaryWriter::_StreamValue(const VJSONSlot& slot, const Step& step, Output& out)
{
    switch (slot.fType) {
        case JSON_string:
            out.Put<uint8>(JSON_string);
            out.PutText(slot.fText.fUnits, slot.fText.fLength);
            return VE_OK;
        case JSON_number:
            out.Put<uint8>(JSON_number);
            out.Put<double>(slot.fNumber);
            return VE_OK;
        case JSON_date: {
            // The packed date holds three fields, the bits from 16 up, the next 8 and the lowest
            // 8: 0x07E80305 is split into 2024, 3 and 5. The time of day is set to zero.
            VTime time;
            time.FromUTCTime(static_cast<int32>(slot.fDate >> 16), static_cast<int32>((slot.fDate >> 8) & 0xFF),
                             static_cast<int32>(slot.fDate & 0xFF), 0, 0, 0, 0);
            out.Put<uint8>(JSON_date);
            out.Put<int64>(time.GetMilliseconds());
            return VE_OK;
        }
        case JSON_object:
            return _StreamObject(slot.fObject, step, out);
        case JSON_array:
            return _StreamArray(slot.fArray, step, out);
        default:
            // The remaining types are complete with their type number; no data follows.
            out.Put<uint8>(static_cast<uint8>(slot.fType));
            return VE_OK;
    }
}

VError VJSONBinaryWriter::_StreamProperty(const UniChar* name, int32 nameLength, const VJSONSlot& value, int32 part,
                                          Output& out)
{
    // A longer name would read back as an end marker: such an object has no binary form.
    if (nameLength > kMaxNameLength)
        return Fail(VE_JSON_NAME_TOO_LONG);
    // The check above makes the cast lossless. A count of 0 is valid and stands for the empty
    // name.
    out.Put<int16>(static_cast<int16>(nameLength));
    out.PutUnits(name, nameLength);
    return _StreamValue(value, Step{part, name, nameLength, -1}, out);
}

VError VJSONBinaryWriter::_StreamObject(const VJSONObject* object, const Step& step, Output& out)
{
    if (object == nullptr) {
        out.Put<uint8>(JSON_null);
        return VE_OK;
    }
    // Checked before a delegate may hand over another object, so that a chain of replacements
    // ends too.
    if (VTaskMgr::GetCurrentFreeStackSize() < kMinimumFreeStack)
        return Fail(VE_JSON_STACK_OVERFLOW);
    // The object is recorded before its delegate is asked and before its properties are written,
    // so a path that leads back to it ends in a reference instead of endless recursion.
    int32 part = -1;
    if (_StreamReference(object, step, part, out))
        return VE_OK;

    IJSONObject* delegate = object->GetDelegate();
    if (delegate != nullptr) {
        VJSONValue replacement(const_cast<VJSONObject*>(object));
        delegate->IJSON_GetValueToWriteToBuffer(replacement);
        // A delegate that leaves the value alone has the object itself written. Anything else
        // takes its place under the same step, so a replacement container met here for the first
        // time gets the same pointer as the object.
        if (!(replacement.IsObject() && replacement.GetObject() == object))
            return _StreamValue(replacement.GetSlot(), step, out);
    }

    out.Put<uint8>(JSON_object);
    const uint32 signature = delegate != nullptr ? delegate->IJSON_GetBinarySignature() : 0;
    VError error = VE_OK;
    {
        // The use covers the walk over the properties, nested values included, and ends with this
        // block, before a delegate writes its own data.
        StStorageLockerUse use(object->GetStorageLocker());
        if (delegate == nullptr || signature != 0) {
            for (const VJSONObject::Property& property : object->_GetProperties()) {
                error = _StreamProperty(property.fName.fUnits, property.fName.fLength, property.fValue, part, out);
                if (error != VE_OK)
                    return error;
            }
        } else {
            for (VJSONPropertyConstOrderedIterator it(object); it.IsValid(); ++it) {
                const VString& name = it.GetName();
                // Held in a local because _StreamProperty takes a reference to the slot, which
                // must stay valid through the whole recursion.
                VJSONValue value = it.GetValue();
                error = _StreamProperty(name.GetCPointer(), name.GetLength(), value.GetSlot(), part, out);
                if (error != VE_OK)
                    return error;
            }
        }
    }

    if (signature == 0) {
        _StreamClassReference(object->GetClass(), out);
        return VE_OK;
    }
    out.Put<int16>(kTypedBlock);
    out.Put<uint32>(signature);
    VError delegateError = VE_OK;
    // A signature other than 0 implies a delegate, so the pointer is not null here. The delegate
    // appends straight to the buffer, past the failure flag of out. After 0 the block stands as
    // the delegate left it; after 1 a 64-bit zero follows the signature, where a class reference
    // has its length.
    switch (delegate->IJSON_WriteToBuffer(out.GetBuffer(), &delegateError)) {
        case 0:
            return VE_OK;
        case 1:
            out.Put<int64>(0);
            return VE_OK;
        default:
            // A delegate that failed without saying why must not pass for a written object.
            return delegateError != VE_OK ? delegateError : Fail(VE_JSON_BINARY_NOT_SUPPORTED);
    }
}

// The plain class needs no block: a reader makes every object of it.
void VJSONBinaryWriter::_StreamClassReference(const VJSONClass* jsonClass, Output& out)
{
    // The depth counts too: a class named "Object" that has a superclass is not the plain one and
    // gets a block.
    if (jsonClass == nullptr || (jsonClass->GetName().EqualToStringRaw(VString("Object")) && jsonClass->GetDepth() == 0)) {
        out.Put<int16>(kEndOfObject);
        return;
    }
    const VString& storeName = jsonClass->GetStoreName();
    const VString& className = jsonClass->GetName();
    // Names are counted in 16 bits; a store never holds names that long.
    const int16 storeLength = static_cast<int16>(std::min<int32>(storeName.GetLength(), kMaxNameLength));
    const int16 classLength = static_cast<int16>(std::min<int32>(className.GetLength(), kMaxNameLength));
    out.Put<int16>(kTypedBlock);
    out.Put<uint32>(kClassReferenceSignature);
    // The length in bytes of what follows: 4 for the two 16-bit counts and 2 for each code unit. A
    // store name of 2 units and a class name of 3 give 4 + 2 * 5 = 14.
    out.Put<int64>(4 + 2 * (static_cast<int64>(storeLength) + classLength));
    out.Put<int16>(storeLength);
    out.PutUnits(storeName.GetCPointer(), storeLength);
    out.Put<int16>(classLength);
    out.PutUnits(className.GetCPointer(), classLength);
}

VError VJSONBinaryWriter::_StreamArray(const VJSONArray* array, const Step& step, Output& out)
{
    if (array == nullptr) {
        out.Put<uint8>(JSON_null);
        return VE_OK;
    }
    // Arrays nest as deep as objects do.
    if (VTaskMgr::GetCurrentFreeStackSize() < kMinimumFreeStack)
        return Fail(VE_JSON_STACK_OVERFLOW);
    int32 part = -1;
    if (_StreamReference(array, step, part, out))
        return VE_OK;
    StStorageLockerUse use(array->GetStorageLocker());
    const auto& items = array->_GetItems();
    // The count is written in 32 bits with a sign; a larger array is refused before its type byte
    // goes out.
    if (items.size() > static_cast<size_t>(std::numeric_limits<int32>::max()))
        return Fail(VE_MEMORY_FULL);
    out.Put<uint8>(JSON_array);
    out.Put<int32>(static_cast<int32>(items.size()));
    for (size_t index = 0; index < items.size(); ++index) {
        // Each item's step names this array's part and the index, so a container at index 1 of the
        // array "#/a" is recorded as "#/a/1".
        if (VError error = _StreamValue(items[index], Step{part, nullptr, 0, static_cast<int32>(index)}, out);
            error != VE_OK)
            return error;
    }
    return VE_OK;
}

}  // namespace qarn
