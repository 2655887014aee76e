#ifndef QARN_TOOLBOX_ERRORS_VLOGRECORD_H
#define QARN_TOOLBOX_ERRORS_VLOGRECORD_H

#include <string>
#include <utility>

#include "toolbox/errors/ILogger.h"
#include "toolbox/kernel/Types.h"

namespace qarn {

class VValueBag;

// A record as the process logger queues it. Either the bag a producer made, or, for the common
// record of a level, a message and maybe a source and a component, those fields themselves: no
// bag is made for it unless a listener asks for one. Texts are UTF-8. The logger reuses records,
// so their strings keep their buffers from one record to the next.
struct VLogRecord {
    // Retained; when set it is the record, and the fields below are not used.
    const VValueBag* bag = nullptr;
    uint32 level = eL4JML_Information;
    // The component signature, 0 for none.
    OsType component = 0;
    // Without a source the record stands for the process's log source identifier.
    bool hasSource = false;
    std::string source;
    std::string message;

    // Exchanges the contents, strings and their buffers included, without copying any text.
    void Swap(VLogRecord& other) noexcept
    {
        std::swap(bag, other.bag);
        std::swap(level, other.level);
        std::swap(component, other.component);
        std::swap(hasSource, other.hasSource);
        source.swap(other.source);
        message.swap(other.message);
    }

    // The bag this record stands for, retained for the caller: the producer's own, or one with
    // the attributes the fields give ("level" left out at INFO, as producers do).
    const VValueBag* RetainBag() const;
};

}  // namespace qarn

#endif
