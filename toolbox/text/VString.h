#ifndef QARN_TOOLBOX_TEXT_VSTRING_H
#define QARN_TOOLBOX_TEXT_VSTRING_H

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#if defined(__GLIBCXX__)
#include <ext/atomicity.h>
#endif

#include "toolbox/kernel/Types.h"
#include "toolbox/text/CharSet.h"
#include "toolbox/text/ECarriageReturnMode.h"
#include "toolbox/text/VInlineString.h"
#include "toolbox/values/VValueSingle.h"

namespace qarn {

class VArrayString;
class VCollator;
class VIntlMgr;
class VJSONObject;
class VMemoryBuffer;
class VString_info;
class VValueBag;

// The toolbox's string: mutable UTF-16 code units with 1-based positions, an optional inline
// area, and a reference-counted heap buffer shared by copies until one of them writes.
class VString : public VValueSingle {
public:
    // Storage bits of the flags byte, beside the null and dirty bits of VValue.
    static constexpr uint8 kNotOwnedFlag = 0x10;
    static constexpr uint8 kPrivateFlag = 0x40;

    // The longest text a string can hold.
    static constexpr int32 kMaxLength = 0x7FFFFFFE;

    VString();
    explicit VString(bool null);
    explicit VString(UniChar c);
    VString(const UniChar* text);
    VString(const wchar_t* text);
    VString(const char* text);
    VString(const void* bytes, uint64 size, CharSet charSet);
    // Wraps the caller's zero-terminated buffer without copying it; the string never frees it.
    // bufferBytes -1 means the capacity is the length.
    VString(UniChar* buffer, int32 bufferBytes);
    VString(UniChar* buffer, int32 length, int32 bufferBytes);
    VString(const VString& other) : VString(0, nullptr)
    {
        if (other._IsSharedHeap() && !other.IsNull()) {
            other._LendBuffer();
            _SetBuffer(other.fString, other.fCapacity);
            fLength = other.fLength;
        } else {
            _CopyUnshareable(other);
        }
    }
    VString(VString&& other) noexcept;
    explicit VString(const VInlineString& record);
    // With wrap, uses the record's buffer without taking a reference on it.
    VString(const VInlineString& record, bool wrap);
    ~VString() override
    {
        if (fString != fInlineArea)
            _ReleaseBuffer();
    }

    VString& operator=(const VString& other);
    VString& operator=(VString&& other) noexcept;

    // A string object on the heap with `inlineCapacity` units of inline storage; delete it.
    static VString* NewString(int32 inlineCapacity);
    static void* operator new(size_t size);
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* block);

    static const VString sEmpty;
    static const VString_info sInfo;

    // Capacity and raw access.
    int32 GetLength() const { return fLength; }
    bool IsEmpty() const { return fLength == 0; }
    const UniChar* GetCPointer() const { return fString; }
    int32 GetCapacity() const { return fCapacity; }
    int32 GetInlineCapacity() const { return fInlineCapacity; }
    bool EnsureSize(int32 length);
    UniChar* GetCPointerForWrite(int32 length);
    bool Validate(int32 length);
    UniChar GetUniChar(int32 position) const;
    bool SetUniChar(int32 position, UniChar c);
    bool IsStringValid() const;
    static int32 UniCStringLength(const UniChar* text);

    // Append family: each clears the null flag and sets the dirty flag; false when the string
    // could not grow.
    bool AppendUniChar(UniChar c)
    {
        // Inline fast path: room left, a plain (not null, already dirty) string, and a buffer this
        // string already found it may write.
        UniChar* units = fString;
        int32 length = fLength;
        if (length < fCapacity &&
            (GetFlagsRaw() & (kNullFlag | kDirtyFlag | kNotOwnedFlag | kPrivateFlag)) == kDirtyFlag &&
            units == fWritable) {
            units[length] = c;
            units[length + 1] = 0;
            fLength = length + 1;
            return true;
        }
        return _AppendUniCharSlow(c);
    }
    bool AppendUniChars(const UniChar* units, int32 count)
    {
        if (_CanAppendInPlace(count)) {
            _AppendInPlace(units, count);
            return true;
        }
        return _AppendUnits(units, count);
    }
    bool AppendString(const VString& other)
    {
        if (_CanAppendInPlace(other.fLength)) {
            _AppendInPlace(other.fString, other.fLength);
            return true;
        }
        return _AppendStringSlow(other);
    }
    bool AppendCString(const char* text);
    bool AppendBlock(const void* bytes, uint64 size, CharSet charSet);
    bool AppendLong(int32 value);
    bool AppendLong8(int64 value);
    bool AppendULong8(uint64 value);
    bool AppendReal(double value);
    bool AppendOsType(OsType code);
    bool AppendValue(const VValueSingle& value);

