#ifndef QARN_TOOLBOX_TEXT_VINTLMGRDIALECTS_P_H
#define QARN_TOOLBOX_TEXT_VINTLMGRDIALECTS_P_H

#include "toolbox/text/VCollator.h"

namespace qarn::intl {

// One language of the dialect table.
struct DialectRow {
    DialectCode code;
    const char* iso6391;
    // Bibliographic codes ("fre", "ger").
    const char* iso6392;
    const char* name;
    const char* region;
    // The region in lower case, a script ("Hant", "Latn"), or empty for the main dialect of a
    // language.
    const char* subtag;
};

// Searched in order, first match first: some codes appear twice and some rows carry the name of
// another language, as the tables of earlier versions did, because stored data and language
// folders were named after them.
extern const DialectRow kDialects[];
extern const int kDialectCount;

// The first row of a code, or null.
const DialectRow* FindDialect(DialectCode code);

}  // namespace qarn::intl

#endif
