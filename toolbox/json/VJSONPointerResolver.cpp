/*
 * Walks a pointer from the root one step at a time, letting the type of the current value decide
 * how the step is read: as an index in an array, as an unescaped name in an object. A step into a
 * scalar fails. The output is filled only after the last step, so a failed walk leaves no partial
 * result.
 */
#include "toolbox/json/VJSONPointerResolver.h"

#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"

namespace qarn {

namespace {

// An array index: "0", or decimal digits without a leading zero; -1 when the step is not one.
int64 ParseIndex(const UniChar* step, int32 length)
{
    // At most 18 digits stay below the int64 limit, so the sum cannot overflow. "07" is refused
    // while "0" passes.
    if (length == 0 || length > 18 || (length > 1 && step[0] == u'0'))
        return -1;
    int64 index = 0;
    for (int32 i = 0; i < length; ++i) {
        if (step[i] < u'0' || step[i] > u'9')
            return -1;
        index = index * 10 + (step[i] - u'0');
    }
    return index;
}

// The property name a step stands for; false for a "~" that is not followed by "0" or "1".
bool UnescapeName(const UniChar* step, int32 length, VString& outName)
{
    outName.Clear();
    for (int32 i = 0; i < length; ++i) {
        UniChar c = step[i];
        if (c == u'~') {
            if (i + 1 >= length || (step[i + 1] != u'0' && step[i + 1] != u'1'))
                return false;
            // Each escape is decoded once, left to right: "~01" gives "~1", not "/".
            c = step[++i] == u'0' ? u'~' : u'/';
        }
        if (!outName.AppendUniChar(c))
            return false;
    }
    return true;
}

}  // namespace

bool VJSONPointerResolver::Resolve(const UniChar* pointer, int32 length, VJSONValue& outValue) const
{
    outValue.SetUndefined();
    if (pointer == nullptr || length < 1 || pointer[0] != u'#')
        return false;
    VJSONValue current = fRoot;
    VString name;
    int32 position = 1;
    while (position < length) {
        if (pointer[position] != u'/')
            return false;
        // An empty step counts: "#/" asks for a property with an empty name, while "#" alone skips
        // the loop and gives the root.
        int32 start = ++position;
        while (position < length && pointer[position] != u'/')
            ++position;
        const UniChar* step = pointer + start;
        const int32 stepLength = position - start;
        if (const VJSONArray* array = current.GetArray()) {
            int64 index = ParseIndex(step, stepLength);
            if (index < 0 || static_cast<uint64>(index) >= array->GetCount())
                return false;
            current = array->GetAt(static_cast<size_t>(index));
        } else if (const VJSONObject* object = current.GetObject()) {
            // Asking for existence first lets a property that holds undefined resolve, while an
            // absent one fails.
            if (!UnescapeName(step, stepLength, name) || !object->HasOwnProperty(name))
                return false;
            current = object->GetOwnProperty(name);
        } else {
            return false;
        }
    }
    outValue = current;
    return true;
}

}  // namespace qarn
