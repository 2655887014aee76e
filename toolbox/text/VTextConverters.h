#ifndef QARN_TOOLBOX_TEXT_VTEXTCONVERTERS_H
#define QARN_TOOLBOX_TEXT_VTEXTCONVERTERS_H

#include <vector>

#include "toolbox/kernel/Types.h"
#include "toolbox/text/CharSet.h"

namespace qarn {

class VString;
class VToUnicodeConverter;
class VFromUnicodeConverter;

// A converter could not make room for its output ("conversion failed (EnsureSize failed).",
// "mem failure").
constexpr VError VE_TEXT_CONVERSION_FAILED = MakeVError(kCOMPONENT_TOOLBOX, 300);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut by the end); true for a length of 0 or less.
bool DetectUTF8(const void* bytes, int64 length);

// The process-wide registry of charsets: their names, aliases and MIB numbers, a converter for
// each code, whole-buffer conversions and byte-order marks. Created on first use, which start-up
// makes happen before other threads exist; it is never destroyed, so conversions stay usable
// while the process ends.
class VTextConverters {
public:
    static VTextConverters* Get();

    VTextConverters(const VTextConverters&) = delete;
    VTextConverters& operator=(const VTextConverters&) = delete;

    // A converter for cs that the caller releases; a converter whose IsValid is false when no
    // converter exists for cs.
    VToUnicodeConverter* RetainToUnicodeConverter(CharSet cs);
    VFromUnicodeConverter* RetainFromUnicodeConverter(CharSet cs);

    // The shared UTF-8 converters, not retained.
    VToUnicodeConverter* GetStdLibToUnicodeConverter() const { return fToUnicode.fUTF8; }
    VFromUnicodeConverter* GetStdLibFromUnicodeConverter() const { return fFromUnicode.fUTF8; }

    // Empties out, then decodes the bytes; a character cut by the end of the bytes becomes
    // U+FFFD. CS_UTF_16 fails on an odd size after copying the whole units.
    bool ConvertToVString(const void* bytes, uint64 size, CharSet cs, VString& out);
    // Encodes as much of text as fits in the buffer.
    bool ConvertFromVString(const VString& text, int32* outUnitsConsumed, void* buffer, uint64 bufferBytes,
                            uint64* outBytesProduced, CharSet cs);

    // Lookups in the name table: the first entry that matches wins; names match with case and
    // accents ignored. Failed lookups give an empty name, CS_UNKNOWN or 0.
    void GetNameFromCharSet(CharSet cs, VString& outName) const;
    CharSet GetCharSetFromName(const VString& name) const;
    int32 GetMIBEnumFromCharSet(CharSet cs) const;
    int32 GetMIBEnumFromName(const VString& name) const;
    CharSet GetCharSetFromMIBEnum(int32 mib) const;
    void GetNameFromMIBEnum(int32 mib, VString& outName) const;

    // One name per run of table entries with the same code, sorted by name.
    void EnumCharsets(std::vector<VString>& outNames, std::vector<CharSet>& outCodes) const;
    // The names preferred for the web, in table order.
    void EnumWebCharsets(std::vector<VString>& outNames, std::vector<CharSet>& outCodes) const;

    // Recognises a byte-order mark at the start of bytes.
    static bool ParseBOM(const void* bytes, uint64 size, uint32* outBOMSize, CharSet* outCharSet);
    // The byte-order mark of cs, or null with a size of 0 when it has none.
    static const uint8* GetBOMForCharSet(CharSet cs, uint32* outSize);

private:
    VTextConverters();
    ~VTextConverters() = default;

    // Index of the first name-table entry whose name matches, or -1.
    int32 _FindName(const VString& name) const;

    template <class Converter>
    struct SharedConverters {
        Converter* fUTF16BE = nullptr;
        Converter* fUTF16 = nullptr;
        Converter* fUTF32 = nullptr;
        Converter* fUTF32Raw = nullptr;
        Converter* fUTF8 = nullptr;
        Converter* fSystem = nullptr;
    };

    SharedConverters<VToUnicodeConverter> fToUnicode;
    SharedConverters<VFromUnicodeConverter> fFromUnicode;
};

}  // namespace qarn

#endif
