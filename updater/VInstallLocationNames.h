#ifndef QARN_UPDATER_VINSTALLLOCATIONNAMES_H
#define QARN_UPDATER_VINSTALLLOCATIONNAMES_H

#include <string>
#include <string_view>

#include "toolbox/text/VString.h"

namespace qarn {

class VFolder;

// The names the updater keeps beside an install location App.app, in the same parent folder:
// ".App.app.updater-staging" (the staged copy), ".App.app.updater-journal" (what a run is doing)
// and ".App.app.updater-lock" (the lock of the location). Names are the bytes the file system
// holds, never more than it takes in one name.
class VInstallLocationNames {
public:
    enum EItem : int32 {
        eStaging,
        eJournal,
        eLock,
    };

    // The longest name, in bytes, that a file system takes for one item.
    static constexpr size_t kMaxNameBytes = 255;

    // ".<bundleName><suffix>"; when that would pass kMaxNameBytes, the start of bundleName (cut
    // between characters), "-", the FNV-1a 64 hash of the whole of bundleName in 16 hexadecimal
    // digits, and the same suffix. The same name always gives the same result.
    static std::string NameBeside(std::string_view bundleName, EItem item);
    // The same beside installLocation, as the POSIX text of a name relative to its parent.
    static VString NameBeside(const VFolder& installLocation, EItem item);

    // The bytes of a folder's own name: the last component of its POSIX path.
    static std::string NameBytes(const VFolder& folder);
};

}  // namespace qarn

#endif
