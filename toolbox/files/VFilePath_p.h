#ifndef QARN_TOOLBOX_FILES_VFILEPATH_P_H
#define QARN_TOOLBOX_FILES_VFILEPATH_P_H

#include "toolbox/text/VString.h"

namespace qarn::filepath {

// Path texts compare through the string's value comparison: with diacritical false, case (and,
// once the language rules apply, accents) does not count.
bool EqualText(const VString& a, const VString& b, bool diacritical = false);
bool BeginsWithText(const VString& text, const VString& prefix, bool diacritical = false);
bool EndsWithText(const VString& text, const VString& suffix, bool diacritical = false);

}  // namespace qarn::filepath

#endif
