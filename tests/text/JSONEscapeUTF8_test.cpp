// A JSON string escaped straight into UTF-8, and the same string escaped in UTF-16, against the
// bytes written out by hand, with the character of interest at every position the block steps,
// the pieces and the short-text path can meet it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolbox/json/JSONOptions.h"
#include "toolbox/text/JSONEscape_p.h"
#include "toolbox/text/VString.h"

namespace qarn {
namespace {

struct EscapeRow {
    const char* name;
    std::u16string units;
    uint32 options;
    std::string bytes;
};

const std::vector<EscapeRow>& EscapeRows()
{
    static const std::vector<EscapeRow> rows = {
        {"plain and slash", u"a/b", 0, "a/b"},
        {"named escapes", u"\b\t\n\f\r\"\\", 0, "\\b\\t\\n\\f\\r\\\"\\\\"},
        {"other controls and DEL", std::u16string(u"\0\x01\x1F\x7F", 4), 0, "\\u0000\\u0001\\u001F\\u007F"},
        {"& and ' as they are", u"&'", 0, "&'"},
        {"& and ' escaped", u"&'", JSON_EscapeAmpersandAndApostrophe, "\\u0026\\u0027"},
        {"two and three bytes", u"\u00E9\u07FF\u0800\u20AC\uFFFF", 0,
         "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
        {"pair", u"\U0001F600", 0, "\xF0\x9F\x98\x80"},
        {"units that saturate when narrowed", u"\u0100\u7FFF\u8000", 0, "\xC4\x80\xE7\xBF\xBF\xE8\x80\x80"},
        {"lone low, then high before a letter", u"\xDC00\xD800x", 0, "\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {"lone high, at the end or before a letter", u"\xD83D", 0, "\xEF\xBF\xBD"},
    };
    return rows;
}

// The row's units behind prefix ASCII letters and before suffix ones.
std::u16string Padded(const EscapeRow& row, size_t prefix, size_t suffix)
{
    return std::u16string(prefix, u'p') + row.units + std::u16string(suffix, u's');
}

std::string Expected(const EscapeRow& row, size_t prefix, size_t suffix)
{
    return std::string(prefix, 'p') + row.bytes + std::string(suffix, 's');
}

// In a block of exactly the room the writer may use, so that the sanitizers see a write past it;
// the input is on the heap too (past the short-string buffer), for reads past it.
std::string EscapedUTF8(const std::u16string& units, uint32 options, EUTF8Kernel kernel)
{
    std::vector<uint8> out(MaxJSONUTF8Bytes(static_cast<int32>(units.size())));
    uint8* end = WriteJSONEscapedUTF8(out.data(), units.data(), static_cast<int32>(units.size()), options, kernel);
    EXPECT_LE(end - out.data(), static_cast<ptrdiff_t>(MaxJSONUTF8Bytes(static_cast<int32>(units.size()))));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(end - out.data()));
}

// Positions around the block widths (8 and 16 units), the short-text bound (24) and the piece
// (512 units), and room past them.
constexpr size_t kPrefixes[] = {0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 63, 64, 65, 505, 510, 511, 512, 513, 1030};
constexpr size_t kSuffixes[] = {0, 1, 8, 17, 70};

TEST(JSONEscapeUTF8Test, EveryKernelWritesTheEscapedBytesAtEveryPosition)
{
    for (const EscapeRow& row : EscapeRows()) {
        for (size_t prefix : kPrefixes) {
            for (size_t suffix : kSuffixes) {
                const std::u16string units = Padded(row, prefix, suffix);
                const std::string expected = Expected(row, prefix, suffix);
                for (EUTF8Kernel kernel : {EUTF8Kernel::kBest, EUTF8Kernel::kPortable}) {
                    EXPECT_EQ(EscapedUTF8(units, row.options, kernel), expected)
                        << row.name << " after " << prefix << " and before " << suffix << " letters, kernel "
                        << static_cast<int>(kernel);
                }
            }
        }
    }
}

TEST(JSONEscapeUTF8Test, UTF16EscapesAreTheSameAtEveryPosition)
{
    for (const EscapeRow& row : EscapeRows()) {
        for (size_t prefix : kPrefixes) {
            for (size_t suffix : kSuffixes) {
                const std::u16string units = Padded(row, prefix, suffix);
                VString text;
                text.FromUniString(units.data(), static_cast<int32>(units.size()));
                VString escaped;
                ASSERT_EQ(text.GetJSONString(escaped, JSON_WithQuotes | row.options), VE_OK);
                // The quotation marks keep a lone high surrogate from ending the text.
                std::string quoted(1, '"');
                quoted += Expected(row, prefix, suffix);
                quoted += '"';
                EXPECT_EQ(ToUTF8(escaped), quoted)
                    << row.name << " after " << prefix << " and before " << suffix << " letters";
            }
        }
    }
}

TEST(JSONEscapeUTF8Test, TheWorstCaseFillsTheRoomExactly)
{
    // Every unit six bytes, across pieces.
    const std::u16string controls(1500, u'\x01');
    std::string expected;
    for (size_t i = 0; i < controls.size(); ++i)
        expected += "\\u0001";
    for (EUTF8Kernel kernel : {EUTF8Kernel::kBest, EUTF8Kernel::kPortable})
        EXPECT_EQ(EscapedUTF8(controls, 0, kernel), expected) << static_cast<int>(kernel);
}

TEST(JSONEscapeUTF8Test, PairsAcrossPiecesStayWhole)
{
    // Emoji at every unit offset, so that one of them straddles each piece boundary.
    for (size_t lead = 0; lead < 3; ++lead) {
        std::u16string units(lead, u'x');
        std::string expected(lead, 'x');
        while (units.size() < 1600) {
            units += u"\U0001F600";
            expected += "\xF0\x9F\x98\x80";
        }
        for (EUTF8Kernel kernel : {EUTF8Kernel::kBest, EUTF8Kernel::kPortable})
            EXPECT_EQ(EscapedUTF8(units, 0, kernel), expected) << lead << " letters first";
    }
}

TEST(JSONEscapeUTF8Test, UnescapedTextIsEncodedWithLoneSurrogatesReplaced)
{
    const struct {
        std::u16string units;
        std::string bytes;
    } rows[] = {
        {u"a\n\"\u00E9", "a\n\"\xC3\xA9"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"x\xD800", "x\xEF\xBF\xBD"},
        {u"\xDC00", "\xEF\xBF\xBD"},
    };
    for (const auto& row : rows) {
        std::vector<uint8> out(MaxJSONUTF8Bytes(static_cast<int32>(row.units.size())));
        uint8* end = WriteUnescapedUTF8(out.data(), row.units.data(), static_cast<int32>(row.units.size()));
        const std::string written(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(end - out.data()));
        EXPECT_EQ(written, row.bytes);
    }
}

}  // namespace
}  // namespace qarn
