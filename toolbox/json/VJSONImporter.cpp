/*
 * Builds value trees, bags and flat arrays from JSON text. The scanner, a template on the unit
 * type, reads tokens from UTF-16 units or straight from UTF-8 bytes and leaves each one in shared
 * fields that the next scan overwrites. Recursive readers for values, objects and arrays gather
 * their members in one list per depth, then make the container. File content is tried as bytes
 * first. Where decoded text must decide, syntax errors included, fFallBack is set, and the content
 * is decoded and parsed again from the start.
 */
#include "toolbox/json/VJSONImporter.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VFile.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONBinaryImporter.h"
#include "toolbox/json/VJSONBagForms.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VStorageLocker.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/text/HexDigit.h"
#include "toolbox/text/UTF8Strict.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VLong8.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VTime.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

const VStr<16> VJSONImporter::sNameOfThePropertyWithPathsAndLines("__symbols");

// Wherever the parser is linked, the value bag's JSON forms can read.
[[maybe_unused]] static const bool sBagJSONFormsInstalled = (InstallBagJSONForms(), true);

namespace {

// These lists go unchanged into the "expected" parameter of a syntax error. The two for a first
// item or a first name also hold the closing bracket or brace, which is accepted only while no
// comma has been read.
constexpr char kExpectedValue[] = "\" 0-9 null true false { [";
constexpr char kExpectedFirstItem[] = "\" 0-9 null true false { [ ]";
constexpr char kExpectedFirstName[] = "\" }";
constexpr char kExpectedName[] = "\"";
constexpr char kExpectedColon[] = ":";
constexpr char kExpectedAfterProperty[] = "} ,";
constexpr char kExpectedAfterItem[] = "] ,";
constexpr char kExpectedNumber[] = "+- 0-9 eE";
constexpr char kExpectedObject[] = "{";

// Accepted as a sign in an exponent by _IsNumberWord and _WordToNumber. _ScanPlainNumber does not
// know it and gives such a number back to be read as a word.
constexpr UniChar kMinusSign = 0x2212;
// The property of an object that stands for a value written in the binary form.
constexpr UniChar kBinaryObjectName[] = u"__PRIVATE_BINARY_OBJECT";
// std::size counts the terminating zero as well, hence the minus one.
constexpr int32 kBinaryObjectNameLength = static_cast<int32>(std::size(kBinaryObjectName) - 1);
// The sizes of both tables must be powers of two, because a hash is turned into an index by
// masking it with the size minus one.
constexpr size_t kKeyTableSize = 512;
constexpr size_t kShortTextTableSize = 256;
// Arrays of this many items or more take the parser's list of them instead of a copy.
constexpr size_t kItemsTakenFrom = 1024;
// Strings up to this many units are shared within a parse; longer ones rarely repeat.
constexpr int32 kShortTextLength = 16;
// References a shared text takes on its buffer at a time.
constexpr uint32 kReferenceBatch = 256;

// Units that end a run of plain string characters: the quotation mark, the backslash and the
// control characters.
struct StringStops {
    // The table covers ASCII alone, so an index must be tested against 0x80 before it is used
    // here.
    bool fStop[128];
    constexpr StringStops() : fStop{}
    {
        for (int c = 0; c < 0x20; ++c)
            fStop[c] = true;
        fStop[static_cast<unsigned char>('"')] = true;
        fStop[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr StringStops kStringStops;

bool IsStringStop(UniChar c)
{
    // The range test comes first and guards the table. In UTF-16 a unit from 0x80 up is plain text
    // and does not stop a run.
    return c < 0x80 && kStringStops.fStop[c];
}

// In UTF-8 bytes a string's run of plain text stops at a byte outside ASCII too, to be decoded.
bool IsStringStop(uint8 c)
{
    return c >= 0x80 || kStringStops.fStop[c];
}

// The first unit from p on that ends a run of plain string characters, or end. Strings are most
// of a document's text, so eight units are tested at a time where the processor can.
const UniChar* SkipPlainUnits(const UniChar* p, const UniChar* end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    const __m128i lastControl = _mm_set1_epi16(0x1F);
    const __m128i zero = _mm_setzero_si128();
    for (; end - p >= 8; p += 8) {
        // An unaligned load, since p may point anywhere in the text.
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Unsigned: a unit minus 0x1F, saturated, is 0 exactly for the controls.
        const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(units, lastControl), zero);
        const __m128i stops = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi16(units, quote),
                                                                  _mm_cmpeq_epi16(units, backslash)));
        // The mask has one bit per byte, so two per unit, and the lowest set bit halved is the
        // unit's index. A quotation mark in the third unit sets bits 4 and 5: the count of
        // trailing zeros is 4, and 4 / 2 = 2.
        const int mask = _mm_movemask_epi8(stops);
        if (mask != 0)
            return p + (__builtin_ctz(static_cast<unsigned>(mask)) / 2);
    }
#endif
    // Takes the last few units that do not fill a block, or the whole run where there is no SSE2.
    while (p < end && !IsStringStop(*p))
        ++p;
    return p;
}

const uint8* SkipPlainUnits(const uint8* p, const uint8* end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    const __m128i zero = _mm_setzero_si128();
    // One mask bit stands for one byte here, so the count of trailing zeros is the index without
    // halving.
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i control = _mm_cmpeq_epi8(_mm_subs_epu8(bytes, lastControl), zero);
        const __m128i stops = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                                                                  _mm_cmpeq_epi8(bytes, backslash)));
        // The high bit of a byte outside ASCII stops the run as well.
        const int mask = _mm_movemask_epi8(stops) | _mm_movemask_epi8(bytes);
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (p < end && !IsStringStop(*p))
        ++p;
    return p;
}

// The unit a backslash and this character stand for.
UniChar EscapedUnit(UniChar escaped)
{
    // The default case covers the quotation mark, the backslash and the slash, and lets an unknown
    // escape through as the bare character: \q reads as q.
    switch (escaped) {
        case u'b': return u'\b';
        case u'f': return u'\f';
        case u'n': return u'\n';
        case u'r': return u'\r';
        case u't': return u'\t';
        default: return escaped;
    }
}

// The four units of a \u escape from position on: one that is not a hexadecimal digit counts as
// 0, and the end of the text ends the escape early.
template <typename Unit>
UniChar ReadHexEscape(const Unit* units, int32& position, int32 length)
{
    uint32 value = 0;
    for (int32 k = 0; k < 4; ++k) {
        int32 digit = -1;
        if (position < length) {
            digit = HexDigitValue(units[position]);
            ++position;
        }
        value = (value << 4) | static_cast<uint32>(digit < 0 ? 0 : digit);
    }
    return static_cast<UniChar>(value);
}

// Plain ASCII bytes from p on widened to units at to, up to the first string stop or byte outside
// ASCII; both pointers move past them. Up to 16 units past the run may be written over: to needs
// that much room beyond the run.
inline const uint8* WidenASCII(const uint8* p, const uint8* end, UniChar*& to)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i control = _mm_cmpeq_epi8(_mm_subs_epu8(bytes, lastControl), zero);
        const __m128i stops = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                                                                  _mm_cmpeq_epi8(bytes, backslash)));
        const int mask = _mm_movemask_epi8(stops) | _mm_movemask_epi8(bytes);
        // Interleaving with zeros makes each byte the low half of a unit. All 16 units are stored
        // before the mask is looked at, so those behind a stop are leftovers that the advance of
        // "to" does not count, and the caller overwrites or ignores them.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(bytes, zero));
        if (mask != 0) {
            const int count = __builtin_ctz(static_cast<unsigned>(mask));
            to += count;
            return p + count;
        }
        p += 16;
        to += 16;
    }
#endif
    while (p < end && !IsStringStop(*p))
        *to++ = *p++;
    return p;
}

void AppendCodePoint(UniChar*& to, uint32 codePoint)
{
    // A code point past the first plane becomes a surrogate pair. For U+1F600 the offset is
    // 0xF600: its upper bits, 0x3D, give 0xD83D, and its lower ten, 0x200, give 0xDE00. Up to two
    // units are written, and the caller must have room for them.
    if (codePoint < 0x10000) {
        *to++ = static_cast<UniChar>(codePoint);
    } else {
        *to++ = static_cast<UniChar>(0xD800 + ((codePoint - 0x10000) >> 10));
        *to++ = static_cast<UniChar>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    }
}

// 257^n for the texts short enough to be shared, as the names' hash uses it.
struct PowersOf257 {
    // The products wrap modulo 2^32, just as a hash kept in a uint32 does: 257^4 is 4362470401 and
    // is held as 67503105. The extra entry makes the index kShortTextLength itself valid.
    uint32 fPower[kShortTextLength + 1];
    constexpr PowersOf257() : fPower{}
    {
        fPower[0] = 1;
        for (int32 n = 1; n <= kShortTextLength; ++n)
            fPower[n] = fPower[n - 1] * 257u;
    }
};
constexpr PowersOf257 kPowersOf257;

// Units that end a bare word: blanks, controls and the punctuation of the grammar.
struct WordStops {
    bool fStop[128];
    constexpr WordStops() : fStop{}
    {
        // The blank, 32, is included, so the same limit holds here as in _SkipBlanks.
        for (int c = 0; c <= 32; ++c)
            fStop[c] = true;
        for (char c : {'"', ',', ':', '[', ']', '{', '}'})
            fStop[static_cast<unsigned char>(c)] = true;
    }
};
constexpr WordStops kWordStops;

bool EndsWord(UniChar c)
{
    // A character outside ASCII does not end a word; it becomes part of it, in units and in bytes
    // alike.
    return c < 128 && kWordStops.fStop[c];
}

bool EndsWord(uint8 c)
{
    return c < 128 && kWordStops.fStop[c];
}

// The index must lie in 0 to 22, which both number readers check. 1e22 is the largest power of ten
// that a double holds exactly, and the quick conversion depends on exact operands.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool IsDigit(UniChar c)
{
    return c >= u'0' && c <= u'9';
}

// A line feed, or a carriage return not followed by a line feed, ends a line: a pair counts once.
template <typename Unit>
bool EndsLine(const Unit* units, int32 position, int32 length)
{
    // The position must lie inside the text. The look ahead at the next unit is guarded, so a
    // carriage return that ends the text counts as a line end.
    const Unit c = units[position];
    return c == u'\n' || (c == u'\r' && !(position + 1 < length && units[position + 1] == u'\n'));
}

// A name that passes can stand in the source unit for unit between its quotation marks, which is
// what lets _TakePredictedKey compare it without scanning.
bool IsPlainText(const UniChar* units, int32 length)
{
    return SkipPlainUnits(units, units + length) == units + length;
}

// In UTF-8 only an ASCII name has one byte per unit, so only such a name can be compared with the
// bytes one to one.
bool IsASCII(const UniChar* units, int32 length)
{
    for (int32 i = 0; i < length; ++i) {
        if (units[i] >= 0x80)
            return false;
    }
    return true;
}

