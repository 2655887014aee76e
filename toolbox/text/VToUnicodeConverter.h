#ifndef QARN_TOOLBOX_TEXT_VTOUNICODECONVERTER_H
#define QARN_TOOLBOX_TEXT_VTOUNICODECONVERTER_H

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/Types.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VString;

// Decodes bytes of one charset into UTF-16. Converters keep no state between calls: a sequence
// cut by the end of the input is left unconsumed for the caller to pass again with what follows.
class VToUnicodeConverter : public VObject, public IRefCountable {
public:
    VToUnicodeConverter() = default;
    VToUnicodeConverter(const VToUnicodeConverter&) = delete;
    VToUnicodeConverter& operator=(const VToUnicodeConverter&) = delete;

    virtual bool IsValid() const { return true; }

    // Appends the decoded text to appendTo; outBytesConsumed (optional) receives the bytes used.
    virtual bool ConvertString(const void* source, uint64 sourceBytes, uint64* outBytesConsumed,
                               VString& appendTo);

    // Decodes into at most destinationMaxUnits units; returns false on input the charset
    // rejects, with the counts of what was done before it.
    virtual bool Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed,
                         UniChar* destination, int32 destinationMaxUnits,
                         int32* outUnitsProduced) = 0;

    virtual int32 GetCharSize() const { return 2; }

protected:
    ~VToUnicodeConverter() override = default;
};

}  // namespace qarn

#endif
