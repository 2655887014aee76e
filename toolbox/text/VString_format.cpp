#include "toolbox/text/VString.h"

#include <bit>
#include <charconv>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <typeinfo>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/values/VDuration.h"
#include "toolbox/values/VTime.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

namespace {

// The C-formatted part of a message is at most this many bytes, and so is the working format it
// is made from; what lies beyond is cut.
constexpr size_t kMaxFormatted = 1023;

// The C-formatted bytes of a message, with the places of the toolbox's own conversions. Each of
// those is first written as the marker ";;;<pointer>;;;" and stands in the byte count as such;
// the kept text replaces the whole marker afterwards.
class FormattedBytes {
public:
    struct Marker {
        size_t begin;
        size_t end;
        // The conversion letter and its argument, whose text replaces the marker.
        char conversion;
        const void* object;
    };

    // Appends at most what still fits; false once the limit is reached.
    bool Append(const char* bytes, size_t count)
    {
        size_t room = kMaxFormatted - fUsed;
        size_t taken = count < room ? count : room;
        std::memcpy(fBytes + fUsed, bytes, taken);
        fUsed += taken;
        return taken == count;
    }
    // A marker cut by the limit stays as the bytes that fit, and ends the replacements. A whole
    // marker that is kept only takes its room: its text replaces it, so its bytes are never read.
    // An argument that is not a live toolbox object is kept as null, which every reader of the
    // markers turns into the invalid-object text; its room is still that of its address.
    bool AppendMarker(char conversion, const void* object)
    {
        size_t length = MarkerLength(object);
        size_t begin = fUsed;
        if (length <= kMaxFormatted - fUsed && fMarkerCount < kMaxMarkers) {
            fUsed += length;
            const void* live = VObject::IsLiveObject(object) ? object : nullptr;
            fMarkers[fMarkerCount++] = Marker{begin, fUsed, conversion, live};
            return true;
        }
        char marker[64];
        MarkerText(object, marker);
        if (!Append(marker, length))
            return false;
        return true;
    }

    static size_t MarkerLength(const void* object)
    {
        uintptr_t value = reinterpret_cast<uintptr_t>(object);
        if (value == 0)
            return 3 + 5 + 3;
        size_t digits = (static_cast<size_t>(std::bit_width(value)) + 3) / 4;
        return 3 + 2 + digits + 3;
    }

    // ";;;" + the pointer as the C library's "%p" writes it + ";;;", made without going through
    // printf, which costs more than the rest of a short message.
    static size_t MarkerText(const void* object, char* out)
    {
        size_t length = 0;
        auto append = [&](const char* text) {
            while (*text != 0)
                out[length++] = *text++;
        };
        append(";;;");
        uintptr_t value = reinterpret_cast<uintptr_t>(object);
        if (value == 0) {
            append("(nil)");
        } else {
            append("0x");
            char digits[2 * sizeof(uintptr_t)];
            size_t count = 0;
            for (; value != 0; value >>= 4)
                digits[count++] = "0123456789abcdef"[value & 0xF];
            while (count > 0)
                out[length++] = digits[--count];
        }
        append(";;;");
        out[length] = 0;
        return length;
    }

    const char* GetBytes() const { return fBytes; }
    size_t GetSize() const { return fUsed; }
    size_t GetMarkerCount() const { return fMarkerCount; }
    const Marker& GetMarker(size_t index) const { return fMarkers[index]; }