bool WordIs(const UniChar* units, int32 length, const char* word)
{
    int32 i = 0;
    for (; i < length && word[i] != 0; ++i) {
        if (units[i] != static_cast<UniChar>(word[i]))
            return false;
    }
    // Both must end together: "nul" and "nullish" are refused as "null".
    return i == length && word[i] == 0;
}

// Whatever type is not JSON_object makes the pointer be taken for an array, so type and pointer
// must agree. The pointer is stored as it is, with no Retain.
VJSONSlot ContainerSlot(JSONType type, void* container, uint32 stamp)
{
    VJSONSlot slot;
    slot.fType = type;
    slot.fStamp = stamp;
    slot.fText = {nullptr, 0, 0};
    if (type == JSON_object)
        slot.fObject = static_cast<VJSONObject*>(container);
    else
        slot.fArray = static_cast<VJSONArray*>(container);
    return slot;
}

// For JSON_number the caller has to fill in fNumber itself right after this call.
VJSONSlot ScalarSlot(JSONType type, uint32 stamp)
{
    VJSONSlot slot;
    slot.fType = type;
    slot.fStamp = stamp;
    slot.fText = {nullptr, 0, 0};
    return slot;
}

}  // namespace

// fUnits and fLength are taken from fText, so fText has to be declared ahead of them in the class,
// and its buffer must stay put while the importer reads.
VJSONImporter::VJSONImporter(const VString& text, uint32 options)
    : fText(text), fUnits(fText.GetCPointer()), fLength(fText.GetLength()), fOptions(options)
{
    if ((options & JSON_WithPathsAndLines) != 0)
        fPathsLines = new VJSONObject;
    if ((options & JSON_SharedObjects) != 0)
        fLocker = new VStorageLocker;
}

// The bytes are not copied: they must outlive the parse. A non-null fBytes is also what tells the
// error methods to fall back instead of reporting.
VJSONImporter::VJSONImporter(const uint8* bytes, int32 length, uint32 options)
    : fUnits(nullptr), fBytes(bytes), fLength(length), fOptions(options)
{
    if ((options & JSON_WithPathsAndLines) != 0)
        fPathsLines = new VJSONObject;
    if ((options & JSON_SharedObjects) != 0)
        fLocker = new VStorageLocker;
}

VJSONImporter::~VJSONImporter()
{
    // The tables still hold references that were taken in batches and not handed out. They go back
    // here, while the names and texts already handed out keep theirs.
    for (SharedText& key : fKeys)
        _Forget(key);
    for (SharedText& text : fShortTexts)
        _Forget(text);
    if (fPathsLines != nullptr)
        fPathsLines->Release();
    if (fLocker != nullptr)
        fLocker->Release();
    // The part of the counts that this importer did not use up is taken off the shared counters.
    // Relaxed order keeps the subtraction atomic without ordering any other memory access.
    VJSONObject::sCount.fetch_sub(static_cast<int32>(fCountsLeft[0]), std::memory_order_relaxed);
    VJSONArray::sCount.fetch_sub(static_cast<int32>(fCountsLeft[1]), std::memory_order_relaxed);
}

VJSONValue VJSONImporter::GetPathsLines() const
{
    return fPathsLines == nullptr ? VJSONValue() : VJSONValue(fPathsLines);
}

// Tokens

template <typename Unit>
const Unit* VJSONImporter::_Source() const
{
    // The branches return different pointer types, so the choice has to be made at compile time.
    if constexpr (std::is_same_v<Unit, uint8>)
        return fBytes;
    else
        return fUnits;
}

// The code returned is a placeholder that makes the readers unwind. No error is pushed, since
// _ParseUTF8 drops this result when it sees the flag and the text is parsed anew.
VError VJSONImporter::_FallBack()
{
    fFallBack = true;
    return VE_JSON_PARSE_FAILED;
}

bool VJSONImporter::_AppendDecoded(const uint8* p, const uint8* end)
{
    // UTF-8 does not yield more units than it has bytes (four bytes make two units, fewer make
    // one), so one unit per byte is room enough, and the surplus is cut off afterwards. A decoded
    // count below the byte count means malformed input: what came before it stays in fScratch, and
    // the flag is set.
    const size_t size = fScratch.size();
    const auto count = static_cast<uint64>(end - p);
    fScratch.resize(size + count);
    uint64 units = 0;
    const uint64 decoded = DecodeUTF8Strict(p, count, fScratch.data() + size, &units);
    fScratch.resize(size + units);
    if (decoded != count) {
        fFallBack = true;
        return false;
    }
    return true;
}

template <typename Unit>
void VJSONImporter::_NoteLineEnd(int32 position)
{
    // Keeps fLine and fLineStart in step with fPosition. Every skipped blank or control has to
    // pass through here in order, or the recorded line numbers and offsets drift.
    if (EndsLine(_Source<Unit>(), position, fLength)) {
        ++fLine;
        fLineStart = position + 1;
    }
}

template <typename Unit>
void VJSONImporter::_SkipBlanks()
{
    const Unit* units = _Source<Unit>();
    while (fPosition < fLength) {
        const Unit c = units[fPosition];
        // Everything up to 32 counts as blank, so controls other than tab, line feed and carriage
        // return are skipped between tokens too.
        if (c > 32)
            break;
        _NoteLineEnd<Unit>(fPosition);
        ++fPosition;
    }
}

template <typename Unit>
VJSONImporter::Token VJSONImporter::_NextSeparator()
{
    // The quick answer for a comma leaves the fToken fields as they were, so a caller must not
    // read them after eComma. Any other separator goes through _NextToken and sets them.
    if (fPosition < fLength && _Source<Unit>()[fPosition] == u',') {
        ++fPosition;
        return eComma;
    }
    return _NextToken<Unit>();
}

template <typename Unit>
VJSONImporter::Token VJSONImporter::_NextToken()
{
    const Unit* units = _Source<Unit>();
    // Compact text has no blanks between tokens.
    if (fPosition >= fLength || units[fPosition] <= 32)
        _SkipBlanks<Unit>();
    // The line and its start are noted before the scan, because a string with line breaks in it
    // moves fLine on. Errors and recorded paths want the place where the token begins.
    fTokenStart = fPosition;
    fTokenLine = fLine;
    fTokenLineStart = fLineStart;
    fTokenQuoted = false;
    fTokenIsNumber = false;
    // Bytes have no UTF-16 text to point at, so the token is empty until a scan fills it. For
    // units it points into the source.
    if constexpr (std::is_same_v<Unit, uint8>)
        fTokenUnits = u"";
    else
        fTokenUnits = fUnits + fPosition;
    fTokenLength = 0;
    if (fPosition >= fLength)
        return eEnd;
    switch (units[fPosition]) {
        case u'{':
            ++fPosition;
            return eOpenBrace;
        case u'}':
            ++fPosition;
            return eCloseBrace;
        case u'[':
            ++fPosition;
            return eOpenBracket;
        case u']':
            ++fPosition;
            return eCloseBracket;
        case u',':
            ++fPosition;
            return eComma;
        case u':':
            ++fPosition;
            return eColon;
        case u'"':
            fTokenQuoted = true;
            // Outside strict mode a string cut off by the end of the text is accepted with what
            // was read. In strict mode the flag tells the callers to report it, and it stays set
            // until the next parse begins.
            if (!_ScanString<Unit>() && (fOptions & JSON_Strict) != 0)
                fTokenUnterminated = true;
            // Bytes that do not decode end the UTF-8 reading; the end token makes every caller
            // stop with an error.
            return fFallBack ? eEnd : eString;
        default:
            // The word has at least one unit, since each unit that would end it either has its own
            // case above or was skipped as a blank. So each token other than the end moves
            // fPosition on, and loops over tokens finish.
            _ScanWord<Unit>();
            return fFallBack ? eEnd : eString;
    }
}

template <typename Unit>
void VJSONImporter::_ScanWord()
{
    const Unit* units = _Source<Unit>();
    int32 start = fPosition;
    // A plain number moves fPosition past itself and leaves its value in fTokenNumber. When the
    // form is not plain, fPosition has not moved, and the word is read up to the next stop.
    fTokenIsNumber = _ScanPlainNumber<Unit>();
    if (!fTokenIsNumber) {
        while (fPosition < fLength && !EndsWord(units[fPosition]))
            ++fPosition;
    }
    // Numbers are decoded as well, because a number may turn out to be a property name or part of
    // an error and then its text is needed.
    if constexpr (std::is_same_v<Unit, uint8>) {
        fScratch.clear();
        _AppendDecoded(units + start, units + fPosition);
        fTokenUnits = fScratch.data();
        fTokenLength = static_cast<int32>(fScratch.size());
    } else {
        fTokenUnits = units + start;
        fTokenLength = fPosition - start;
    }
}

template <typename Unit>
bool VJSONImporter::_ScanString()
{
    if constexpr (std::is_same_v<Unit, uint8>)
        return _ScanStringUTF8();
    // The token points straight into the source as long as the string needs no change. The first
    // escape or U+0000 starts a copy in fScratch.
    const UniChar* units = fUnits;
    const int32 length = fLength;
    int32 position = fPosition + 1;
    const int32 start = position;
    int32 runStart = position;
    bool copied = false;

    // The first flush copies all from the opening quotation mark on, later ones just the run since
    // the last change. In ab\ncd the backslash flushes "ab", the line feed is pushed, and the
    // closing quotation mark appends "cd".
    auto flushRun = [&](int32 end) {
        if (!copied) {
            fScratch.assign(units + start, static_cast<size_t>(end - start));
            copied = true;
        } else {
            fScratch.append(units + runStart, static_cast<size_t>(end - runStart));
        }
    };
    auto finish = [&](int32 end, int32 next) {
        // After a copy the tail still has to be added before fScratch becomes the token. That text
        // holds until the next scan that uses fScratch.
        if (copied) {
            flushRun(end);
            fTokenUnits = fScratch.data();
            fTokenLength = static_cast<int32>(fScratch.size());
        } else {
            fTokenUnits = units + start;
            fTokenLength = end - start;
        }
        fPosition = next;
    };

    for (;;) {
        position = static_cast<int32>(SkipPlainUnits(units + position, units + length) - units);
        // No closing quotation mark: what was read becomes the token, and false tells the caller
        // that the string was cut off.
        if (position >= length) {
            finish(length, length);
            return false;
        }
        UniChar c = units[position];
        if (c == u'"') {
            finish(position, position + 1);
            return true;
        }
        if (c != u'\\') {
            // Raw control characters stay, and line breaks still count as lines; only U+0000
            // is dropped.
            _NoteLineEnd(position);
            // Dropping the unit means ending the run before it and starting the next one after it.
            // Other controls remain part of the current run.
            if (c == 0) {
                flushRun(position);
                runStart = position + 1;
            }
            ++position;
            continue;
        }

        // The text ahead of the backslash must be in fScratch before the unit that the escape
        // stands for is pushed.
        flushRun(position);
        if (position + 1 >= length) {
            // A backslash that ends the text escapes nothing.
            runStart = length;
            finish(length, length);
            return false;
        }
        UniChar escaped = units[position + 1];
        // A backslash before a line break keeps the break, which still counts as a line.
        _NoteLineEnd(position + 1);
        position += 2;
        if (escaped == u'u') {
            // Moves position past the digits by reference, so the new run starts behind the
            // escape.
            fScratch.push_back(ReadHexEscape(units, position, length));
            runStart = position;
            continue;
        }
        fScratch.push_back(EscapedUnit(escaped));
        runStart = position;
    }
}