    // printf-style formatting: the C library's conversions and the toolbox's own, %S (a VString*),
    // %A (a single value's string form) and %V (any VObject's debugging text); a null object
    // gives "@@invalid VObject@@". The C-formatted part is cut at 1023 bytes, the inserted texts
    // are not. Printf and VPrintf first empty the string.
    void Printf(const char* format, ...);
    void VPrintf(const char* format, va_list args);
    void AppendPrintf(const char* format, ...);
    void AppendVPrintf(const char* format, va_list args);
    // Replaces each "{name}" by the string form of the bag's attribute of that name; an unknown
    // name is removed or kept as asked. "{{" and "}}", empty braces and names with a space are
    // left alone, and inserted text is never expanded again.
    void Format(const VValueBag* bag, bool removeUnknown);
    // out receives this template with each "{{path}}" replaced by the string form of the
    // object's property at that path (nothing for null, undefined or no object). A "{{" that no
    // "}}" closes stays as it is.
    void FormatWithTemplate(const VJSONObject* object, VString& out) const;

    // Replacing the whole text.
    void FromString(const VString& other) override;
    void FromString(const VInlineString& record);
    bool FromUniString(const UniChar* units, int32 count);
    bool FromUniChar(UniChar c);
    bool FromCString(const char* text);
    bool FromBlock(const void* bytes, uint64 size, CharSet charSet);
    // Skips a byte-order mark and uses its charset instead of charSet; returns the charset used.
    CharSet FromBlockWithOptionalBOM(const void* bytes, uint64 size, CharSet charSet);
    void FromBoolean(bool value) override;
    void FromByte(int8 value) override;
    void FromWord(int16 value) override;
    void FromLong(int32 value) override;
    void FromLong8(int64 value) override;
    void FromULong8(uint64 value);
    void FromReal(double value) override;
    void FromOsType(OsType code);
    void FromVUUID(const VUUID& id) override;
    void FromValue(const VValueSingle& value) override;

    // Editing in place; positions are 1-based and out-of-range positions change nothing.
    bool Insert(UniChar c, int32 position);
    bool Insert(const VString& text, int32 position);
    bool Remove(int32 position, int32 count);
    bool Replace(const VString& text, int32 position, int32 count);
    bool Truncate(int32 length);
    bool SubString(int32 position, int32 count);
    void TrimeSpaces();
    // White space is what intlMgr's IsSpace says, or SPACE and TAB without a manager.
    void RemoveWhiteSpaces(bool leading = true, bool trailing = true, int32* outLeading = nullptr,
                           int32* outTrailing = nullptr, const VIntlMgr* intlMgr = nullptr, bool flag = false);
    bool Exchange(UniChar from, UniChar to, int32 start = 1, int32 maxCount = kMaxLength);
    int32 ExchangeRawString(const VString& pattern, const VString& replacement, int32 start = 1,
                            int32 maxCount = kMaxLength);
    void Swap(VString& other);
    void Clear() override;

    // Extracting.
    bool GetSubString(int32 position, int32 count, VString& out) const;
    VString Before(int32 position) const;
    VString After(int32 position) const;
    bool GetSubStrings(UniChar separator, std::vector<VString>& out, bool keepEmpty = false,
                       bool trimSpaces = false) const;
    // The same pieces into a string array value, which is emptied first.
    bool GetSubStrings(UniChar separator, VArrayString& out, bool keepEmpty = false, bool trimSpaces = false) const;
    bool Join(const std::vector<VString>& parts, const VString& separator);
    bool Join(const std::vector<VString>& parts, UniChar separator);

    // Exact searching; results are 1-based positions, 0 when not found.
    int32 FindUniChar(UniChar c, int32 start = 1, bool backwards = false) const;
    static int32 FindRawString(const UniChar* text, int32 textLength, const UniChar* pattern,
                               int32 patternLength);
    int32 FindRawString(const VString& pattern) const;
    bool BeginsWithRawString(const VString& text) const;
    bool EndsWithRawString(const VString& text) const;