    static constexpr size_t kMaxMarkers = 128;

private:
    char fBytes[kMaxFormatted + 1];
    size_t fUsed = 0;
    Marker fMarkers[kMaxMarkers];
    size_t fMarkerCount = 0;
};

// The text the toolbox's conversions insert for an object argument.
void ObjectText(char conversion, const void* pointer, VString& out)
{
    out.Clear();
    const VObject* object = static_cast<const VObject*>(pointer);
    if (object == nullptr) {
        out.FromCString("@@invalid VObject@@");
        return;
    }
    switch (conversion) {
        case 'S':
            if (const VString* text = dynamic_cast<const VString*>(object))
                out = *text;
            else
                out.FromCString("@@invalid VString@@");
            break;
        case 'A':
            if (const VValueSingle* value = dynamic_cast<const VValueSingle*>(object))
                value->GetString(out);
            else
                out.FromCString("@@invalid VValueSingle@@");
            break;
        default:
            object->DebugDump(out);
            break;
    }
}

// One conversion of the C library, formatted alone with the arguments it takes.
template <typename T>
int FormatOne(char* out, size_t size, const char* directive, const int* stars, int starCount, T value)
{
    switch (starCount) {
        case 0:
            return std::snprintf(out, size, directive, value);
        case 1:
            return std::snprintf(out, size, directive, stars[0], value);
        default:
            return std::snprintf(out, size, directive, stars[0], stars[1], value);
    }
}

// Formats one C conversion (directive holds it whole, '%' to conversion letter) with its arguments
// taken from args; returns the bytes it made, or -1 when the conversion is not one of the C
// library's (it is then copied as it stands).
int FormatCConversion(char* out, size_t size, const char* directive, char conversion, const char* length,
                      const int* stars, int starCount, va_list& args)
{
    bool isLong = std::strcmp(length, "l") == 0;
    bool isLongLong = std::strcmp(length, "ll") == 0 || std::strcmp(length, "q") == 0 ||
                      std::strcmp(length, "L") == 0;
    switch (conversion) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (isLongLong)
                return FormatOne(out, size, directive, stars, starCount, va_arg(args, long long));
            if (isLong)
                return FormatOne(out, size, directive, stars, starCount, va_arg(args, long));
            if (*length == 'j')
                return FormatOne(out, size, directive, stars, starCount, va_arg(args, intmax_t));
            if (*length == 'z' || *length == 'Z')
                return FormatOne(out, size, directive, stars, starCount, va_arg(args, size_t));
            if (*length == 't')
                return FormatOne(out, size, directive, stars, starCount, va_arg(args, ptrdiff_t));
            return FormatOne(out, size, directive, stars, starCount, va_arg(args, int));
        case 'c':
            if (isLong)
                return FormatOne(out, size, directive, stars, starCount, va_arg(args, wint_t));
            return FormatOne(out, size, directive, stars, starCount, va_arg(args, int));
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
            if (std::strcmp(length, "L") == 0)
                return FormatOne(out, size, directive, stars, starCount, va_arg(args, long double));
            return FormatOne(out, size, directive, stars, starCount, va_arg(args, double));
        case 's':
            if (isLong)
                return FormatOne(out, size, directive, stars, starCount, va_arg(args, const wchar_t*));
            return FormatOne(out, size, directive, stars, starCount, va_arg(args, const char*));
        case 'p':
            return FormatOne(out, size, directive, stars, starCount, va_arg(args, void*));
        case 'n':
            // Nothing is ever written through an argument: the pointer is taken and ignored.
            (void)va_arg(args, void*);
            return 0;
        default:
            return -1;
    }
}

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'' || c == 'I'; }

}  // namespace

void VString::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void VString::VPrintf(const char* format, va_list args)
{
    Truncate(0);
    AppendVPrintf(format, args);
}

void VString::AppendPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendVPrintf(format, args);
    va_end(args);
}

namespace {

// Reads the flags, width, precision and length of a conversion up to its letter, taking the
// arguments of '*' widths and precisions.
void ParseDirective(const char*& p, va_list& args, int* stars, int& starCount, char* length)
{
    while (IsFlag(*p))
        ++p;
    if (*p == '*') {
        stars[starCount++] = va_arg(args, int);
        ++p;
    } else {
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            stars[starCount++] = va_arg(args, int);
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                ++p;
        }
    }
    if ((p[0] == 'h' && p[1] == 'h') || (p[0] == 'l' && p[1] == 'l')) {
        length[0] = p[0];
        length[1] = p[1];
        p += 2;
    } else {
        switch (*p) {
            case 'h':
            case 'l':
            case 'L':
            case 'q':
            case 'j':
            case 'z':
            case 'Z':
            case 't':
                length[0] = *p++;
                break;
            default:
                break;
        }
    }
}

