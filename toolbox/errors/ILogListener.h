#ifndef QARN_TOOLBOX_ERRORS_ILOGLISTENER_H
#define QARN_TOOLBOX_ERRORS_ILOGLISTENER_H

#include <vector>

#include "toolbox/kernel/IRefCountable.h"

namespace qarn {

class VValueBag;

// Receives the process logger's records, a batch at a time, in the order they were logged. Never
// called for two batches at once.
class ILogListener : public IRefCountable {
public:
    virtual void Put(std::vector<const VValueBag*>& records) = 0;
};

}  // namespace qarn

#endif