    // By the language rules of the current task's intl manager. With diacritical false, case,
    // accents and width do not count; with true, case and accents count. The _Like forms read the
    // collator's wildcard (by default '@') in s as any run of characters.
    CompareResult CompareToString(const VString& s, bool diacritical = false) const;
    bool EqualToString(const VString& s, bool diacritical = false) const;
    CompareResult CompareToString_Like(const VString& s, bool diacritical = false) const;
    bool EqualToString_Like(const VString& s, bool diacritical = false) const;
    // The position of the first match from start (1 to length + 1), or 0; outMatchedLength gets
    // the length of the text that matched, which may differ from the pattern's ("ß" and "ss").
    int32 Find(const VString& pattern, int32 start = 1, bool diacritical = false,
               int32* outMatchedLength = nullptr) const;
    bool BeginsWith(const VString& s, bool diacritical = false) const;
    bool EndsWith(const VString& s, bool diacritical = false) const;
    // Full case mapping, which may change the length; the flag changes nothing.
    bool ToUpperCase(bool flag = false);
    bool ToLowerCase(bool flag = false);
    // Unicode normalisation to the decomposed (NFD) or composed (NFC) form. File names are never
    // normalised: they go to the system as they came.
    bool Decompose();
    bool Compose();
    // Replaces up to maxCount matches of pattern found by the collator (the current task's when
    // null) from position start; an empty pattern replaces nothing.
    bool Exchange(const VString& pattern, const VString& replacement, int32 start = 1, int32 maxCount = kMaxLength,
                  bool diacritical = false, const VCollator* collator = nullptr);
    // Cuts the text at every match of separator. An empty text gives no piece, and a separator
    // that is empty or not in the text exactly gives the whole text; false then.
    bool GetSubStrings(const VString& separator, std::vector<VString>& out, bool keepEmpty = false,
                       bool trimSpaces = false, bool diacritical = false) const;

    // Exact comparisons.
    bool EqualToStringRaw(const VString& other) const;
    CompareResult CompareToStringRaw(const VString& other) const;
    CompareResult CompareToStringRawCase(const VString& other) const;
    bool EqualToUSASCIICString(const char* text) const;
    double SimilarToString(const VString& other) const;

    // Numbers and other values out of the text.
    bool GetBoolean() const override;
    int16 GetWord() const override;
    int32 GetLong() const override;
    int64 GetLong8() const override;
    double GetReal() const override;
    double GetRealCheckOverflow(bool& overflow) const;
    uint64 GetHexLong() const;
    OsType GetOsType() const;
    bool IsISODate() const;
    bool IsNonAmbigousDate() const;
    uint32 GetHashValue() const;
    void GetString(VString& out) const override;
    // The identifier this text spells (VUUID::FromString), or the bytes of a text that spells none.
    void GetVUUID(VUUID& out) const override;
    void GetValue(VValueSingle& out) const override;
    // A time or a duration parses this text; setting from one takes its string form.
    void GetTime(VTime& out) const override;
    void GetDuration(VDuration& out) const override;
    void FromTime(const VTime& value) override;
    void FromDuration(const VDuration& value) override;

    // The text in charSet in the caller's buffer; returns the bytes of text written, 0 for a
    // charset without a converter. Text that does not fit is cut before the first character
    // that does not.
    uint64 ToBlock(void* buffer, uint64 bufferSize, CharSet charSet, bool withTerminator,
                   bool withLengthPrefix) const;