// Walks the format, taking the arguments in order, into the C-formatted bytes with a marker for
// each of the toolbox's own conversions.
void ScanFormat(const char* format, va_list argList, FormattedBytes& formatted)
{
    va_list args;
    va_copy(args, argList);
    size_t workingLength = 0;
    char piece[kMaxFormatted + 1];
    const char* p = format;
    while (*p != 0 && workingLength < kMaxFormatted) {
        const char* percent = std::strchr(p, '%');
        size_t literal = percent == nullptr ? std::strlen(p) : static_cast<size_t>(percent - p);
        if (literal > 0) {
            size_t fits = literal < kMaxFormatted - workingLength ? literal : kMaxFormatted - workingLength;
            workingLength += fits;
            formatted.Append(p, fits);
            p += fits;
            continue;
        }

        // A conversion: flags, width, precision, length, then its letter.
        const char* directive = p++;
        if (*p == '%') {
            ++p;
            workingLength += 2;
            formatted.Append("%", 1);
            continue;
        }
        int stars[2] = {0, 0};
        int starCount = 0;
        char length[3] = {0, 0, 0};
        // The plain "%S" and "%d" of most messages have nothing more to read.
        if (*p != 'S' && *p != 'd')
            ParseDirective(p, args, stars, starCount, length);
        char conversion = *p;
        if (conversion == 0)
            break;
        ++p;
        size_t directiveLength = static_cast<size_t>(p - directive);

        if (conversion == 'S' || conversion == 'A' || conversion == 'V') {
            const void* object = va_arg(args, const void*);
            // The working format holds ";;;%p;;;" in its place.
            if (workingLength + 8 > kMaxFormatted)
                break;
            workingLength += 8;
            if (!formatted.AppendMarker(conversion, object))
                break;
            continue;
        }

        if (workingLength + directiveLength > kMaxFormatted)
            break;
        workingLength += directiveLength;
        if (directiveLength == 2 && conversion == 'd') {
            // The plain "%d" of most messages, without the cost of a printf call.
            char* end = std::to_chars(piece, piece + sizeof(piece), va_arg(args, int)).ptr;
            formatted.Append(piece, static_cast<size_t>(end - piece));
            continue;
        }
        char directiveText[64];
        if (directiveLength >= sizeof(directiveText)) {
            formatted.Append(directive, directiveLength);
            continue;
        }
        std::memcpy(directiveText, directive, directiveLength);
        directiveText[directiveLength] = 0;
        int made = FormatCConversion(piece, sizeof(piece), directiveText, conversion, length, stars, starCount, args);
        if (made < 0)
            formatted.Append(directive, directiveLength);
        else
            formatted.Append(piece, static_cast<size_t>(made) < sizeof(piece) ? static_cast<size_t>(made) : sizeof(piece) - 1);
    }
    va_end(args);
}

// The string a %S marker inserts, or null when its argument is not a string.
const VString* AsString(const FormattedBytes::Marker& marker, const void* object)
{
    if (marker.conversion != 'S' || object == nullptr)
        return nullptr;
    const VObject* value = static_cast<const VObject*>(object);
    // Most arguments are plain strings: the exact type is cheaper to check than a cast.
    if (typeid(*value) == typeid(VString))
        return static_cast<const VString*>(value);
    return dynamic_cast<const VString*>(value);
}

// The text a marker stands for: a string argument as it is, any other text made into scratch.
const VString& MarkerText(const FormattedBytes::Marker& marker, const void* object, VString& scratch)
{
    if (const VString* text = AsString(marker, object))
        return *text;
    ObjectText(marker.conversion, object, scratch);
    return scratch;
}