UniChar* VJSONImporter::_WideRoom(size_t count, size_t kept)
{
    if (count > fWideCapacity) {
        // At least doubles, so a long string is not copied again at each growth. Just the first
        // "kept" units are carried over, and pointers into the old buffer become invalid, those of
        // an earlier token included.
        const size_t capacity = std::max(count, fWideCapacity * 2);
        std::unique_ptr<UniChar[]> wide(new UniChar[capacity]);
        if (kept > 0)
            std::memcpy(wide.get(), fWide.get(), kept * sizeof(UniChar));
        fWide = std::move(wide);
        fWideCapacity = capacity;
    }
    return fWide.get();
}

bool VJSONImporter::_ScanStringUTF8()
{
    // Room for the units made, grown as they come: no step makes more than two units, and the
    // bulk copy of ASCII is bounded by the room left.
    constexpr size_t kSlack = 32;
    const uint8* const bytes = fBytes;
    const int32 length = fLength;
    const uint8* const textEnd = bytes + length;
    const uint8* p = bytes + fPosition + 1;
    // The buffer is reused for each string, with nothing kept, so a token's text lasts until the
    // next string is widened.
    UniChar* room = _WideRoom(256, 0);
    UniChar* roomEnd = room + fWideCapacity;
    UniChar* to = room;
    auto finish = [&](const uint8* next, bool closed) {
        fTokenUnits = room;
        fTokenLength = static_cast<int32>(to - room);
        fPosition = static_cast<int32>(next - bytes);
        return closed;
    };
    // The token is emptied so that nobody reads half a string. fPosition stays at the opening
    // quotation mark, and _NextToken turns the flag into the end token.
    auto fallBack = [&] {
        _FallBack();
        fTokenUnits = u"";
        fTokenLength = 0;
        return false;
    };
    // Mixed text has short runs of each kind: ASCII goes one byte at a time until a run has gone
    // on for a while, and then in bulk.
    int32 asciiRun = 0;
    for (;;) {
        // Checked before each step, so no branch below needs a test of its own. Growing moves the
        // buffer, which is why room, roomEnd and to are all set again.
        if (static_cast<size_t>(roomEnd - to) < kSlack) {
            const size_t used = static_cast<size_t>(to - room);
            room = _WideRoom(fWideCapacity * 2, used);
            roomEnd = room + fWideCapacity;
            to = room + used;
        }
        if (p == textEnd)
            return finish(p, false);
        const uint32 c = *p;
        if (c < 0x80) {
            if (!kStringStops.fStop[c]) {
                *to++ = static_cast<UniChar>(c);
                ++p;
                if (++asciiRun == 8) {
                    // WidenASCII may write 16 units past its run, so the run is held to the room
                    // left less 16. With 40 units left the bound is 24, and 24 + 16 just fits. At
                    // least 31 are left at this point, so the bound is positive.
                    const size_t bound = static_cast<size_t>(roomEnd - to) - kSlack / 2;
                    p = WidenASCII(p, static_cast<size_t>(textEnd - p) > bound ? p + bound : textEnd, to);
                    asciiRun = 0;
                }
                continue;
            }
            asciiRun = 0;
            if (c == '"')
                return finish(p + 1, true);
            const int32 position = static_cast<int32>(p - bytes);
            if (c != '\\') {
                // Raw control characters stay, and line breaks still count as lines; only
                // U+0000 is dropped.
                _NoteLineEnd<uint8>(position);
                if (c != 0)
                    *to++ = static_cast<UniChar>(c);
                ++p;
                continue;
            }
            if (position + 1 >= length) {
                // A backslash that ends the text escapes nothing.
                return finish(textEnd, false);
            }
            const uint8 escaped = p[1];
            // Only the backslash is skipped. The next turn of the loop decodes the character
            // itself like any other.
            if (escaped >= 0x80) {
                // The character escaped stands for itself, whatever its length in bytes.
                ++p;
                continue;
            }
            _NoteLineEnd<uint8>(position + 1);
            int32 next = position + 2;
            if (escaped == 'u') {
                // Looks over the four places before anything is written. The loop stops at the end
                // of the text, as ReadHexEscape does.
                for (int32 k = next; k < next + 4 && k < length; ++k) {
                    // A character outside ASCII there is one unit or two: the decoded text
                    // decides.
                    if (bytes[k] >= 0x80)
                        return fallBack();
                }
                *to++ = ReadHexEscape(bytes, next, length);
            } else {
                *to++ = EscapedUnit(escaped);
            }
            p = bytes + next;
            continue;
        }
        asciiRun = 0;
        uint32 codePoint = 0;
        // A length of 0 means that the bytes are no valid sequence; otherwise it is the number of
        // bytes to step over.
        const int32 sequence = DecodeUTF8Sequence(p, textEnd - p, codePoint);
        if (sequence == 0)
            return fallBack();
        AppendCodePoint(to, codePoint);
        p += sequence;
    }
}

void VJSONImporter::_TokenText(VString& out) const
{
    out.FromUniString(fTokenUnits, fTokenLength);
}

// Errors

VError VJSONImporter::_LocationError(VError specific, const char* key1, const VString* value1, const char* key2,
                                     const VString* value2)
{
    // Lines and columns count UTF-16 units: the decoded text reports.
    if (fBytes != nullptr)
        return _FallBack();
    // Silence covers these two errors alone. An extra comma, an unterminated string and nesting
    // that is too deep are pushed even in silent mode.
    if ((fOptions & JSON_Silent) != 0 && (specific == VE_JSON_INVALID_TOKEN || specific == VE_JSON_UNEXPECTED_END))
        return VE_JSON_PARSE_FAILED;

    // Two errors are pushed: first the specific one with its parameters, then one with the source,
    // line and position. The caller gets VE_JSON_PARSE_FAILED whichever the specific one was.
    VErrorBase* error = new VErrorBase(specific);
    if (key1 != nullptr)
        error->SetParameter(key1, *value1);
    if (key2 != nullptr)
        error->SetParameter(key2, *value2);
    _PushRetainedError(error);

    // The start of the token, past blanks; lines are counted by line feeds or by carriage
    // returns, whichever there are more of, and the column from the last of those.
    int32 location = fTokenStart;
    while (location < fLength && fUnits[location] <= 32)
        ++location;
    int32 lineFeeds = 0;
    int32 returns = 0;
    int32 lastLineFeed = -1;
    int32 lastReturn = -1;
    for (int32 i = 0; i < location; ++i) {
        if (fUnits[i] == u'\n') {
            ++lineFeeds;
            lastLineFeed = i;
        } else if (fUnits[i] == u'\r') {
            ++returns;
            lastReturn = i;
        }
    }
    int32 lastBreak = returns >= lineFeeds ? lastReturn : lastLineFeed;
    VErrorBase* where = new VErrorBase(VE_JSON_PARSE_FAILED);
    VString source = fSourceName;
    if (!source.IsEmpty())
        source.AppendCString(", ");
    where->SetParameter("source", source);
    where->GetParameters().SetLong("line", 1 + std::max(lineFeeds, returns));
    where->GetParameters().SetLong("position", location - lastBreak);
    _PushRetainedError(where);
    return VE_JSON_PARSE_FAILED;
}

VError VJSONImporter::_InvalidToken(const VString& found, const char* expected)
{
    VString expectedText(expected);
    // The end of the text is reported as such only when nothing was found there. A token that
    // starts inside the text is an invalid token, even if its text is empty, such as "".
    bool atEnd = fTokenStart >= fLength && found.IsEmpty();
    return _LocationError(atEnd ? VE_JSON_UNEXPECTED_END : VE_JSON_INVALID_TOKEN, "found", &found, "expected",
                          &expectedText);
}

VError VJSONImporter::_InvalidTokenHere(const char* expected)
{
    // Must come before the text is looked at, because fUnits is null while bytes are read.
    if (fBytes != nullptr)
        return _FallBack();
    VString found;
    if (fTokenStart < fLength) {
        // Strings and words are quoted in full. Punctuation leaves the token's length at 0, so its
        // single unit is taken from the source.
        if (fTokenQuoted || fTokenLength > 0)
            _TokenText(found);
        else
            found.FromUniChar(fUnits[fTokenStart]);
    }
    return _InvalidToken(found, expected);
}

VError VJSONImporter::_Unterminated()
{
    VString token(u"\"");
    return _LocationError(VE_JSON_UNTERMINATED_STRING, "token", &token, nullptr, nullptr);
}

VError VJSONImporter::_ExtraComma(UniChar token)
{
    VString text(token);
    return _LocationError(VE_JSON_EXTRA_COMMA, "token", &text, nullptr, nullptr);
}

VError VJSONImporter::_CheckDepth(int32 depth)
{
    // Each nested container is one more round of recursion, so both a fixed limit and the stack
    // that is really left are checked. The outermost value has depth 0.
    if (depth < kMaxNestingDepth && VTaskMgr::GetCurrentFreeStackSize() >= kMinimumFreeStack)
        return VE_OK;
    return _LocationError(VE_JSON_STACK_OVERFLOW, nullptr, nullptr, nullptr, nullptr);
}

// Values

bool VJSONImporter::_IsNumberWord() const
{
    const UniChar* u = fTokenUnits;
    const int32 n = fTokenLength;
    int32 i = 0;
    if (i < n && u[i] == u'-')
        ++i;
    // After a leading zero no more integer digits are taken, so "01" stops at its second digit and
    // fails the final test i == n.
    if (i < n && u[i] == u'0') {
        ++i;
    } else if (i < n && IsDigit(u[i])) {
        while (i < n && IsDigit(u[i]))
            ++i;
    } else if (i == 0) {
        // Fails a word that has neither sign nor digit in front. After a minus sign the integer
        // digits may be missing, so "-" and "-.5" pass and are left to _WordToNumber.
        return false;
    }
    if (i < n && u[i] == u'.') {
        ++i;
        if (!(i < n && IsDigit(u[i])))
            return false;
        while (i < n && IsDigit(u[i]))
            ++i;
    }
    if (i < n && (u[i] == u'e' || u[i] == u'E')) {
        ++i;
        if (i < n && (u[i] == u'+' || u[i] == u'-' || u[i] == kMinusSign))
            ++i;
        if (!(i < n && IsDigit(u[i])))
            return false;
        while (i < n && IsDigit(u[i]))
            ++i;
    }
    return i == n;
}