    // Written forms: hexadecimal numbers (signed values as their bit pattern; pretty pads the
    // digits and prefixes "0x"), line endings, XML and JSON escaping.
    void FromHexLong(uint8 value, bool pretty = false);
    void FromHexLong(int8 value, bool pretty = false);
    void FromHexLong(uint32 value, bool pretty = false);
    void FromHexLong(int32 value, bool pretty = false);
    void FromHexLong(uint64 value, bool pretty = false);
    void FromHexLong(int64 value, bool pretty = false);
    ECarriageReturnMode GetCarriageReturnMode(ECarriageReturnMode defaultMode) const;
    bool ConvertCarriageReturns(ECarriageReturnMode mode);
    // The five XML entities, and with escapeControls "&#xHH;" for control characters other than
    // TAB, LF and CR. Reading also takes "&#x...;" references of any code point but 0.
    bool TranscodeToXML(bool escapeControls = false);
    bool TranscodeFromXML();
    void GetXMLString(VString& out, uint32 options) const override;
    bool FromXMLString(const VString& text) override;
    // Options are the JSON writer's (EJSONWriteOptions).
    VError GetJSONString(VString& out, uint32 options = 0) const override;
    VError FromJSONString(const VString& text, uint32 options = 0) override;
    // A null string is JSON null, and the reverse; other values give their string form.
    VError FromJSONValue(const VJSONValue& json) override;
    VError GetJSONValue(VJSONValue& json, uint32 options = 0) const override;
    // Appends the JSON form of count units to out; the units must not lie in out's own buffer.
    static bool AppendJSONString(VString& out, const UniChar* units, int32 count, uint32 options);
    // The pieces of that form, without quotation marks, for writers with buffers of their own:
    // the length, and the units written at out (which has room for that length).
    static int64 CountJSONEscapedUnits(const UniChar* units, int32 count, uint32 options);
    static UniChar* WriteJSONEscapedUnits(UniChar* out, const UniChar* units, int32 count, uint32 options);
    // An identifier: "_" before a leading digit, then the ASCII letters, digits, "$" and "_".
    void GetCleanJSName(VString& out) const;

    // The whole text in charSet; false for a charset without a converter or a failed conversion.
    bool ToBuffer(VMemoryBuffer& buffer, CharSet charSet) const;

    // Base64 forms: the standard alphabet with padding, or with url the URL-safe one without. The
    // charSet forms encode this text's bytes in place, or decode into a text read as charSet.
    bool EncodeBase64(const void* bytes, uint64 size, bool url = false);
    bool EncodeBase64(CharSet charSet, bool url = false);
    bool DecodeBase64(VMemoryBuffer& out, bool url = false) const;
    bool DecodeBase64(CharSet charSet, bool url = false);

    // Sharing the buffer: a reference-counted buffer holding the text, or null for an empty text.
    UniChar* RetainBuffer(int32& outLength, int32& outCapacity) const;
    static void ReleaseBuffer(UniChar* buffer, int32 capacity);
    // Lets go of count references at once, as a holder that took them in advance does.
    static void ReleaseBuffer(UniChar* buffer, int32 capacity, uint32 count);
    // More references on a buffer that RetainBuffer gave.
    static void RetainSharedBuffer(UniChar* buffer, int32 capacity, uint32 count = 1)
    {
        if (buffer != nullptr)
            _AddReferences(buffer, capacity, count);
    }

    // Value interface.
    CharSet DebugDump(char* buffer, int32& size) const override;
    const VValueInfo* GetValueInfo() const override;
    bool FromValueSameKind(const VValue* other) override;
    const void* LoadFromPtr(const void* data, bool refCounted = false) override;
    void* WriteToPtr(void* data, bool refCounted = false, int32 maxBytes = 0) const override;
    int32 GetSpace(int32 maxBytes = 0) const override;
    VString* Clone() const override;
    CompareResult CompareTo(const VValueSingle& other, bool diacritical = false) const override;

    // Comparisons with another string, or with a string's flat form. The "Begining" forms cut this
    // text to the shorter length; "IsTheBegining" cuts the other one. Options give the diacritical
    // flag and, for ordering, the begins-with flag.
    CompareResult CompareToSameKind(const VValue* other, bool diacritical = false) const override;
    CompareResult CompareBeginingToSameKind(const VValue* other, bool diacritical = false) const override;
    bool EqualToSameKind(const VValue* other, bool diacritical = false) const override;
    CompareResult CompareToSameKindPtr(const void* other, bool diacritical = false) const override;
    CompareResult CompareBeginingToSameKindPtr(const void* other, bool diacritical = false) const override;
    CompareResult IsTheBeginingToSameKindPtr(const void* other, bool diacritical = false) const override;
    bool EqualToSameKindPtr(const void* other, bool diacritical = false) const override;
    CompareResult CompareToSameKind_Like(const VValue* other, bool diacritical = false) const override;
    CompareResult CompareBeginingToSameKind_Like(const VValue* other, bool diacritical = false) const override;
    bool EqualToSameKind_Like(const VValue* other, bool diacritical = false) const override;
    CompareResult CompareToSameKindPtr_Like(const void* other, bool diacritical = false) const override;
    CompareResult Swap_CompareToSameKindPtr_Like(const void* other, bool diacritical = false) const override;
    CompareResult CompareBeginingToSameKindPtr_Like(const void* other, bool diacritical = false) const override;
    CompareResult IsTheBeginingToSameKindPtr_Like(const void* other, bool diacritical = false) const override;
    bool EqualToSameKindPtr_Like(const void* other, bool diacritical = false) const override;
    bool Swap_EqualToSameKindPtr_Like(const void* other, bool diacritical = false) const override;
    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    bool EqualToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const override;
    bool EqualToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const override;
    CompareResult Swap_CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const override;

