#ifndef QARN_TOOLBOX_TEXT_VSTRINGLESSCOMPARESTRICT_H
#define QARN_TOOLBOX_TEXT_VSTRINGLESSCOMPARESTRICT_H

#include "toolbox/text/VString.h"

namespace qarn {

// Orders strings by their code units, case and accents included: the order of maps whose keys
// must stay apart when they differ in any unit, such as environment variable names.
struct VStringLessCompareStrict {
    bool operator()(const VString& a, const VString& b) const
    {
        return a.CompareToStringRaw(b) == CR_SMALLER;
    }
};

}  // namespace qarn

#endif
