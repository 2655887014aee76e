// JSON text read as UTF-8 by our reader and by RapidJSON with full-precision numbers. Whatever
// RapidJSON accepts our reader accepts too, lenient and strict alike, and reads to the same tree:
// the same types, numbers equal bit for bit, the same strings, members in the same order.
//
// Where RapidJSON misreads a number (1e-324 gives NaN), the C library's correctly rounded reading
// of its text decides; where its full-precision conversion could read past its table of powers of
// ten (many digits with a far exponent, such as 0.000...0e-300), the C library's reading alone is
// the reference.
// Where the two models differ by design, RapidJSON's tree is first read as ours would be:
// - a repeated member name keeps the position of its first occurrence and takes the last value;
// - RapidJSON keeps an integer as an integer, so "-0" is its integer 0: either zero agrees;
// - an object with a string member "__PRIVATE_BINARY_OBJECT" is our binary form, decoded into
//   another value, so such an input is left out;
// - nesting at or past our reader's limit is refused by ours only, so such an input is left out;
// - a number past the double range reads as our reader's conversion gives it, where RapidJSON
//   refuses it, reads a wrong finite number or reads outside its tables: such an input is left
//   out before RapidJSON converts it.
// - a UTF-8 byte-order mark is skipped by RapidJSON's text entry and left by ours to the file
//   reader, so the first reading, which does not skip it, leaves such an input out.
// Input RapidJSON refuses (ill-formed UTF-8, escaped high surrogates without their pair, any form
// outside the JSON grammar) is not compared: our reader is lenient about it by design.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "fuzz/support/FuzzEnvironment.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/json/JSONOptions.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONValue.h"