    // The stream form: the negated length, then the units in the stream's byte order. Reading
    // also takes an empty string's 0 and the older form (a positive length and a tag).
    VError ReadFromStream(VStream* stream, int32 param = 0) override;
    VError WriteToStream(VStream* stream, int32 param = 0) const override;
    // An upper bound of the bytes the stream form takes, whichever form is read back.
    uint64 GetSizeInStream() const;

protected:
    // A string whose inline area of inlineCapacity + 1 units is `area`; null means the object's
    // own one-unit area.
    VString(int32 inlineCapacity, UniChar* area)
        : fString(area != nullptr ? area : fOwnInlineArea),
          fInlineArea(fString),
          fWritable(fString),
          fLength(0),
          fCapacity(inlineCapacity),
          fInlineCapacity(inlineCapacity),
          fOwnInlineArea{0}
    {
        fString[0] = 0;
        SetFlagsRaw(kDirtyFlag);
    }
    // For subclasses with an inline area of their own, called first thing in their constructor's
    // body: a member cannot be named before the object exists, so the base starts on its own
    // one-unit area and takes the subclass's here.
    void _UseInlineArea(UniChar* area, int32 inlineCapacity);
    // The literal's n units, narrowed to 16 bits, in an inline area of n + 1 units; flagged not
    // owned so the object never frees them.
    VString(int32 n, const wchar_t* literal, UniChar* area);

    void DoNullChanged() override;

private:
    // The 32-bit reference count of a shared heap buffer sits just after the terminator's unit,
    // 4-byte aligned.
    static int32 _CountIndex(int32 capacity) { return (capacity + 2) & ~1; }
    static uint32& _CountWord(UniChar* buffer, int32 capacity)
    {
        return *reinterpret_cast<uint32*>(buffer + _CountIndex(capacity));
    }
    static std::atomic_ref<uint32> _RefCount(UniChar* buffer, int32 capacity)
    {
        return std::atomic_ref<uint32>(_CountWord(buffer, capacity));
    }
    // While the process has a single thread nobody can race on a count, so it is changed with
    // plain arithmetic, as the standard library's shared pointers do; the first thread started
    // makes every later change atomic, and starting it orders the earlier ones before it.
    static bool _IsSingleThreaded()
    {
#if defined(__GLIBCXX__)
        return __gnu_cxx::__is_single_threaded();
#else
        return false;
#endif
    }
    static void _AddReferences(UniChar* buffer, int32 capacity, uint32 count)
    {
        if (_IsSingleThreaded())
            _CountWord(buffer, capacity) += count;
        else
            _RefCount(buffer, capacity).fetch_add(count, std::memory_order_relaxed);
    }
    // True when these were the last references: the caller frees the buffer.
    static bool _DropReferences(UniChar* buffer, int32 capacity, uint32 count)
    {
        if (_IsSingleThreaded()) {
            uint32& word = _CountWord(buffer, capacity);
            word -= count;
            return word == 0;
        }
        return _RefCount(buffer, capacity).fetch_sub(count, std::memory_order_acq_rel) == count;
    }
    bool _IsWritableInPlace()
    {
        if (fString == fWritable || fString == fInlineArea)
            return true;
        uint8 storage = GetFlagsRaw() & (kNotOwnedFlag | kPrivateFlag);
        if (storage != 0)
            return (storage & kPrivateFlag) != 0;
        if (!_IsSoleHolder())
            return false;
        fWritable = fString;
        return true;
    }
    // For a plain heap buffer: no other string or record holds a reference. The acquire pairs
    // with the release of the last other holder: its reads of the text happen before this string
    // writes.
    bool _IsSoleHolder() const
    {
        return _RefCount(fString, fCapacity).load(std::memory_order_acquire) == 1;
    }
    // Every change of buffer goes through here and forgets what was known of the old one; only
    // the inline area is known writable from the start.
    void _SetBuffer(UniChar* buffer, int32 capacity)
    {
        fString = buffer;
        fCapacity = capacity;
        fWritable = buffer == fInlineArea ? buffer : nullptr;
    }
    // Every reference another holder takes on this string's heap buffer is taken here, so the
    // buffer stops being known writable the moment it is shared. A constant string may be
    // copied by several threads at once, hence the atomic access to the mark.
    void _LendBuffer() const
    {
        _AddReferences(fString, fCapacity, 1);
        std::atomic_ref<UniChar*> writable(fWritable);
        if (writable.load(std::memory_order_relaxed) != nullptr)
            writable.store(nullptr, std::memory_order_relaxed);
    }

