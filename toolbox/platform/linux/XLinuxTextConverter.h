#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXTEXTCONVERTER_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXTEXTCONVERTER_H

#include <mutex>

#include "toolbox/text/CharSet.h"
#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VToUnicodeConverter.h"

struct UConverter;

namespace qarn {

// The name of ICU's converter for a charset code, or null when ICU has none for it.
const char* XLinuxTextConverterName(CharSet cs);

// Decodes a charset through an ICU converter. Bytes the charset does not define become U+FFFD.
// One object may serve several threads: each call takes the converter's lock.
class XLinuxToUnicodeConverter : public VToUnicodeConverter {
public:
    // icuName is any name ICU knows; IsValid is false when it knows none by that name.
    explicit XLinuxToUnicodeConverter(const char* icuName);

    bool IsValid() const override { return fConverter != nullptr; }
    bool Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed, UniChar* destination,
                 int32 destinationMaxUnits, int32* outUnitsProduced) override;

protected:
    ~XLinuxToUnicodeConverter() override;

private:
    std::mutex fLock;
    UConverter* fConverter;
};

// Encodes into a charset through an ICU converter. A character the charset cannot hold is
// written as "?" (one for a surrogate pair); every call ends in the charset's initial state, so
// its output stands alone.
class XLinuxFromUnicodeConverter : public VFromUnicodeConverter {
public:
    explicit XLinuxFromUnicodeConverter(const char* icuName);

    bool IsValid() const override { return fConverter != nullptr; }
    // Measures first and converts in one piece: joined pieces of a stateful charset (ISO-2022-JP)
    // would hold escape sequences back to back, which decoders reject.
    bool ConvertRealloc(const UniChar* source, int32 sourceUnits, void*& buffer, uint64& bufferBytes,
                        uint64 trailingBytes) override;
    bool Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed, void* destination,
                 uint64 destinationMaxBytes, uint64* outBytesProduced) override;
    int32 GetCharSize() const override { return fCharSize; }

protected:
    ~XLinuxFromUnicodeConverter() override;

private:
    std::mutex fLock;
    UConverter* fConverter;
    int32 fCharSize;
};

}  // namespace qarn

#endif