double VJSONImporter::_WordToNumber() const
{
    const UniChar* u = fTokenUnits;
    const int32 n = fTokenLength;

    // Most numbers have at most 15 significant digits and a small power of ten: both are exact
    // doubles, so one multiplication or division rounds correctly.
    int32 i = 0;
    // The sign is kept apart and applied to the finished double, so "-0" gives negative zero.
    const bool negative = n > 0 && u[0] == u'-';
    if (negative)
        ++i;
    uint64 mantissa = 0;
    int32 digits = 0;
    int32 exponent = 0;
    bool fast = true;
    for (; i < n && IsDigit(u[i]); ++i) {
        // Leading zeros are not significant and are not counted. "0.001" has mantissa 1, one digit
        // and exponent -3; "12.50" has 1250, four digits and exponent -2, and 1250 / 100 = 12.5.
        if (mantissa != 0 || u[i] != u'0') {
            mantissa = mantissa * 10 + static_cast<uint64>(u[i] - u'0');
            ++digits;
        }
    }
    if (i < n && u[i] == u'.') {
        for (++i; i < n && IsDigit(u[i]); ++i) {
            if (mantissa != 0 || u[i] != u'0') {
                mantissa = mantissa * 10 + static_cast<uint64>(u[i] - u'0');
                ++digits;
            }
            --exponent;
        }
    }
    if (i < n && (u[i] == u'e' || u[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (u[i] == u'+' || u[i] == u'-' || u[i] == kMinusSign)) {
            negativeExponent = u[i] != u'+';
            ++i;
        }
        int32 value = 0;
        for (; i < n && IsDigit(u[i]); ++i) {
            // Stops the exponent from growing past 999999, so a long row of digits cannot overflow
            // the integer, and the result is still far outside the quick range.
            if (value < 100000)
                value = value * 10 + (u[i] - u'0');
        }
        exponent += negativeExponent ? -value : value;
    }
    // The quick way needs a word that was read to its end and has a digit right after the sign. A
    // mantissa that wrapped around has more than 15 digits and is ruled out here as well.
    fast = digits <= 15 && i == n && n > (negative ? 1 : 0) && IsDigit(u[negative ? 1 : 0]);
    if (fast && exponent >= -22 && exponent <= 22) {
        double value = static_cast<double>(mantissa);
        // A negative exponent divides by the exact positive power, since a value such as 0.01 has
        // no exact double to multiply by.
        value = exponent >= 0 ? value * kPowersOfTen[exponent] : value / kPowersOfTen[-exponent];
        return negative ? -value : value;
    }

    // The word matched the number grammar, so it is ASCII but for the minus sign U+2212 of an
    // exponent, which reads as "-".
    char stackBuffer[64];
    std::string heapBuffer;
    char* ascii = stackBuffer;
    // The buffer must hold the terminating zero too, so it serves for up to 63 characters.
    if (n >= static_cast<int32>(sizeof(stackBuffer))) {
        heapBuffer.resize(static_cast<size_t>(n) + 1);
        ascii = heapBuffer.data();
    }
    for (int32 k = 0; k < n; ++k)
        ascii[k] = u[k] == kMinusSign ? '-' : static_cast<char>(u[k]);
    ascii[n] = 0;
    double value = 0;
    auto result = std::from_chars(ascii, ascii + n, value);
    if (result.ec == std::errc() && result.ptr == ascii + n)
        return value;
    // Out of range, or a form such as "-.5" or "-": the string's own reading decides.
    return VString(ascii).GetReal();
}

template <typename Unit>
bool VJSONImporter::_ScanPlainNumber()
{
    // Reads the common form of a number directly from the source. On false fPosition has not
    // moved, though fTokenNumber may not be relied on, and the caller goes on the general way.
    const Unit* const units = _Source<Unit>();
    const Unit* p = units + fPosition;
    const Unit* const end = units + fLength;
    const bool negative = p < end && *p == u'-';
    if (negative)
        ++p;
    // A lone "-" and "-.5" are left to the general reading.
    if (p == end || !IsDigit(*p))
        return false;
    uint64 mantissa = 0;
    int64 digits = 0;
    int64 exponent = 0;
    // Nothing may follow a leading zero but a point, an exponent or the end of the word: "012"
    // fails at the EndsWord test below.
    if (*p == u'0') {
        ++p;
    } else {
        const Unit* first = p;
        // The mantissa may wrap around in a long number. Its digits then exceed 15, and the value
        // is taken from the characters instead.
        for (; p < end && IsDigit(*p); ++p)
            mantissa = mantissa * 10 + static_cast<uint64>(*p - u'0');
        digits = p - first;
    }
    if (p < end && *p == u'.') {
        ++p;
        if (p == end || !IsDigit(*p))
            return false;
        const Unit* first = p;
        // Zeros before the first significant digit only move the point.
        if (mantissa == 0) {
            while (p < end && *p == u'0')
                ++p;
        }
        const Unit* significant = p;
        for (; p < end && IsDigit(*p); ++p)
            mantissa = mantissa * 10 + static_cast<uint64>(*p - u'0');
        // The digits counted begin at the first significant one, while the exponent counts all
        // places behind the point. "0.00123" gives mantissa 123, three digits and exponent -5, so
        // 123 / 1e5.
        digits += p - significant;
        exponent -= p - first;
    }
    if (p < end && (*p == u'e' || *p == u'E')) {
        ++p;
        bool negativeExponent = false;
        if (p < end && (*p == u'+' || *p == u'-')) {
            negativeExponent = *p == u'-';
            ++p;
        }
        if (p == end || !IsDigit(*p))
            return false;
        int64 value = 0;
        for (; p < end && IsDigit(*p); ++p) {
            // The same cap as in _WordToNumber: the value ends at 999999 at most.
            if (value < 100000)
                value = value * 10 + (*p - u'0');
        }
        exponent += negativeExponent ? -value : value;
    }
    // A word that merely begins like a number, such as 12abc, is no number.
    if (p < end && !EndsWord(*p))
        return false;
    if (digits > 15 || exponent < -22 || exponent > 22) {
        // Still the plain form, which from_chars reads correctly rounded from its ASCII copy;
        // a number out of range takes the general reading.
        const Unit* start = units + fPosition;
        char ascii[64];
        // Numbers of 64 characters or more go to _WordToNumber, which can use a buffer on the
        // heap.
        if (p - start >= static_cast<std::ptrdiff_t>(sizeof(ascii)))
            return false;
        const size_t count = static_cast<size_t>(p - start);
        for (size_t k = 0; k < count; ++k)
            ascii[k] = static_cast<char>(start[k]);
        double value = 0;
        auto result = std::from_chars(ascii, ascii + count, value);
        if (result.ec != std::errc() || result.ptr != ascii + count)
            return false;
        fTokenNumber = value;
    } else {
        double value = static_cast<double>(mantissa);
        value = exponent >= 0 ? value * kPowersOfTen[exponent] : value / kPowersOfTen[-exponent];
        fTokenNumber = negative ? -value : value;
    }
    // The one place where the number is consumed, after the last test that can refuse it.
    fPosition = static_cast<int32>(p - units);
    return true;
}

bool VJSONImporter::_TokenToDate(VJSONSlot& outSlot) const
{
    // Only texts that start like a date are worth a closer look.
    if (fTokenLength < 10 || (fTokenUnits[0] != u'!' && !IsDigit(fTokenUnits[0])))
        return false;
    VString text(const_cast<UniChar*>(fTokenUnits), fTokenLength, -1);
    VTime time;
    bool converted = false;
    // With JSON_NonAmbiguousDates the text's own test decides. Otherwise the text must stand
    // between two pairs of exclamation marks, and a length above 4 makes sure that something is
    // between them.
    if ((fOptions & JSON_MarkedDates) != 0) {
        bool marked = (fOptions & JSON_NonAmbiguousDates) != 0
                          ? text.IsNonAmbigousDate()
                          : text.GetLength() > 4 && text.BeginsWithRawString(VString("!!")) &&
                                text.EndsWithRawString(VString("!!"));
        // The mark alone does not make a date: the text must also convert to a time that is not
        // null, or it remains a string.
        converted = marked && time.FromXMLString(text) && !time.IsNull();
    }
    if (!converted && (fOptions & JSON_ISODates) != 0 && text.IsISODate())
        converted = time.FromXMLString(text) && !time.IsNull();
    if (!converted)
        return false;
    // The slot is taken out of date before it goes out of scope, so what it holds passes to
    // outSlot.
    VJSONValue date(time);
    outSlot = date.ForgetSlot();
    return true;
}

VError VJSONImporter::_StringToValue(VJSONSlot& outSlot, const char* expected)
{
    // Quoted text is dealt with first, so that "null" or "12" in quotation marks remains a string.
    if (fTokenQuoted) {
        if ((fOptions & (JSON_MarkedDates | JSON_ISODates)) != 0 && _TokenToDate(outSlot))
            return VE_OK;
        // _MakeShortText also answers false for text that is empty or too long to share, so its
        // false is no error yet. The text then gets a slot of its own, and only if that fails is
        // there an error.
        if (!_MakeShortText(outSlot) && !VJSONValue::MakeTextSlot(outSlot, fTokenUnits, fTokenLength, _NewStamp())) {
            _ThrowError(VE_STRING_ALLOC_FAILED);
            return VE_STRING_ALLOC_FAILED;
        }
        return VE_OK;
    }
    if (fTokenIsNumber) {
        outSlot = ScalarSlot(JSON_number, _NewStamp());
        outSlot.fNumber = fTokenNumber;
        return VE_OK;
    }
    const UniChar* u = fTokenUnits;
    const int32 n = fTokenLength;
    if (WordIs(u, n, "null")) {
        outSlot = ScalarSlot(JSON_null, _NewStamp());
        return VE_OK;
    }
    if (WordIs(u, n, "true")) {
        outSlot = ScalarSlot(JSON_true, _NewStamp());
        return VE_OK;
    }
    if (WordIs(u, n, "false")) {
        outSlot = ScalarSlot(JSON_false, _NewStamp());
        return VE_OK;
    }
    // Reached by numbers that _ScanPlainNumber gave back, such as very long ones or those out of
    // range. A word that begins like a number must be one, in strict mode or not.
    if (n > 0 && (u[0] == u'-' || IsDigit(u[0]))) {
        if (!_IsNumberWord())
            return _InvalidTokenHere(kExpectedNumber);
        outSlot = ScalarSlot(JSON_number, _NewStamp());
        outSlot.fNumber = _WordToNumber();
        return VE_OK;
    }
    // Outside strict mode a bare word that is nothing else becomes a string.
    if ((fOptions & JSON_Strict) != 0)
        return _InvalidTokenHere(expected);
    if (!_MakeShortText(outSlot) && !VJSONValue::MakeTextSlot(outSlot, u, n, _NewStamp())) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return VE_STRING_ALLOC_FAILED;
    }
    return VE_OK;
}

