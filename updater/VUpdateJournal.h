#ifndef QARN_UPDATER_VUPDATEJOURNAL_H
#define QARN_UPDATER_VUPDATEJOURNAL_H

#include <string>

#include "toolbox/kernel/Types.h"

namespace qarn {

// What a run records beside the install location before the exchange: which folder is the staged
// copy and which the outdated bundle (device and inode of each), so that a later run can tell
// which of them the staging name holds. The text is one canonical form; anything else is refused.
struct VUpdateJournal {
    struct Identity {
        uint64 device = 0;
        uint64 inode = 0;
        bool operator==(const Identity&) const = default;
    };

    Identity staged;
    Identity outdated;

    std::string ToText() const;
    // False, leaving out as it was, unless text is exactly what ToText writes for some journal.
    static bool FromText(const std::string& text, VUpdateJournal& out);

    bool operator==(const VUpdateJournal&) const = default;
};

}  // namespace qarn

#endif
