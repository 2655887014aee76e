#ifndef QARN_TOOLBOX_TEXT_STSTRINGCONVERTER_H
#define QARN_TOOLBOX_TEXT_STSTRINGCONVERTER_H

#include "toolbox/kernel/Types.h"
#include "toolbox/text/CharSet.h"
#include "toolbox/text/ECarriageReturnMode.h"

namespace qarn {

class VString;
class VFromUnicodeConverter;

// Turns strings into zero-terminated bytes of one charset for C-level output; short texts use an
// inline buffer, longer ones a heap buffer kept for the next conversion.
class StStringConverterBase {
public:
    StStringConverterBase(CharSet cs, ECarriageReturnMode mode);
    StStringConverterBase(const StStringConverterBase&) = delete;
    StStringConverterBase& operator=(const StStringConverterBase&) = delete;
    ~StStringConverterBase();

    // Whether the last conversion succeeded.
    bool IsOK() const { return fOK; }
    // Bytes of the last result, terminator not counted.
    uint64 GetSize() const { return fSize; }

protected:
    // Converts text and writes terminatorBytes zero bytes after it; returns the result.
    const void* _ConvertString(const VString& text, uint64 terminatorBytes);

private:
    static constexpr uint64 kInlineBytes = 512;

    VFromUnicodeConverter* fConverter;
    ECarriageReturnMode fMode;
    void* fHeapBuffer = nullptr;
    uint64 fHeapBytes = 0;
    uint64 fSize = 0;
    bool fOK = false;
    alignas(4) uint8 fInlineBuffer[kInlineBytes];
};

template <class T>
class StStringConverter;

// Zero-terminated 8-bit text, valid until the next conversion or the end of the object.
template <>
class StStringConverter<char> : public StStringConverterBase {
public:
    explicit StStringConverter(CharSet cs = CS_UTF_8, ECarriageReturnMode mode = CR_MODE_NONE)
        : StStringConverterBase(cs, mode)
    {
    }
    StStringConverter(const VString& text, CharSet cs, ECarriageReturnMode mode = CR_MODE_NONE)
        : StStringConverterBase(cs, mode)
    {
        ConvertString(text);
    }

    const char* ConvertString(const VString& text) { return static_cast<const char*>(_ConvertString(text, 1)); }
};

}  // namespace qarn

#endif