void VJSONImporter::_HandOut(SharedText& entry, VJSONSlot::Text& out)
{
    // One reference stays with the entry, which keeps the buffer alive. A new entry goes from 1 to
    // 257 and hands one out, leaving 256; after 256 uses it is back at 1 and takes the next batch.
    // So the shared count is touched once in 256 uses.
    if (entry.fHeld == 1) {
        VString::RetainSharedBuffer(entry.fText.fUnits, entry.fText.fCapacity, kReferenceBatch);
        entry.fHeld += kReferenceBatch;
    }
    --entry.fHeld;
    out = entry.fText;
}

void VJSONImporter::_Forget(SharedText& entry)
{
    // Gives back all references the entry still holds in one call. Those handed out are not
    // counted in fHeld and belong to their slots.
    VString::ReleaseBuffer(entry.fText.fUnits, entry.fText.fCapacity, entry.fHeld);
    entry = SharedText{{nullptr, 0, 0}, 0, 0, false, false};
}

bool VJSONImporter::_MakeKey(VJSONSlot::Text& outName, uint32& outHash, int32& outEntry)
{
    outHash = VJSONObject::HashName(fTokenUnits, fTokenLength);
    outEntry = -1;
    // An empty name has no buffer and no entry, so it cannot be predicted either.
    if (fTokenLength == 0) {
        outName = {nullptr, 0, 0};
        return true;
    }
    // Objects of one document repeat their names: each name is made once and shared.
    if (fKeys.empty())
        fKeys.resize(kKeyTableSize, SharedText{{nullptr, 0, 0}, 0, 0, false, false});
    // Open addressing with at most eight places tried. Names are not removed during a parse, so a
    // free place proves that the name is not further along.
    size_t mask = kKeyTableSize - 1;
    size_t probe = outHash & mask;
    for (size_t tries = 0; tries < 8; ++tries, probe = (probe + 1) & mask) {
        SharedText& key = fKeys[probe];
        if (key.fText.fUnits == nullptr) {
            VJSONSlot slot;
            if (!VJSONValue::MakeTextSlot(slot, fTokenUnits, fTokenLength))
                return false;
            // The table starts with one reference of its own. Whether the name is plain and ASCII
            // is worked out once here and used at each later prediction.
            key = SharedText{slot.fText, outHash, 1, IsPlainText(fTokenUnits, fTokenLength),
                             IsASCII(fTokenUnits, fTokenLength)};
            break;
        }
        // The hash and the length are compared first, so the memory is compared only for a
        // probable match.
        if (key.fHash == outHash && key.fText.fLength == fTokenLength &&
            std::memcmp(key.fText.fUnits, fTokenUnits, static_cast<size_t>(fTokenLength) * sizeof(UniChar)) == 0)
            break;
        if (tries == 7) {
            // A crowded table: this name gets a buffer of its own.
            VJSONSlot slot;
            if (!VJSONValue::MakeTextSlot(slot, fTokenUnits, fTokenLength))
                return false;
            outName = slot.fText;
            return true;
        }
    }
    _HandOut(fKeys[probe], outName);
    // The index is handed back so that _ParseObject can note it for the next object. It stays
    // valid because fKeys is sized once.
    outEntry = static_cast<int32>(probe);
    return true;
}

template <typename Unit>
bool VJSONImporter::_TakePredictedKey(int32 depth, size_t index, VJSONSlot::Text& outName, uint32& outHash)
{
    constexpr bool kBytes = std::is_same_v<Unit, uint8>;
    // The guess is the name last seen at the same depth and the same place in an object. In
    // [{"id":1},{"id":2}] the second "id" is found with one comparison, without a scan, a hash or
    // a table search. On false nothing is consumed, and the name is read the usual way.
    const std::vector<int32>& predicted = fPredictedKeys[static_cast<size_t>(depth)];
    if (index >= predicted.size() || predicted[index] < 0)
        return false;
    SharedText& entry = fKeys[static_cast<size_t>(predicted[index])];
    const int32 length = entry.fText.fLength;
    const int32 position = fPosition;
    // The two added units are the quotation marks. This test also keeps the reads below inside the
    // text.
    if (!entry.fPlain || (kBytes && !entry.fAscii) || length + 2 > fLength - position)
        return false;
    const Unit* source = _Source<Unit>() + position;
    // The closing quotation mark must stand exactly behind the name, or "id" would match the start
    // of "idle".
    if (source[0] != u'"' || source[length + 1] != u'"')
        return false;
    // Names are short: four units at a time, the last four overlapping, beat a call.
    const UniChar* units = entry.fText.fUnits;
    if (kBytes) {
        for (int32 i = 0; i < length; ++i) {
            if (source[i + 1] != units[i])
                return false;
        }
    } else if (length >= 4) {
        // Eight bytes are four units. For a name of six units, last is 2: the loop compares units
        // 0 to 3, and the final comparison units 2 to 5, two of them twice.
        const int32 last = length - 4;
        for (int32 i = 0; i < last; i += 4) {
            if (std::memcmp(source + 1 + i, units + i, 8) != 0)
                return false;
        }
        if (std::memcmp(source + 1 + last, units + last, 8) != 0)
            return false;
    } else {
        for (int32 i = 0; i < length; ++i) {
            if (source[i + 1] != units[i])
                return false;
        }
    }
    // The same token the scan would give.
    fTokenStart = position;
    fTokenLine = fLine;
    fTokenLineStart = fLineStart;
    fTokenQuoted = true;
    fTokenIsNumber = false;
    // The name's own text is the token's.
    fTokenUnits = units;
    fTokenLength = length;
    fPosition = position + length + 2;
    outHash = entry.fHash;
    _HandOut(entry, outName);
    return true;
}

bool VJSONImporter::_MakeShortText(VJSONSlot& outSlot, uint32 hash)
{
    if (fTokenLength <= 0 || fTokenLength > kShortTextLength)
        return false;
    if (fShortTexts.empty())
        fShortTexts.resize(kShortTextTableSize, SharedText{{nullptr, 0, 0}, 0, 0, false, false});
    // A hash of 0 means that the caller has none. One that is passed must equal what
    // VJSONObject::HashName gives, or equal texts would miss each other.
    if (hash == 0)
        hash = VJSONObject::HashName(fTokenUnits, fTokenLength);
    // One place per hash and no probing: a different text with the same low bits takes the place
    // over.
    SharedText& entry = fShortTexts[hash & (kShortTextTableSize - 1)];
    if (entry.fText.fUnits == nullptr || entry.fHash != hash || entry.fText.fLength != fTokenLength ||
        std::memcmp(entry.fText.fUnits, fTokenUnits, static_cast<size_t>(fTokenLength) * sizeof(UniChar)) != 0) {
        VJSONSlot made;
        // The new text is made before the old one is let go, so a failure leaves the entry as it
        // was.
        if (!VJSONValue::MakeTextSlot(made, fTokenUnits, fTokenLength))
            return false;
        _Forget(entry);
        entry = SharedText{made.fText, hash, 1, false, false};
    }
    outSlot.fType = JSON_string;
    outSlot.fStamp = _NewStamp();
    _HandOut(entry, outSlot.fText);
    return true;
}

template <typename Unit>
bool VJSONImporter::_TakePlainString(VJSONSlot& outSlot, VError& outError)
{
    // The short way for a string that holds no escape and no control character, and in bytes
    // nothing outside ASCII. False means that nothing was consumed, and the full scan has to read
    // the string.
    const Unit* const units = _Source<Unit>();
    const Unit* const start = units + fPosition + 1;
    const Unit* const end = units + fLength;
    const Unit* p = start;
    // The hash of a short text, as VJSONObject::HashName makes it: h = n, then h = h * 257 + unit
    // for each unit, which is n * 257^n plus the sum taken here.
    const Unit* const hashEnd = end - start > kShortTextLength ? start + kShortTextLength : end;
    uint32 sum = 0;
    for (; p < hashEnd; ++p) {
        const Unit c = *p;
        if (IsStringStop(c))
            break;
        sum = sum * 257 + c;
    }
    // The first 16 units were all plain, or the text ended. The string may still close right here,
    // and then this call returns p unchanged.
    if (p == hashEnd)
        p = SkipPlainUnits(p, end);
    if (p == end || *p != u'"')
        return false;
    const int32 length = static_cast<int32>(p - start);
    fTokenStart = fPosition;
    fTokenLine = fLine;
    fTokenLineStart = fLineStart;
    fTokenQuoted = true;
    fTokenIsNumber = false;
    if constexpr (std::is_same_v<Unit, uint8>) {
        // The extra 16 units are the room that WidenASCII may write over. It also moves "to", so
        // the start of the token is saved first.
        UniChar* to = _WideRoom(static_cast<size_t>(length) + 16, 0);
        fTokenUnits = to;
        WidenASCII(start, p, to);
    } else {
        fTokenUnits = start;
    }
    fTokenLength = length;
    fPosition = static_cast<int32>(p - units) + 1;
    outError = VE_OK;
    uint32 hash = 0;
    if (length > 0 && length <= kShortTextLength) {
        // For "ab" the sum is 97 * 257 + 98 = 25027 and the length's share is 2 * 66049 = 132098,
        // together 157125. Unit by unit it is the same: (2 * 257 + 97) * 257 + 98.
        hash = static_cast<uint32>(length) * kPowersOf257.fPower[length] + sum;
        hash += hash << (length % 32);
    }
    if (!_MakeShortText(outSlot, hash) && !VJSONValue::MakeTextSlot(outSlot, fTokenUnits, length, _NewStamp())) {
        // The string is consumed by now, so the method answers true even here and passes the
        // failure through outError. The slot is left undefined rather than half filled.
        outSlot = ScalarSlot(JSON_undefined, _NewStamp());
        _ThrowError(VE_STRING_ALLOC_FAILED);
        outError = VE_STRING_ALLOC_FAILED;
    }
    return true;
}

void VJSONImporter::_RecordPath(int32 line, int32 offset)
{
    // The whole path is the property name. In {"a":{"b":1}} the entry "a" gets offset 1 and "a.b"
    // offset 6. Lines count from 1, offsets from 0 at the start of the line.
    VJSONValue entry(JSON_object);
    entry.GetObject()->SetProperty(VString("line"), VJSONValue(static_cast<double>(line)));
    entry.GetObject()->SetProperty(VString("offset"), VJSONValue(static_cast<double>(offset)));
    fPathsLines->SetProperty(fPath, entry);
}

template <typename Unit>
VError VJSONImporter::_ParseValue(Token token, VJSONSlot& outSlot, int32 depth, const char* expected)
{
    // The slot is valid from the start, so an error on the way leaves an undefined value and not
    // an unset one.
    outSlot = ScalarSlot(JSON_undefined, _NewStamp());
    if (fTokenUnterminated)
        return _Unterminated();
    switch (token) {
        case eOpenBrace:
            return _ParseObject<Unit>(outSlot, depth);
        case eOpenBracket:
            return _ParseArray<Unit>(outSlot, depth);
        case eString:
            return _StringToValue(outSlot, expected);
        default:
            return _InvalidTokenHere(expected);
    }
}

