#ifndef QARN_TOOLBOX_JSON_VJSONDEEPEQUAL_P_H
#define QARN_TOOLBOX_JSON_VJSONDEEPEQUAL_P_H

#include <utility>
#include <vector>

#include "toolbox/json/VJSONValue.h"

namespace qarn {

class VCompareOptions;
class VJSONArray;
class VJSONObject;

// One deep comparison. Pairs of containers already being compared count as equal when met
// again, so containers that hold themselves compare without end.
class JSONDeepEqual {
public:
    explicit JSONDeepEqual(const VCompareOptions& options) : fOptions(options) {}

    bool Values(const VJSONValue& a, const VJSONValue& b);
    bool Objects(const VJSONObject& a, const VJSONObject& b);
    bool Arrays(const VJSONArray& a, const VJSONArray& b);

private:
    bool _Enter(const void* a, const void* b);

    const VCompareOptions& fOptions;
    std::vector<std::pair<const void*, const void*>> fInProgress;
};

}  // namespace qarn

#endif