// The bytes, with each whole marker replaced by its text in order, appended to out. Each span of
// bytes is decoded on its own, as AppendCString would. A marker that the cut removed ends the
// replacements: the bytes after the last marker kept are appended as they are.
void AppendFormatted(VString& out, const FormattedBytes& formatted)
{
    const char* bytes = formatted.GetBytes();
    // The string itself given as an argument is read as it was before anything was appended.
    VString original;
    bool readsItself = false;
    // One allocation for the whole message rather than one per piece.
    int64 needed = static_cast<int64>(out.GetLength()) + static_cast<int64>(formatted.GetSize());
    for (size_t i = 0; i < formatted.GetMarkerCount(); ++i) {
        const FormattedBytes::Marker& marker = formatted.GetMarker(i);
        if (marker.object == &out && !readsItself) {
            original = out;
            readsItself = true;
        }
        if (const VString* text = AsString(marker, marker.object))
            needed += text->GetLength();
    }
    if (needed <= VString::kMaxLength)
        out.EnsureSize(static_cast<int32>(needed));
    VString scratch;
    size_t from = 0;
    for (size_t i = 0; i < formatted.GetMarkerCount(); ++i) {
        const FormattedBytes::Marker& marker = formatted.GetMarker(i);
        if (marker.begin > from)
            out.AppendBlock(bytes + from, marker.begin - from, CS_UTF_8);
        out.AppendString(MarkerText(marker, marker.object == &out ? &original : marker.object, scratch));
        from = marker.end;
    }
    if (formatted.GetSize() > from)
        out.AppendBlock(bytes + from, formatted.GetSize() - from, CS_UTF_8);
}

// Copies count bytes and tells whether they were all ASCII.
bool CopyASCII(char* to, const char* from, size_t count)
{
    std::memcpy(to, from, count);
    uint64 any = 0;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64 word;
        std::memcpy(&word, from + i, 8);
        any |= word;
    }
    for (; i < count; ++i)
        any |= static_cast<uint8>(from[i]);
    return (any & 0x8080808080808080ull) == 0;
}

// Copies count units as bytes and tells whether they were all ASCII (the bytes are then right).
bool CopyASCII(char* to, const UniChar* from, size_t count)
{
    size_t i = 0;
    UniChar any = 0;
#if defined(__SSE2__)
    // Eight units at a time: a long path is most of a log message.
    __m128i anyWide = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        anyWide = _mm_or_si128(anyWide, units);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(units, units));
    }
    UniChar lanes[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), anyWide);
    for (UniChar lane : lanes)
        any |= lane;
#endif
    for (; i < count; ++i) {
        any |= from[i];
        to[i] = static_cast<char>(from[i]);
    }
    return any < 0x80;
}

}  // namespace

void VString::AppendVPrintf(const char* format, va_list argList)
{
    _Touch();
    if (format == nullptr)
        return;
    FormattedBytes formatted;
    ScanFormat(format, argList, formatted);
    AppendFormatted(*this, formatted);
}

void AppendVPrintfToUTF8(std::string& out, const char* format, va_list argList)
{
    if (format == nullptr)
        return;
    FormattedBytes formatted;
    ScanFormat(format, argList, formatted);

    // ASCII bytes with ASCII strings inserted, the usual message, go straight to UTF-8. Anything
    // else goes through the UTF-16 text, so that decoding and encoding (a pair split over two
    // pieces included) give exactly what VPrintf and ToUTF8 give.
    const VString* texts[FormattedBytes::kMaxMarkers];
    size_t markerCount = formatted.GetMarkerCount();
    size_t total = formatted.GetSize();
    bool direct = true;
    for (size_t i = 0; direct && i < markerCount; ++i) {
        const FormattedBytes::Marker& marker = formatted.GetMarker(i);
        texts[i] = AsString(marker, marker.object);
        direct = texts[i] != nullptr;
        if (direct)
            total += static_cast<size_t>(texts[i]->GetLength()) - (marker.end - marker.begin);
    }
    size_t start = out.size();
    if (direct) {
        out.resize(start + total);
        char* to = out.data() + start;
        const char* bytes = formatted.GetBytes();
        size_t from = 0;
        for (size_t i = 0; direct && i < markerCount; ++i) {
            const FormattedBytes::Marker& marker = formatted.GetMarker(i);
            direct = CopyASCII(to, bytes + from, marker.begin - from);
            to += marker.begin - from;
            size_t length = static_cast<size_t>(texts[i]->GetLength());
            direct = direct && CopyASCII(to, texts[i]->GetCPointer(), length);
            to += length;
            from = marker.end;
        }
        direct = direct && CopyASCII(to, bytes + from, formatted.GetSize() - from);
        if (direct)
            return;
        out.resize(start);
    }
    VString text;
    AppendFormatted(text, formatted);
    out += ToUTF8(text);
}

