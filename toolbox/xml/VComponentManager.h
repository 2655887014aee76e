#ifndef QARN_TOOLBOX_XML_VCOMPONENTMANAGER_H
#define QARN_TOOLBOX_XML_VCOMPONENTMANAGER_H

#include "toolbox/text/VCollator.h"

namespace qarn {

class VFolder;

// What the toolbox knows of components and their bundles; here, the language their texts are
// shown in.
class VComponentManager {
public:
    // The dialect of the language folder ("fr.lproj") a bundle's texts should come from: the
    // preferred dialect when it is not 0, else the first of the user's languages that the bundle
    // has a folder for (1033 when none), when that folder exists; else English when the bundle has
    // an English folder; else the last language folder found; -2 without any. The folders are
    // those of "Contents/Resources" of a bundle, or of the folder itself when it is not a bundle.
    static DialectCode GetLocalizationLanguage(const VFolder& folder, bool isBundle, DialectCode preferredDialect);
};

}  // namespace qarn

#endif