    // Room for count more units in a buffer this plain (not null, dirty) string may write.
    bool _CanAppendInPlace(int32 count) const
    {
        return count >= 0 && count <= fCapacity - fLength &&
               (GetFlagsRaw() & (kNullFlag | kDirtyFlag | kNotOwnedFlag | kPrivateFlag)) == kDirtyFlag &&
               fString == fWritable;
    }
    // No reallocation happens, so units may even be this string's own text.
    void _AppendInPlace(const UniChar* units, int32 count)
    {
        if (count > 0)
            std::memmove(fString + fLength, units, static_cast<size_t>(count) * sizeof(UniChar));
        fLength += count;
        fString[fLength] = 0;
    }

    bool _AppendUniCharSlow(UniChar c);
    bool _AppendStringSlow(const VString& other);
    bool _ReallocBuffer(int32 length, bool keep);
    bool _MakeWritable(int32 length, bool keep);
    // A plain heap buffer, which copies share.
    bool _IsSharedHeap() const
    {
        return fString != fInlineArea && (GetFlagsRaw() & (kNotOwnedFlag | kPrivateFlag)) == 0;
    }
    // The copy constructor's other cases: a null source, or units that cannot be shared.
    void _CopyUnshareable(const VString& other);
    void _ReleaseBuffer();
    void _ShareHeapBuffer(const VString& other);
    void _TakeHeapBuffer(VString& other);
    void _AdoptInlineRecord(const VInlineString& record);
    // Every write ends here: not null, dirty.
    void _Touch()
    {
        if ((GetFlagsRaw() & (kNullFlag | kDirtyFlag)) != kDirtyFlag)
            _TouchSlow();
    }
    void _TouchSlow();
    bool _EmptyForText();
    bool _EmptyForNumber();
    bool _SetUnits(const void* units, int32 count);
    bool _AppendUnits(const void* units, int32 count);
    bool _AppendASCII(const char* text, size_t count);
    bool _AppendUTF8(const void* bytes, uint64 size);
    bool _ReplaceRange(int32 index, int32 removed, const UniChar* units, int32 count);

    // Value comparisons by the language rules: with another value, this text cut to the other's
    // length or not; with a flat form, this text or the flat one cut to the other's length.
    static constexpr int32 kCutNone = 0;
    static constexpr int32 kCutThis = 1;
    static constexpr int32 kCutOther = 2;
    CompareResult _CompareToValue(const VValue* other, bool diacritical, bool like, bool cutThis) const;
    CompareResult _CompareToFlat(const void* other, bool diacritical, bool like, int32 cut) const;

    UniChar* fString;
    UniChar* fInlineArea;
    // The buffer this string found it may write in place: its inline area, or a heap buffer whose
    // count it read as 1, which only a lend from this string can raise again. Appends between two
    // growths compare with it instead of reading the count. Mutable for the lends of a constant
    // string.
    mutable UniChar* fWritable;
    int32 fLength;
    int32 fCapacity;
    int32 fInlineCapacity;
    UniChar fOwnInlineArea[1];
};

VString operator+(const VString& a, const VString& b);

VString ToString(int value);
VString ToString(long long value);
VString ToString(unsigned long long value);
VString ToString(unsigned long value);

// The UTF-8 bytes of a string, for C-level interfaces (thread names, paths), and back.
std::string ToUTF8(const VString& text);
VString FromUTF8(const std::string& bytes);
// Appends to out the UTF-8 bytes of what VPrintf makes of format and args, without building the
// UTF-16 text when it is all ASCII (the log's own lines).
void AppendVPrintfToUTF8(std::string& out, const char* format, va_list args);

}  // namespace qarn

#endif
