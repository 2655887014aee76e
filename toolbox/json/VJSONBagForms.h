#ifndef QARN_TOOLBOX_JSON_VJSONBAGFORMS_H
#define QARN_TOOLBOX_JSON_VJSONBAGFORMS_H

namespace qarn {

// Lends the JSON parser and writer to the value bag's JSON forms (VValueBag::SetJSONSupport),
// which live in the base library below this one. Done once when the parser is linked; calling it
// again changes nothing.
void InstallBagJSONForms();

}  // namespace qarn

#endif
