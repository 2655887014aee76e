/*
 * Walks a container one value at a time, with one position that runs up to an end fixed at
 * construction. Array items are read from the live array at each step, while an object's names are
 * copied up front, so later changes to the object do not alter its walk.
 */
#include "toolbox/json/VJSONIter.h"

#include <algorithm>

#include "toolbox/json/IJSONObject.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"

namespace qarn {

VJSONIter::VJSONIter(VJSONArray* array, size_t start, size_t end) : fArray(array)
{
    if (fArray == nullptr)
        return;
    fArray->Retain();
    // The end is cut first and the start is cut to it: start 5 and end 9 on three items give 3 and
    // 3, an empty walk.
    fEnd = std::min(end, fArray->GetCount());
    fPosition = std::min(start, fEnd);
}

VJSONIter::VJSONIter(const VJSONObject& object)
{
    for (VJSONPropertyConstOrderedIterator it(&object); it.IsValid(); ++it)
        fNames.push_back(it.GetName());
    fEnd = fNames.size();
}

VJSONIter::~VJSONIter()
{
    if (fArray != nullptr)
        fArray->Release();
}

VJSONIter* VJSONIter::Make(const VJSONObject& object)
{
    if (IJSONObject* delegate = object.GetDelegate(); delegate != nullptr) {
        VJSONIter* own = nullptr;
        if (delegate->IJSON_MakeIterator(object, own) && own != nullptr)
            return own;
    }
    return new VJSONIter(object);
}

bool VJSONIter::Next(VJSONValue& out)
{
    if (fPosition >= fEnd)
        return false;
    const size_t position = fPosition++;
    if (fArray != nullptr) {
        // The array may have shrunk since the walk began.
        if (position >= fArray->GetCount())
            return false;
        out = fArray->GetAt(position);
    } else {
        out.SetString(fNames[position]);
    }
    return true;
}

}  // namespace qarn