template <typename Unit>
VError VJSONImporter::_ParseNextValue(VJSONSlot& outSlot, int32 depth, const char* expected)
{
    // Tries the usual kinds of value directly on the source before a token is made. A number or a
    // literal taken here leaves the token's start and text as they were, so they do not describe
    // the value afterwards.
    if (fPosition < fLength && _Source<Unit>()[fPosition] <= 32)
        _SkipBlanks<Unit>();
    if (fPosition < fLength) {
        const Unit* units = _Source<Unit>() + fPosition;
        const int32 left = fLength - fPosition;
        const Unit c = units[0];
        VError error = VE_OK;
        // With a date option set, a string has to go through _StringToValue, which checks whether
        // it is a date.
        if (c == u'"' && (fOptions & (JSON_MarkedDates | JSON_ISODates)) == 0 && _TakePlainString<Unit>(outSlot, error))
            return error;
        if ((IsDigit(c) || c == u'-') && _ScanPlainNumber<Unit>()) {
            outSlot = ScalarSlot(JSON_number, _NewStamp());
            outSlot.fNumber = fTokenNumber;
            return VE_OK;
        }
        JSONType literal = JSON_undefined;
        int32 length = 0;
        // The length left is tested first, so the units after it lie inside the text.
        if (c == u't' && left >= 4 && units[1] == u'r' && units[2] == u'u' && units[3] == u'e') {
            literal = JSON_true;
            length = 4;
        } else if (c == u'f' && left >= 5 && units[1] == u'a' && units[2] == u'l' && units[3] == u's' &&
                   units[4] == u'e') {
            literal = JSON_false;
            length = 5;
        } else if (c == u'n' && left >= 4 && units[1] == u'u' && units[2] == u'l' && units[3] == u'l') {
            literal = JSON_null;
            length = 4;
        }
        // A longer word ("nullish") is a string, read the general way.
        if (literal != JSON_undefined && (length == left || EndsWord(units[length]))) {
            fPosition += length;
            outSlot = ScalarSlot(literal, _NewStamp());
            return VE_OK;
        }
    }
    return _ParseValue<Unit>(_NextToken<Unit>(), outSlot, depth, expected);
}

namespace {

// A member being read: it leaves the list, and lets go of the name it may have taken, on every
// way out before its value is read.
class StPendingMember {
public:
    // The new entry is referred to directly, so the list must not grow while the member is
    // pending. Nested objects use the lists of other depths.
    explicit StPendingMember(std::vector<VJSONObject::ParsedProperty>& list) : fList(list), fMember(list.emplace_back()) {}
    StPendingMember(const StPendingMember&) = delete;
    StPendingMember& operator=(const StPendingMember&) = delete;
    ~StPendingMember()
    {
        if (fKept)
            return;
        // The name is released before the entry is removed, since fMember refers to that entry. It
        // has to be the last of the list still.
        VString::ReleaseBuffer(fMember.fProperty.fName.fUnits, fMember.fProperty.fName.fCapacity);
        fList.pop_back();
    }

    VJSONObject::ParsedProperty& Get() { return fMember; }
    // Called once the colon has been read. From then on the entry and its name belong to the list,
    // even if the value fails.
    void Keep() { fKept = true; }

private:
    std::vector<VJSONObject::ParsedProperty>& fList;
    VJSONObject::ParsedProperty& fMember;
    bool fKept = false;
};

}  // namespace

template <typename Unit>
VError VJSONImporter::_ParseObject(VJSONSlot& outSlot, int32 depth)
{
    const Unit* const units = _Source<Unit>();
    outSlot = ScalarSlot(JSON_undefined, _NewStamp());
    if (VError error = _CheckDepth(depth); error != VE_OK)
        return error;
    // The object is made once its members are read, with room for all of them.
    const uint32 stamp = _NewStamp();
    // Each depth has a list that is reused by all objects at that depth. Clearing it keeps its
    // memory, so repeated objects need few allocations.
    if (fMembers.size() <= static_cast<size_t>(depth))
        fMembers.resize(static_cast<size_t>(depth) + 1);
    if (fPredictedKeys.size() <= static_cast<size_t>(depth))
        fPredictedKeys.resize(static_cast<size_t>(depth) + 1);
    const int32 pathLength = fPath.GetLength();
    const bool recordPaths = fPathsLines != nullptr;
    bool afterComma = false;
    bool binary = false;
    VError error = VE_OK;
    for (;;) {
        // The member is filled in place; deeper containers use the lists of their own depths,
        // and growing the list of lists moves them without moving their entries.
        std::vector<Member>& list = fMembers[static_cast<size_t>(depth)];
        // The place of the member in its object, which together with the depth selects the
        // predicted name.
        const size_t index = list.size();
        StPendingMember pending(list);
        Member& member = pending.Get();
        if (fPosition < fLength && units[fPosition] <= 32)
            _SkipBlanks<Unit>();
        // On success the token fields are set as a scan would set them, so the checks below work
        // for both ways.
        if (!_TakePredictedKey<Unit>(depth, index, member.fProperty.fName, member.fHash)) {
            Token token = _NextToken<Unit>();
            if (token == eCloseBrace) {
                // A closing brace after a comma is an error, before any member it is an empty
                // object. The pending member is dropped in both cases.
                if (afterComma)
                    error = _ExtraComma(u'}');
                break;
            }
            if (token != eString || fTokenUnterminated) {
                error = fTokenUnterminated ? _Unterminated()
                                           : _InvalidTokenHere(afterComma ? kExpectedName : kExpectedFirstName);
                break;
            }
            // Names without quotation marks are accepted outside strict mode.
            if (!fTokenQuoted && (fOptions & JSON_Strict) != 0) {
                error = _InvalidTokenHere(kExpectedName);
                break;
            }
            int32 entry = -1;
            if (!_MakeKey(member.fProperty.fName, member.fHash, entry)) {
                _ThrowError(VE_STRING_ALLOC_FAILED);
                error = VE_STRING_ALLOC_FAILED;
                break;
            }
            std::vector<int32>& predicted = fPredictedKeys[static_cast<size_t>(depth)];
            if (predicted.size() <= index)
                predicted.resize(index + 1, -1);
            // Overwrites the guess that just failed. It is -1 for a name that has no shared entry,
            // which switches the prediction off for this place.
            predicted[index] = entry;
        }
        // The size in bytes leaves out the terminating zero.
        if (fTokenLength == kBinaryObjectNameLength &&
            std::memcmp(fTokenUnits, kBinaryObjectName, sizeof(kBinaryObjectName) - sizeof(UniChar)) == 0) {
            // What the binary form reads, and the errors it pushes, the decoded text decides.
            if (fBytes != nullptr) {
                error = _FallBack();
                break;
            }
            binary = true;
        }
        if (recordPaths) {
            // A name that begins with a bracket is joined without a point, so it reads like an
            // array index in the path.
            if (pathLength > 0 && !(fTokenLength > 0 && fTokenUnits[0] == u'['))
                fPath.AppendUniChar(u'.');
            fPath.AppendUniChars(fTokenUnits, fTokenLength);
            _RecordPath(fTokenLine, fTokenStart - fTokenLineStart);
        }
        // Compact text puts the colon right after the name.
        if (fPosition < fLength && units[fPosition] == u':') {
            ++fPosition;
        } else if (_NextToken<Unit>() != eColon) {
            if (fBytes != nullptr) {
                error = _FallBack();
                break;
            }
            VString found;
            if (fTokenStart < fLength)
                found.FromUniChar(fUnits[fTokenStart]);
            error = _InvalidToken(found, kExpectedColon);
            break;
        }
        // The value is read in place too; a value that fails half-way is kept, so the caller
        // sees what was read.
        pending.Keep();
        // The reference to the member holds during the recursion: containers below use depth + 1
        // or more and leave this list alone.
        error = _ParseNextValue<Unit>(member.fProperty.fValue, depth + 1, kExpectedValue);
        if (recordPaths)
            fPath.Truncate(pathLength);
        if (error != VE_OK)
            break;
        const Token separator = _NextSeparator<Unit>();
        if (separator == eCloseBrace)
            break;
        if (separator != eComma) {
            error = _InvalidTokenHere(kExpectedAfterProperty);
            break;
        }
        afterComma = true;
    }
    // Some of the breaks above leave the loop with the name still on the path.
    if (recordPaths)
        fPath.Truncate(pathLength);
    std::vector<Member>& members = fMembers[static_cast<size_t>(depth)];
    // The object is made after an error as well, with the members read so far, so the caller can
    // see the part that was understood.
    VJSONObject* object = VJSONObject::_NewWithRoom(members.size(), &fCarver);
    _CountMade(false);
    outSlot = ContainerSlot(JSON_object, object, stamp);
    // The members are handed over in any case, but an earlier error takes precedence over one that
    // arises here.
    if (VError setError = object->_AdoptParsedProperties(members.data(), members.size()); error == VE_OK)
        error = setError;
    members.clear();
    // Each object overwrites this when it closes. The outermost one closes last, so at the end its
    // brace is the one noted, and _Parse records it.
    if (error == VE_OK) {
        fLastCloseLine = fLine;
        fLastCloseColumn = fTokenStart - fLineStart;
    }
    if (error == VE_OK && binary) {
        VJSONValue base64 = object->GetOwnProperty(VString(kBinaryObjectName));
        // When the property is no string, the object remains an ordinary one.
        if (base64.IsString()) {
            // The value read stands for the object; when it cannot be read the object stays.
            VJSONValue value;
            error = _ReadBinaryObject(base64, depth, value);
            if (error != VE_OK)
                return error;
            // The object built for the wrapper is let go before its slot takes the value that was
            // read.
            VJSONValue::ReleasePayload(outSlot);
            outSlot = value.ForgetSlot();
            if (fLocker != nullptr && (outSlot.fType == JSON_object || outSlot.fType == JSON_array))
                error = VStorageLocker::Assign(fLocker, outSlot.fType == JSON_object ? outSlot.fObject : nullptr,
                                               outSlot.fType == JSON_array ? outSlot.fArray : nullptr);
            return error;
        }
    }
    // Nested objects get here before the one that holds them, since their reading ends first.
    if (error == VE_OK && fLocker != nullptr)
        error = VStorageLocker::Assign(fLocker, object, nullptr);
    return error;
}

VError VJSONImporter::_ReadBinaryObject(const VJSONValue& base64, int32 depth, VJSONValue& outValue)
{
    VString text;
    if (VError error = base64.GetString(text); error != VE_OK)
        return error;
    VMemoryBuffer bytes;
    bool decoded = false;
    {
        // The inner braces limit this context to the decoding, so the error thrown below is
        // outside it.
        StErrorContextInstaller quiet(false, true);
        decoded = text.DecodeBase64(bytes);
    }
    // Text that is not Base64 is damage: it cannot pass for an empty value.
    if (!decoded) {
        _ThrowError(VE_JSON_INVALID_BASE64);
        return VE_JSON_INVALID_BASE64;
    }
    // Nothing decoded is a form without a value, which reads as undefined.
    VJSONBinaryImporter importer(bytes.GetDataPtr(), bytes.GetDataSize());
    // The value continues the tree at this depth, so it gets just the levels that remain: at depth
    // 10 it is ten less than the limit.
    importer.SetMaxNestingDepth(kMaxNestingDepth - depth);
    return importer.GetValue(outValue);
}

