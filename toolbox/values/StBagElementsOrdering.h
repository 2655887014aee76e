#ifndef QARN_TOOLBOX_VALUES_STBAGELEMENTSORDERING_H
#define QARN_TOOLBOX_VALUES_STBAGELEMENTSORDERING_H

namespace qarn {

// The wanted order of the child element names of one element; a table of these ends with a
// record whose element name is null.
struct StBagElementsOrdering {
    static constexpr int kMaxChildren = 10;

    const char* fElementName;
    // Up to ten names; the list ends at the first null.
    const char* fChildren[kMaxChildren];
};

}  // namespace qarn

#endif
