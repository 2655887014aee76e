#ifndef QARN_TOOLBOX_VALUES_VVALUEBAGMARKERS_P_H
#define QARN_TOOLBOX_VALUES_VVALUEBAGMARKERS_P_H

#include "toolbox/values/StPackedDictionaryKey.h"

namespace qarn::bagmarkers {

// Attributes a bag gets from the JSON it was read from, telling how to write it back as JSON:
// a single bag written as an object, and the property name of a bag that stood in an array.
inline const StPackedDictionaryKey& ObjectUniqueKey()
{
    static const StPackedDictionaryKey sKey("____objectunic");
    return sKey;
}

inline const StPackedDictionaryKey& PropertyNameInArrayKey()
{
    static const StPackedDictionaryKey sKey("____property_name_in_jsarray");
    return sKey;
}

// They are not data: the text writers leave them out.
inline bool IsMarker(const StPackedDictionaryKey& key)
{
    return key == ObjectUniqueKey() || key == PropertyNameInArrayKey();
}

}  // namespace qarn::bagmarkers

#endif
