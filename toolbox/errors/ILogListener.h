#ifndef QARN_TOOLBOX_ERRORS_ILOGLISTENER_H
#define QARN_TOOLBOX_ERRORS_ILOGLISTENER_H

#include <cstddef>
#include <vector>

#include "toolbox/kernel/IRefCountable.h"

namespace qarn {

class VValueBag;
struct VLogRecord;

// Receives the process logger's records, a batch at a time, in the order they were logged. Never
// called for two batches at once.
class ILogListener : public IRefCountable {
public:
    virtual void Put(std::vector<const VValueBag*>& records) = 0;
    // The same batch as the logger keeps it. A listener that reads records without their bags
    // takes it and returns true; the default returns false, and the logger then makes the bags
    // and calls Put.
    virtual bool PutRecords(const VLogRecord* records, size_t count)
    {
        (void)records;
        (void)count;
        return false;
    }
};

}  // namespace qarn

#endif
