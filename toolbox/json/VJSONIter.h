#ifndef QARN_TOOLBOX_JSON_VJSONITER_H
#define QARN_TOOLBOX_JSON_VJSONITER_H

#include <vector>

#include "toolbox/json/VJSONValue.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VJSONArray;
class VJSONObject;

// A forward walk over a container as values: the items of an array between two indexes, or the
// property names of an object as strings. A delegate gives its own walk through
// IJSON_MakeIterator by returning a subclass.
class VJSONIter : public VObject {
public:
    // The items from start up to, not including, end (cut to the array's count); the array is
    // retained while the walk lives.
    VJSONIter(VJSONArray* array, size_t start, size_t end);
    VJSONIter(const VJSONIter&) = delete;
    VJSONIter& operator=(const VJSONIter&) = delete;
    ~VJSONIter() override;

    // The walk of an object: its delegate's when it makes one, else its property names in the
    // order of the ordered iterator, as they were when the walk was made. The caller deletes it.
    static VJSONIter* Make(const VJSONObject& object);

    // The next value; false, with out left alone, once the walk is over.
    virtual bool Next(VJSONValue& out);

protected:
    // For delegates' walks, which produce their values themselves.
    VJSONIter() = default;

private:
    explicit VJSONIter(const VJSONObject& object);

    VJSONArray* fArray = nullptr;
    size_t fPosition = 0;
    size_t fEnd = 0;
    std::vector<VString> fNames;
};

}  // namespace qarn

#endif