namespace qarn::fuzz {
namespace {

constexpr unsigned kRapidJSONFlags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag;

// A UTF-16 text as UTF-8, an unpaired surrogate as the three bytes of its own code point, which
// is how RapidJSON stores an escaped low surrogate that has no high one before it.
std::string AsUTF8(const VString& text)
{
    std::string out;
    const UniChar* units = text.GetCPointer();
    const int32 count = text.GetLength();
    for (int32 i = 0; i < count; ++i) {
        uint32_t code = units[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::string RapidString(const rapidjson::Value& value)
{
    return std::string(value.GetString(), value.GetStringLength());
}

// Whether RapidJSON's full-precision conversion of a number's text could look up a power of ten
// past its table (decimal exponents -348 to 347). It looks up the exponent of the point's place,
// less up to 19 digits, and trimming leading zeros moves that place down by one each: bounded here
// from the digit counts and the written exponent, with a margin.
bool IsOutsideRapidJSONTable(const std::string& text)
{
    size_t at = text[0] == '-' ? 1 : 0;
    int64_t integerDigits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        ++integerDigits;
    int64_t digits = integerDigits;
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
            ++digits;
    }
    int64_t exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        const bool negative = text[at] == '-';
        if (text[at] == '-' || text[at] == '+')
            ++at;
        for (; at < text.size(); ++at)
            exponent = std::min<int64_t>(exponent * 10 + (text[at] - '0'), 1000000);
        if (negative)
            exponent = -exponent;
    }
    return integerDigits - digits + exponent - 19 < -340 || integerDigits + exponent > 340;
}

// Reads the numbers' texts alone, before RapidJSON converts any: a number past the double range
// leaves the input out, and one whose conversion could read past RapidJSON's table of powers of
// ten makes the input read with RapidJSON's default flags, its numbers judged by the C library's
// reading alone.
struct NumberCheck : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NumberCheck> {
    bool RawNumber(const char* text, rapidjson::SizeType length, bool)
    {
        const std::string number(text, length);
        pastRange = pastRange || std::isinf(std::strtod(number.c_str(), nullptr));
        outsideTable = outsideTable || IsOutsideRapidJSONTable(number);
        return true;
    }
    bool pastRange = false;
    bool outsideTable = false;
};

// Inputs whose agreement our model does not define: see the list at the top.
bool IsLeftOut(const rapidjson::Value& value, int32 depth)
{
    if ((value.IsArray() || value.IsObject()) && depth >= VJSONImporter::kMaxNestingDepth)
        return true;
    if (value.IsArray()) {
        for (const auto& item : value.GetArray()) {
            if (IsLeftOut(item, depth + 1))
                return true;
        }
    } else if (value.IsObject()) {
        for (const auto& member : value.GetObject()) {
            if (member.value.IsString() && RapidString(member.name) == "__PRIVATE_BINARY_OBJECT")
                return true;
            if (IsLeftOut(member.value, depth + 1))
                return true;
        }
    }
    return false;
}

// The members of a RapidJSON object as our object holds them: first position, last value.
std::vector<std::pair<std::string, const rapidjson::Value*>> Members(const rapidjson::Value& object)
{
    std::vector<std::pair<std::string, const rapidjson::Value*>> members;
    std::unordered_map<std::string, size_t> positions;
    for (const auto& member : object.GetObject()) {
        std::string name = RapidString(member.name);
        auto [found, added] = positions.emplace(name, members.size());
        if (added)
            members.emplace_back(std::move(name), &member.value);
        else
            members[found->second].second = &member.value;
    }
    return members;
}

uint64_t Bits(double number)
{
    uint64_t bits;
    std::memcpy(&bits, &number, sizeof(bits));
    return bits;
}

// The first difference met, as a path and both sides, or empty when the trees agree.
// Without fullPrecision, RapidJSON's numbers are not compared: the C library's reading alone is.
std::string Difference(const VJSONValue& ours, const rapidjson::Value& theirs, const rapidjson::Value& texts,
                       bool fullPrecision, const std::string& path)
{
    char text[160];
    if (theirs.IsNull() || theirs.IsFalse() || theirs.IsTrue()) {
        const JSONType expected = theirs.IsNull() ? JSON_null : theirs.IsFalse() ? JSON_false : JSON_true;
        if (ours.GetType() == expected)
            return {};
        std::snprintf(text, sizeof(text), "type %d, RapidJSON's type %d", static_cast<int>(ours.GetType()),
                      static_cast<int>(expected));
        return path + ": " + text;
    }
    if (theirs.IsNumber()) {
        if (!ours.IsNumber())
            return path + ": not a number";
        const double number = ours.GetNumber();
        // An integer keeps no sign for zero.
        const double expected = theirs.IsDouble() ? theirs.GetDouble()
                                : theirs.IsUint64()   ? static_cast<double>(theirs.GetUint64())
                                                      : static_cast<double>(theirs.GetInt64());
        if (fullPrecision &&
            (Bits(number) == Bits(expected) || (!theirs.IsDouble() && number == 0 && expected == 0)))
            return {};
        // RapidJSON misreads some numbers (1e-324 gives NaN): the C library's correctly rounded
        // reading decides which side is wrong.
        const double reference = std::strtod(texts.GetString(), nullptr);
        if (Bits(number) == Bits(reference))
            return {};
        std::snprintf(text, sizeof(text), "%s read as %.17g (%a), RapidJSON's %.17g (%a)", texts.GetString(), number,
                      number, expected, expected);
        return path + ": " + text;
    }
    if (theirs.IsString()) {
        VString string;
        if (!ours.IsString() || ours.GetString(string) != VE_OK)
            return path + ": not a string";
        const std::string mine = AsUTF8(string);
        if (mine == RapidString(theirs))
            return {};
        return path + ": string \"" + mine + "\", RapidJSON's \"" + RapidString(theirs) + "\"";
    }
    if (theirs.IsArray()) {
        const VJSONArray* array = ours.IsArray() ? ours.GetArray() : nullptr;
        if (array == nullptr)
            return path + ": not an array";
        if (array->GetCount() != theirs.Size())
            return path + ": " + std::to_string(array->GetCount()) + " items, RapidJSON's " + std::to_string(theirs.Size());
        for (rapidjson::SizeType i = 0; i < theirs.Size(); ++i) {
            std::string found = Difference(array->GetAt(i), theirs[i], texts[i], fullPrecision, path + "[" + std::to_string(i) + "]");
            if (!found.empty())
                return found;
        }
        return {};
    }
    const VJSONObject* object = ours.IsObject() ? ours.GetObject() : nullptr;
    if (object == nullptr)
        return path + ": not an object";
    const auto members = Members(theirs);
    const auto memberTexts = Members(texts);
    size_t index = 0;
    for (VJSONPropertyConstOrderedIterator it(object); it.IsValid(); ++it, ++index) {
        const std::string name = AsUTF8(it.GetName());
        if (index >= members.size())
            return path + ": extra member \"" + name + "\"";
        if (name != members[index].first)
            return path + ": member " + std::to_string(index) + " \"" + name + "\", RapidJSON's \"" +
                   members[index].first + "\"";
        std::string found = Difference(it.GetValue(), *members[index].second, *memberTexts[index].second,
                                       fullPrecision, path + "." + name);
        if (!found.empty())
            return found;
    }
    if (index != members.size())
        return path + ": " + std::to_string(index) + " members, RapidJSON's " + std::to_string(members.size());
    return {};
}

void Compare(const VString& text, uint32 options, const rapidjson::Document& theirs, const rapidjson::Document& texts,
             bool fullPrecision)
{
    StErrorContextInstaller errors(false, true);
    VJSONValue ours;
    if (VJSONImporter::ParseString(text, ours, options) != VE_OK) {
        std::fprintf(stderr, "options 0x%x: our reader refused a document RapidJSON read\n", options);
        Fail("our reader refused valid JSON");
    }
    const std::string found = Difference(ours, theirs, texts, fullPrecision, "$");
    if (!found.empty()) {
        std::fprintf(stderr, "options 0x%x: %s\n", options, found.c_str());
        Fail("the two readers read different trees");
    }
}

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qarn;
    const char* bytes = reinterpret_cast<const char*>(data);
    // Numbers kept as their text: first to leave out numbers past the range, then to let the C
    // library referee where the two readings of a number differ. The plain memory stream does
    // not skip a byte-order mark.
    constexpr unsigned kAsText = fuzz::kRapidJSONFlags | rapidjson::kParseNumbersAsStringsFlag;
    fuzz::NumberCheck numbers;
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(bytes, size);
    if (reader.Parse<kAsText>(stream, numbers).IsError() || numbers.pastRange)
        return 0;
    const bool fullPrecision = !numbers.outsideTable;
    rapidjson::Document theirs;
    if (fullPrecision)
        theirs.Parse<fuzz::kRapidJSONFlags>(bytes, size);
    else
        theirs.Parse<rapidjson::kParseValidateEncodingFlag>(bytes, size);
    if (theirs.HasParseError() || fuzz::IsLeftOut(theirs, 0))
        return 0;
    rapidjson::Document texts;
    texts.Parse<kAsText>(bytes, size);
    VString text;
    text.FromBlock(data, size, CS_UTF_8);
    fuzz::Compare(text, 0, theirs, texts, fullPrecision);
    fuzz::Compare(text, JSON_Strict, theirs, texts, fullPrecision);
    return 0;
}
