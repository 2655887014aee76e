#ifndef QARN_TOOLBOX_TEXT_VUNICODECONVERTERS_P_H
#define QARN_TOOLBOX_TEXT_VUNICODECONVERTERS_P_H

// The converters the toolbox writes itself (the Unicode encodings, ASCII and Latin-1) and the
// UTF-8 codec that the string type shares with them. Reached through VTextConverters.

#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VToUnicodeConverter.h"

namespace qarn {

// Which loops the UTF-8 codec runs: the widest the processor has, or the portable ones alone
// (which tests pin, so that they are checked on any machine).
enum class EUTF8Kernel { kBest, kPortable };

// UTF-8 to UTF-16. Ill-formed sequences (overlong forms, encoded surrogates, a lead byte whose
// trailing bytes are missing, a stray trailing byte 80-BF) become U+FFFD and never swallow the
// bytes after them. A sequence cut by the end of
// the input, or a pair that finds room for one unit only, is left unconsumed. A code point above
// U+10FFFF stops the decoding with false.
bool DecodeUTF8(const uint8* source, uint64 sourceBytes, uint64* outBytesConsumed,
                UniChar* destination, int32 destinationMaxUnits, int32* outUnitsProduced,
                EUTF8Kernel kernel = EUTF8Kernel::kBest);

// UTF-16 to UTF-8. An unpaired surrogate is written as U+FFFD; a high surrogate that ends the
// input is left unconsumed. Stops before a character that does not fit.
void EncodeUTF8(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed, uint8* destination,
                uint64 destinationMaxBytes, uint64* outBytesProduced, EUTF8Kernel kernel = EUTF8Kernel::kBest);

// The bytes EncodeUTF8 writes for the whole input.
uint64 MeasureUTF8(const UniChar* source, int32 sourceUnits);

// Whether every byte is below 0x80.
bool IsASCII(const uint8* source, size_t count);

// Widens the ASCII bytes at the start of source into units, 16 at a time, stopping at the first
// other byte; returns how many were copied. destination has room for count units.
size_t WidenASCII(const uint8* source, size_t count, UniChar* destination);

// UTF-16 in machine order: the units are copied.
class VToUnicodeConverter_Null : public VToUnicodeConverter {
public:
    bool ConvertString(const void* source, uint64 sourceBytes, uint64* outBytesConsumed,
                       VString& appendTo) override;
    bool Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed, UniChar* destination,
                 int32 destinationMaxUnits, int32* outUnitsProduced) override;
};

// UTF-16 in the other byte order: the two bytes of each unit are swapped.
class VToUnicodeConverter_Swap : public VToUnicodeConverter {
public:
    bool Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed, UniChar* destination,
                 int32 destinationMaxUnits, int32* outUnitsProduced) override;
};

// UTF-32 in machine order, or byte-swapped.
class VToUnicodeConverter_UTF32 : public VToUnicodeConverter {
public:
    explicit VToUnicodeConverter_UTF32(bool swap) : fSwap(swap) {}
    bool Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed, UniChar* destination,
                 int32 destinationMaxUnits, int32* outUnitsProduced) override;

private:
    bool fSwap;
};

// 32-bit units narrowed to their low 16 bits, the form of wide-character text.
class VToUnicodeConverter_UTF32_Raw : public VToUnicodeConverter {
public:
    explicit VToUnicodeConverter_UTF32_Raw(bool swap) : fSwap(swap) {}
    bool Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed, UniChar* destination,
                 int32 destinationMaxUnits, int32* outUnitsProduced) override;

private:
    bool fSwap;
};

// UTF-8, see DecodeUTF8.
class VToUnicodeConverter_UTF8 : public VToUnicodeConverter {
public:
    bool Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed, UniChar* destination,
                 int32 destinationMaxUnits, int32* outUnitsProduced) override;
};