template <typename Unit>
VError VJSONImporter::_ParseArray(VJSONSlot& outSlot, int32 depth)
{
    const Unit* const units = _Source<Unit>();
    outSlot = ScalarSlot(JSON_undefined, _NewStamp());
    if (VError error = _CheckDepth(depth); error != VE_OK)
        return error;
    // The array is made once its items are read, with room for all of them.
    const uint32 stamp = _NewStamp();
    if (fItems.size() <= static_cast<size_t>(depth))
        fItems.resize(static_cast<size_t>(depth) + 1);
    const int32 pathLength = fPath.GetLength();
    const bool recordPaths = fPathsLines != nullptr;
    bool afterComma = false;
    int32 index = 0;
    VError error = VE_OK;
    for (;;) {
        const char* expected = afterComma ? kExpectedValue : kExpectedFirstItem;
        if (fPosition < fLength && units[fPosition] <= 32)
            _SkipBlanks<Unit>();
        // At the end of the text c is 0, which leads to the token branch and there to the error
        // for an unexpected end.
        const Unit c = fPosition < fLength ? units[fPosition] : 0;
        // When paths are recorded all items go through a token, because its line and start are
        // what gets recorded.
        if (!recordPaths && (c == u'"' || IsDigit(c) || c == u'-' || c == u't' || c == u'f' || c == u'n')) {
            // A string, a number or a word: no token needed to tell the end of the array. Read in place,
            // as an object's values are.
            fItems[static_cast<size_t>(depth)].push_back(ScalarSlot(JSON_undefined, 0));
            error = _ParseNextValue<Unit>(fItems[static_cast<size_t>(depth)].back(), depth + 1, expected);
        } else {
            Token token = _NextToken<Unit>();
            if (token == eCloseBracket) {
                if (afterComma)
                    error = _ExtraComma(u']');
                break;
            }
            if (recordPaths) {
                fPath.AppendUniChar(u'[');
                fPath.AppendLong(index);
                fPath.AppendUniChar(u']');
                // A token that cannot begin a value gets no entry; _ParseValue reports it.
                if (token == eOpenBrace || token == eOpenBracket || token == eString)
                    _RecordPath(fTokenLine, fTokenStart - fTokenLineStart);
            }
            fItems[static_cast<size_t>(depth)].push_back(ScalarSlot(JSON_undefined, 0));
            // Points to the entry and not to the list: a deeper array may grow fItems and move the
            // lists, so the list is looked up again whenever it is needed.
            VJSONSlot* value = &fItems[static_cast<size_t>(depth)].back();
            error = _ParseValue<Unit>(token, *value, depth + 1, expected);
            if (recordPaths)
                fPath.Truncate(pathLength);
        }
        if (error != VE_OK)
            break;
        const Token separator = _NextSeparator<Unit>();
        if (separator == eCloseBracket)
            break;
        if (separator != eComma) {
            error = _InvalidTokenHere(kExpectedAfterItem);
            break;
        }
        afterComma = true;
        ++index;
    }
    VJSONStore<VJSONSlot>& items = fItems[static_cast<size_t>(depth)];
    if (items.size() >= kItemsTakenFrom) {
        // A long array takes the list as it is: a copy would hold the document's largest part
        // twice at the peak.
        VJSONArray* array = VJSONArray::_NewWithRoom(0, &fCarver);
        _CountMade(true);
        outSlot = ContainerSlot(JSON_array, array, stamp);
        VError adoptError = array->_AdoptParsedItems(items);
        // An error from reading wins over one from the handover.
        return error == VE_OK ? adoptError : error;
    }
    VJSONArray* array = VJSONArray::_NewWithRoom(items.size(), &fCarver);
    _CountMade(true);
    outSlot = ContainerSlot(JSON_array, array, stamp);
    // After an error the items read before it are still put in, as with the members of an object.
    for (const VJSONSlot& item : items) {
        VError pushError = array->_PushSlot(item);
        if (error == VE_OK)
            error = pushError;
    }
    items.clear();
    return error;
}

VError VJSONImporter::Parse(VJSONValue& outValue)
{
    return fBytes != nullptr ? _Parse<uint8>(outValue) : _Parse<UniChar>(outValue);
}

template <typename Unit>
VError VJSONImporter::_Parse(VJSONValue& outValue)
{
    // Position and line counting start over, and an unterminated string from an earlier run is
    // forgotten.
    fPosition = 0;
    fLine = 1;
    fLineStart = 0;
    fTokenUnterminated = false;
    VJSONSlot slot;
    VError error = _ParseValue<Unit>(_NextToken<Unit>(), slot, 0, kExpectedValue);
    // After an error this holds the part that was read, unless JSON_UndefinedOnFailure asks for it
    // to be dropped. Text behind the value is not looked at: "1 2" gives 1.
    outValue = VJSONValue::AdoptSlot(slot);
    if (error != VE_OK) {
        if ((fOptions & JSON_UndefinedOnFailure) != 0)
            outValue.SetUndefined();
        return error;
    }
    // The end of the outermost object is recorded under the name "}". An array or a scalar at the
    // top gets no such entry.
    if (fPathsLines != nullptr && outValue.IsObject()) {
        VJSONValue entry(JSON_object);
        entry.GetObject()->SetProperty(VString("line"), VJSONValue(static_cast<double>(fLastCloseLine)));
        entry.GetObject()->SetProperty(VString("offset"), VJSONValue(static_cast<double>(fLastCloseColumn)));
        fPathsLines->SetProperty(VString("}"), entry);
    }
    return VE_OK;
}

VError VJSONImporter::ParseString(const VString& text, VJSONValue& outValue, uint32 options)
{
    VJSONImporter importer(text, options);
    return importer.Parse(outValue);
}

VError VJSONImporter::ParseFile(const VFile* file, VJSONValue& outValue, uint32 options)
{
    outValue.SetUndefined();
    // No file is not an error: the value is undefined and the result VE_OK.
    if (file == nullptr)
        return VE_OK;
    VMemoryBuffer content;
    if (VError error = file->GetContent(content); error != VE_OK)
        return error;
    VString path;
    file->GetPlatformPath(path, FPS_POSIX);
    // The buffer is passed along as well, so that it can be freed early once the text has been
    // decoded.
    return _ParseContent(content.GetDataPtr(), content.GetDataSize(), &content, path, outValue, options);
}

VError VJSONImporter::ParseFileContent(const void* content, uint64 size, const VString& sourceName,
                                       VJSONValue& outValue, uint32 options)
{
    // The memory belongs to the caller, so there is no buffer to dispose of.
    return _ParseContent(content, size, nullptr, sourceName, outValue, options);
}

VError VJSONImporter::_ParseContent(const void* bytes, uint64 size, VMemoryBuffer* content, const VString& sourceName,
                                    VJSONValue& outValue, uint32 options)
{
    outValue.SetUndefined();
    // True means that the result stands, be it a value or an error. On false outValue is still
    // undefined, and the text is decoded and read in full.
    if (VError error = VE_OK; _ParseUTF8(static_cast<const uint8*>(bytes), size, sourceName, outValue, options, error))
        return error;
    VString text;
    if (VError error = _DecodeContent(bytes, size, sourceName, text); error != VE_OK)
        return error;
    // The bytes are read: the tree is built without them.
    if (content != nullptr)
        content->Dispose();
    VJSONImporter importer(text, options);
    importer.SetSourceName(sourceName);
    return importer.Parse(outValue);
}

bool VJSONImporter::_ParseUTF8(const uint8* bytes, uint64 size, const VString& sourceName, VJSONValue& outValue,
                               uint32 options, VError& outError)
{
    // Recorded offsets count UTF-16 units, which positions in bytes would not match. Shared
    // objects take the decoded way as well.
    if ((options & (JSON_WithPathsAndLines | JSON_SharedObjects)) != 0)
        return false;
    uint32 markSize = 0;
    CharSet charSet = CS_UTF_8;
    // Without a byte order mark the content is taken for UTF-8, by the same rule as in
    // _DecodeContent.
    if (!VTextConverters::ParseBOM(bytes, size, &markSize, &charSet)) {
        markSize = 0;
        charSet = CS_UTF_8;
    }
    if (charSet != CS_UTF_8)
        return false;
    bytes += markSize;
    size -= markSize;
    // Positions are 32-bit; and a second mark is left to the decoder's own rule.
    if (size > static_cast<uint64>(INT32_MAX) || (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF))
        return false;
    VJSONImporter importer(bytes, static_cast<int32>(size), options);
    importer.SetSourceName(sourceName);
    VJSONValue value;
    const VError error = importer._Parse<uint8>(value);
    // The text after the value is not read, but bytes there that do not decode still make the
    // whole content fail.
    if (importer.fFallBack ||
        !DetectUTF8(bytes + importer.fPosition, static_cast<int64>(size) - importer.fPosition))
        return false;
    // Nothing is given out before this point, so a reading that is abandoned leaves no trace in
    // the caller's value.
    outValue = std::move(value);
    outError = error;
    return true;
}

VError VJSONImporter::_DecodeContent(const void* content, uint64 size, const VString& sourceName, VString& outText)
{
    const auto* bytes = static_cast<const uint8*>(content);
    uint32 markSize = 0;
    CharSet charSet = CS_UTF_8;
    if (!VTextConverters::ParseBOM(bytes, size, &markSize, &charSet)) {
        markSize = 0;
        charSet = CS_UTF_8;
    }
    if (!outText.FromBlock(bytes + markSize, size - markSize, charSet)) {
        // Decoding stopped part-way (a code point past U+10FFFF, or no room): the text before
        // that point is not the document, so nothing is read.
        VString message("the file is not text in its character set: ");
        message.AppendString(sourceName);
        _ThrowError(VE_TEXT_CONVERSION_FAILED, &message);
        return VE_TEXT_CONVERSION_FAILED;
    }
    return VE_OK;
}

VError VJSONValue::LoadFromFile(const VFile* file, bool withDates)
{
    return VJSONImporter::ParseFile(file, *this, withDates ? (JSON_MarkedDates | JSON_ISODates) : 0);
}

VError VJSONValue::ParseFromString(const VString& text, bool withDates, bool withNonAmbiguousDates)
{
    uint32 options = 0;
    // Non-ambiguous dates take the place of ISO dates and are not added to them. Without withDates
    // the third argument has no effect.
    if (withDates)
        options = withNonAmbiguousDates ? (JSON_MarkedDates | JSON_NonAmbiguousDates) : (JSON_MarkedDates | JSON_ISODates);
    return VJSONImporter::ParseString(text, *this, options);
}

// Bags