void VString::Format(const VValueBag* bag, bool removeUnknown)
{
    if (bag == nullptr || bag->IsEmpty() || fLength < 2)
        return;
    int32 position = 1;
    VString name;
    VString value;
    while (position < fLength) {
        int32 open = FindUniChar(u'{', position);
        if (open == 0)
            return;
        if (open < fLength && fString[open] == u'{') {
            position = open + 2;
            continue;
        }
        int32 close = FindUniChar(u'}', open + 1);
        if (close == 0)
            return;
        if (close + 1 < fLength && fString[close] == u'}') {
            position = close + 2;
            continue;
        }
        bool hasSpace = false;
        for (int32 i = open; i < close - 1; ++i)
            hasSpace = hasSpace || fString[i] == u' ';
        if (close == open + 1 || hasSpace) {
            position = open + 1;
            continue;
        }
        GetSubString(open + 1, close - open - 1, name);
        const VValueSingle* attribute = bag->GetAttribute(StPackedDictionaryKey(name));
        if (attribute != nullptr) {
            attribute->GetString(value);
            Replace(value, open, close - open + 1);
            position = open + value.GetLength();
        } else if (removeUnknown) {
            Remove(open, close - open + 1);
            position = open;
        } else {
            position = open + 1;
        }
    }
}

namespace {

// Cuts text at every exact occurrence of separator, keeping empty pieces.
std::vector<VString> CutAt(const VString& text, const VString& separator)
{
    std::vector<VString> pieces;
    const UniChar* units = text.GetCPointer();
    const int32 length = text.GetLength();
    const int32 separatorLength = separator.GetLength();
    int32 start = 0;
    for (;;) {
        int32 found = VString::FindRawString(units + start, length - start, separator.GetCPointer(), separatorLength);
        if (found == 0)
            break;
        pieces.emplace_back();
        text.GetSubString(start + 1, found - 1, pieces.back());
        start += found - 1 + separatorLength;
    }
    pieces.emplace_back();
    text.GetSubString(start + 1, length - start, pieces.back());
    return pieces;
}

}  // namespace

void VString::FormatWithTemplate(const VJSONObject* object, VString& out) const
{
    out.Clear();
    const VString open("{{");
    const VString close("}}");
    std::vector<VString> pieces = CutAt(*this, open);
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::vector<VString> parts = CutAt(pieces[i], close);
        if (parts.size() == 1) {
            // No placeholder here: the braces that opened it stay.
            if (i > 0)
                out.AppendString(open);
            out.AppendString(pieces[i]);
            continue;
        }
        if (object != nullptr) {
            VJSONValue value = object->GetPropertyWithPath(parts[0]);
            if (!value.IsNullOrUndefined()) {
                VString text;
                value.GetString(text);
                out.AppendString(text);
            }
        }
        for (size_t p = 1; p < parts.size(); ++p)
            out.AppendString(parts[p]);
    }
}

void VString::GetTime(VTime& out) const { out.FromString(*this); }

void VString::GetDuration(VDuration& out) const { out.FromString(*this); }

void VString::FromTime(const VTime& value) { value.GetString(*this); }

void VString::FromDuration(const VDuration& value) { value.GetString(*this); }

}  // namespace qarn