// ASCII or Latin-1: one unit per byte; in ASCII a byte of 0x80 or more decodes to U+FFFD.
class VToUnicodeConverter_Latin1 : public VToUnicodeConverter {
public:
    explicit VToUnicodeConverter_Latin1(bool asciiOnly) : fASCIIOnly(asciiOnly) {}
    bool Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed, UniChar* destination,
                 int32 destinationMaxUnits, int32* outUnitsProduced) override;

private:
    bool fASCIIOnly;
};

// Stands for a charset nobody converts: converts nothing and says so.
class VToUnicodeConverter_Void : public VToUnicodeConverter {
public:
    bool IsValid() const override { return false; }
    bool ConvertString(const void* source, uint64 sourceBytes, uint64* outBytesConsumed,
                       VString& appendTo) override;
    bool Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed, UniChar* destination,
                 int32 destinationMaxUnits, int32* outUnitsProduced) override;
    int32 GetCharSize() const override { return 1; }
};

// UTF-16 in machine order: the units are copied.
class VFromUnicodeConverter_Null : public VFromUnicodeConverter {
public:
    bool Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed, void* destination,
                 uint64 destinationMaxBytes, uint64* outBytesProduced) override;
    int32 GetCharSize() const override { return 2; }
};

// UTF-16 in the other byte order.
class VFromUnicodeConverter_Swap : public VFromUnicodeConverter {
public:
    bool Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed, void* destination,
                 uint64 destinationMaxBytes, uint64* outBytesProduced) override;
    int32 GetCharSize() const override { return 2; }
};

// UTF-32 in machine order, or byte-swapped; surrogate pairs become one code point.
class VFromUnicodeConverter_UTF32 : public VFromUnicodeConverter {
public:
    explicit VFromUnicodeConverter_UTF32(bool swap) : fSwap(swap) {}
    bool Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed, void* destination,
                 uint64 destinationMaxBytes, uint64* outBytesProduced) override;
    int32 GetCharSize() const override { return 4; }

private:
    bool fSwap;
};

// One zero-extended 32-bit unit per UTF-16 unit.
class VFromUnicodeConverter_UTF32_Raw : public VFromUnicodeConverter {
public:
    explicit VFromUnicodeConverter_UTF32_Raw(bool swap) : fSwap(swap) {}
    bool Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed, void* destination,
                 uint64 destinationMaxBytes, uint64* outBytesProduced) override;
    int32 GetCharSize() const override { return 4; }

private:
    bool fSwap;
};

// UTF-8, see EncodeUTF8; with a null destination it measures.
class VFromUnicodeConverter_UTF8 : public VFromUnicodeConverter {
public:
    bool Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed, void* destination,
                 uint64 destinationMaxBytes, uint64* outBytesProduced) override;
    int32 GetCharSize() const override { return 1; }
};

// ASCII or Latin-1: a character the charset cannot hold is written as "?" (one for a surrogate
// pair); with a null destination it measures.
class VFromUnicodeConverter_Latin1 : public VFromUnicodeConverter {
public:
    explicit VFromUnicodeConverter_Latin1(bool asciiOnly) : fLimit(asciiOnly ? 0x80 : 0x100) {}
    bool Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed, void* destination,
                 uint64 destinationMaxBytes, uint64* outBytesProduced) override;
    int32 GetCharSize() const override { return 2; }

private:
    uint32 fLimit;
};

// Stands for a charset nobody converts: converts nothing and says so.
class VFromUnicodeConverter_Void : public VFromUnicodeConverter {
public:
    bool IsValid() const override { return false; }
    bool ConvertRealloc(const UniChar* source, int32 sourceUnits, void*& buffer, uint64& bufferBytes,
                        uint64 trailingBytes) override;
    bool Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed, void* destination,
                 uint64 destinationMaxBytes, uint64* outBytesProduced) override;
    int32 GetCharSize() const override { return 2; }
};

}  // namespace qarn

#endif