VError VJSONImporter::JSONObjectToBag(VValueBag& bag)
{
    // _BagObject looks at fUnits directly, so the importer must have been made from a VString and
    // not from bytes. The bag is filled as the reading goes on: members read before an error stay
    // in it.
    fPosition = 0;
    fLine = 1;
    fLineStart = 0;
    fTokenUnterminated = false;
    Token token = _NextToken();
    if (token != eOpenBrace)
        return _InvalidTokenHere(kExpectedObject);
    return _BagObject(bag, 0);
}

VError VJSONImporter::_BagObject(VValueBag& bag, int32 depth)
{
    if (VError error = _CheckDepth(depth); error != VE_OK)
        return error;
    bool afterComma = false;
    for (;;) {
        Token token = _NextToken();
        if (token == eCloseBrace)
            return afterComma ? _ExtraComma(u'}') : VE_OK;
        if (fTokenUnterminated)
            return _Unterminated();
        if (token != eString)
            return _InvalidTokenHere(afterComma ? kExpectedName : kExpectedFirstName);
        if (!fTokenQuoted && (fOptions & JSON_Strict) != 0)
            return _InvalidTokenHere(kExpectedName);
        VString name;
        // The name has to be taken now, because reading the colon overwrites the token.
        _TokenText(name);
        if (_NextToken() != eColon) {
            VString found;
            if (fTokenStart < fLength)
                found.FromUniChar(fUnits[fTokenStart]);
            return _InvalidToken(found, kExpectedColon);
        }
        if (VError error = _BagValue(_NextToken(), bag, name, false, depth + 1); error != VE_OK)
            return error;
        Token separator = _NextToken();
        if (separator == eCloseBrace)
            return VE_OK;
        if (separator != eComma)
            return _InvalidTokenHere(kExpectedAfterProperty);
        afterComma = true;
    }
}

VError VJSONImporter::_BagValue(Token token, VValueBag& bag, const VString& name, bool arrayItem, int32 depth)
{
    if (fTokenUnterminated)
        return _Unterminated();
    StPackedDictionaryKey key(name);
    if (token == eOpenBrace) {
        VRefPtr<VValueBag> child(new VValueBag, true);
        // {"a":{}} and {"a":[{}]} both give one element "a". This mark is set for the first alone
        // and tells a single object from an array of one.
        if (!arrayItem)
            child->SetBool("____objectunic", true);
        if (VError error = _BagObject(*child, depth); error != VE_OK)
            return error;
        return bag.AddElement(key, child.Get());
    }
    if (token == eOpenBracket) {
        if (VError error = _CheckDepth(depth); error != VE_OK)
            return error;
        bool afterComma = false;
        for (;;) {
            Token item = _NextToken();
            // An empty array adds nothing to the bag, so its name leaves no trace.
            if (item == eCloseBracket)
                return afterComma ? _ExtraComma(u']') : VE_OK;
            if (item == eOpenBrace) {
                // Objects in an array become elements of the same bag under the array's name, one
                // per item.
                if (VError error = _BagValue(item, bag, name, true, depth + 1); error != VE_OK)
                    return error;
            } else {
                // A scalar item, or an array inside the array, lives in a bag of its own.
                VRefPtr<VValueBag> child(new VValueBag, true);
                // For "a":[1,2] there are two elements "a", each with one ____FakeArrayElement.
                // For "a":[[1]] the element "a" holds another "a", which holds the 1.
                VError error = item == eOpenBracket ? _BagValue(item, *child, name, true, depth + 1)
                                                    : _BagValue(item, *child, VString("____FakeArrayElement"), true, depth + 1);
                if (error != VE_OK)
                    return error;
                if (VError added = bag.AddElement(key, child.Get()); added != VE_OK)
                    return added;
            }
            Token separator = _NextToken();
            if (separator == eCloseBracket)
                return VE_OK;
            if (separator != eComma)
                return _InvalidTokenHere(kExpectedAfterItem);
            afterComma = true;
        }
    }
    if (token != eString)
        return _InvalidTokenHere(kExpectedValue);

    // Under this name any bare word or string is taken as text, so neither null nor a number is
    // interpreted.
    if (name.EqualToUSASCIICString("__CDATA")) {
        VString text;
        _TokenText(text);
        bag.SetString(VValueBag::CDataAttributeName(), text);
        return VE_OK;
    }
    if (fTokenQuoted) {
        VString text;
        _TokenText(text);
        // Dates are recognised here without JSON_MarkedDates or JSON_ISODates. The option only
        // chooses which of the two tests applies.
        bool date = (fOptions & JSON_NonAmbiguousDates) != 0 ? text.IsNonAmbigousDate() : text.IsISODate();
        VTime time;
        if (date && time.FromXMLString(text) && !time.IsNull())
            bag.SetAttribute(key, time);
        else
            bag.SetString(key, text);
        return VE_OK;
    }
    const UniChar* u = fTokenUnits;
    const int32 n = fTokenLength;
    if (WordIs(u, n, "null")) {
        VString empty;
        empty.SetNull(true);
        bag.SetAttribute(key, empty);
    } else if (WordIs(u, n, "true") || WordIs(u, n, "false")) {
        // Just "true" and "false" get here, so a length of 4 means true.
        bag.SetBool(key, n == 4);
    } else if (n > 0 && (u[0] == u'-' || IsDigit(u[0]))) {
        if (!_IsNumberWord())
            return _InvalidTokenHere(kExpectedNumber);
        // Numbers without a "." are integers where no digit is lost: digits alone that fit 64
        // bits, and exponent forms ("1e5") whose value is whole and exact in a double; the rest
        // stay reals.
        bool digitsOnly = true;
        bool fraction = false;
        for (int32 i = 0; i < n; ++i) {
            digitsOnly = digitsOnly && (u[i] == u'-' || IsDigit(u[i]));
            fraction = fraction || u[i] == u'.';
        }
        double real = _WordToNumber();
        constexpr double kLargestExactWhole = 9007199254740992.0;
        // The bounds lie a little below 2^63. 9007199254740993 is read from its digits and keeps
        // its last one, which a double would round to 2. 9223372036854775807 is above the bound
        // and becomes a real.
        if (digitsOnly && n <= 19 && real >= -9.2e18 && real <= 9.2e18) {
            VString text;
            _TokenText(text);
            // "1e5" becomes the integer 100000, while "1.0" has a point and "1e30" is too large,
            // so both remain reals. The bound is 2^53, up to which a double holds all whole
            // numbers.
            bag.SetLong8(key, text.GetLong8());
        } else if (!fraction && real == std::trunc(real) && std::fabs(real) <= kLargestExactWhole) {
            bag.SetLong8(key, static_cast<int64>(real));
        } else {
            bag.SetReal(key, real);
        }
    } else if ((fOptions & JSON_Strict) != 0) {
        return _InvalidTokenHere(kExpectedValue);
    } else {
        VString text;
        _TokenText(text);
        bag.SetString(key, text);
    }
    return VE_OK;
}

// VJSONArrayReader

VJSONArrayReader::VJSONArrayReader(const VString& text)
{
    // The result is not lost: it stays in fError, which the other methods return or hand out.
    FromJSONString(text);
}

VError VJSONArrayReader::FromJSONString(const VString& text)
{
    fElements.clear();
    // Counts as failed until the closing bracket is reached, so the early returns need not set it.
    fError = VE_JSON_PARSE_FAILED;
    if (text.IsEmpty())
        return fError;
    VJSONImporter importer(text, 0);
    VJSONImporter::Token token;
    // Whatever stands before the first opening bracket is skipped: {"a":[1,2]} gives the elements
    // 1 and 2.
    do {
        token = importer._NextToken();
    } while (token != VJSONImporter::eEnd && token != VJSONImporter::eOpenBracket);
    if (token == VJSONImporter::eEnd)
        return fError;
    for (;;) {
        token = importer._NextToken();
        switch (token) {
            case VJSONImporter::eEnd:
                // An array that does not close leaves no elements, not even those already read.
                fElements.clear();
                return fError;
            case VJSONImporter::eCloseBracket:
                fError = VE_OK;
                return fError;
            case VJSONImporter::eOpenBracket: {
                // Nested arrays add nothing.
                int32 nesting = 1;
                while (nesting > 0) {
                    token = importer._NextToken();
                    if (token == VJSONImporter::eEnd) {
                        fElements.clear();
                        return fError;
                    }
                    if (token == VJSONImporter::eOpenBracket)
                        ++nesting;
                    else if (token == VJSONImporter::eCloseBracket)
                        --nesting;
                }
                break;
            }
            case VJSONImporter::eString: {
                // Elements are kept as text, quoted or not, and converted when a ToArray method
                // asks for a type.
                VString element;
                importer._TokenText(element);
                fElements.push_back(element);
                break;
            }
            default:
                // Separators are passed over without a check, so [1 2] gives the same elements as
                // [1,2].
                break;
        }
    }
}

int32 VJSONArrayReader::GetCountOfElements(VError* outError) const
{
    if (outError != nullptr)
        *outError = fError;
    return static_cast<int32>(fElements.size());
}

VError VJSONArrayReader::ToArrayShort(int16* out) const
{
    // The caller must provide room for as many items as GetCountOfElements tells. After an error
    // nothing is written, which holds for the other numeric forms too.
    if (fError != VE_OK)
        return fError;
    for (size_t i = 0; i < fElements.size(); ++i)
        out[i] = fElements[i].GetWord();
    return VE_OK;
}

VError VJSONArrayReader::ToArrayLong(int32* out) const
{
    if (fError != VE_OK)
        return fError;
    for (size_t i = 0; i < fElements.size(); ++i)
        out[i] = fElements[i].GetLong();
    return VE_OK;
}

VError VJSONArrayReader::ToArrayReal(double* out) const
{
    if (fError != VE_OK)
        return fError;
    for (size_t i = 0; i < fElements.size(); ++i)
        out[i] = fElements[i].GetReal();
    return VE_OK;
}

VError VJSONArrayReader::ToArrayBool(char* out) const
{
    if (fError != VE_OK)
        return fError;
    for (size_t i = 0; i < fElements.size(); ++i) {
        const VString& element = fElements[i];
        // "true" in upper or lower case gives 1 and any other text 0, "1" included. GetUniChar is
        // asked for characters 1 to 4, hence the k - 1 on the other side.
        bool isTrue = element.GetLength() == 4;
        for (int32 k = 1; isTrue && k <= 4; ++k) {
            UniChar c = element.GetUniChar(k);
            if (c >= u'A' && c <= u'Z')
                c = static_cast<UniChar>(c + 32);
            isTrue = c == static_cast<UniChar>("true"[k - 1]);
        }
        out[i] = isTrue ? 1 : 0;
    }
    return VE_OK;
}

VError VJSONArrayReader::ToArrayString(std::vector<VString>& out, bool append) const
{
    // Without append the list is emptied even if an error follows. With append an error leaves the
    // list as it was.
    if (!append)
        out.clear();
    if (fError != VE_OK)
        return fError;
    out.insert(out.end(), fElements.begin(), fElements.end());
    return VE_OK;
}

}  // namespace qarn
