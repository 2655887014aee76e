/*
 * Formats texts through printf-style calls, brace placeholders filled from a value bag and
 * double-brace templates filled from a JSON object, and checks the exact output. The printf cases
 * run through Formatted, which formats the same arguments twice, once into a VString and once
 * straight to UTF-8, and reports any difference before returning the text. Expected values are
 * therefore UTF-8 bytes. The bag and JSON cases are tables of rows, each formatting a fresh string
 * so that no row depends on the one before.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <new>
#include <string>
#include <sys/mman.h>

#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VDuration.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VTime.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {
namespace {

// What VPrintf makes, checked against the same formatting done straight to UTF-8.
std::string Formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Formatting uses up a va_list, so the second pass needs its own copy, taken before VPrintf
    // reads the first. Both lists must be ended before the function returns.
    va_list again;
    va_copy(again, args);
    // The two targets start with text to show opposite rules: VPrintf replaces "previous text",
    // while AppendVPrintfToUTF8 must keep "kept " in front of its output.
    VString text("previous text");
    text.VPrintf(format, args);
    std::string direct("kept ");
    AppendVPrintfToUTF8(direct, format, again);
    va_end(again);
    va_end(args);
    std::string result = ToUTF8(text);
    EXPECT_EQ(direct, "kept " + result) << "straight to UTF-8, format " << format;
    return result;
}

TEST(VStringFormatTest, PrintfWithTheToolboxConversions)
{
    VString box("box");
    VString name("name");
    VLong twelve(12);
    EXPECT_EQ(Formatted("%d items in %S", 3, &box), "3 items in box");
    // The cast matters because a bare nullptr tells the variadic call nothing about the type. A
    // null object prints a marker text instead of stopping the formatting.
    EXPECT_EQ(Formatted("%d items in %S", 3, static_cast<VString*>(nullptr)), "3 items in @@invalid VObject@@");
    EXPECT_EQ(Formatted("%S = %A\n", &name, &twelve), "name = 12\n");
    // The VLong is a live object but not a string, so %S names VString in its marker, unlike the
    // VObject marker for something that is no object at all.
    EXPECT_EQ(Formatted("%S", &twelve), "@@invalid VString@@");
    EXPECT_EQ(Formatted("%A", &box), "box") << "a string is a single value";
    VValueBag* bag = new VValueBag();
    EXPECT_EQ(Formatted("%A", bag), "@@invalid VValueSingle@@");
    bag->Release();
    EXPECT_EQ(Formatted("[%V]", &twelve), "[12]");

    // Inserted texts are taken literally, even when they look like markers or conversions.
    VString tricky(";;;0x1;;; 100% %d");
    EXPECT_EQ(Formatted("<%S|%S>", &tricky, &box), "<;;;0x1;;; 100% %d|box>");
    VString nonASCII(u"\u00e9t\u00e9 \U0001F600");
    EXPECT_EQ(Formatted("%s %S", "caf\xc3\xa9", &nonASCII), "caf\xc3\xa9 \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80");
    // Long texts with one character past ASCII anywhere: the first, a later block, the last.
    for (const char16_t* unit : {u"\u0080", u"\u00ff", u"\u4e2d", u"\U0001F600"}) {
        // Each text has 40 letters around the one character, so position 0 puts it first and
        // position 40 puts it last.
        for (size_t at : {size_t(0), size_t(13), size_t(40)}) {
            std::u16string units = std::u16string(at, u'a') + unit + std::u16string(40 - at, u'a');
            VString text(units.c_str());
            std::string expected = ToUTF8(text);
            EXPECT_EQ(Formatted("<%S>", &text), "<" + expected + ">") << "at " << at;
        }
    }
    // A surrogate pair split over two inserted texts is one character once they are joined.
    VString high(u"a\xD83D");
    // The literal is split in two because a hex escape takes in all hex digits after it, and b is
    // one. Joined, D83D and DE00 make U+1F600, which is F0 9F 98 80 in UTF-8.
    VString low(u"\xDE00" u"b");
    EXPECT_EQ(Formatted("%S%S", &high, &low), "a\xf0\x9f\x98\x80" "b");

    // The string itself as an argument is read as it was before the call.
    VString self("ab");
    // Both %S must read "ab" although the target is being appended to, so the result is "ab"
    // followed by "ab-ab".
    self.AppendPrintf("%S-%S", &self, &self);
    EXPECT_EQ(ToUTF8(self), "abab-ab");
}

// An argument that is not a live toolbox object is never used as one, whatever it points to.
TEST(VStringFormatTest, ArgumentsThatAreNotToolboxObjects)
{
    const char* cString = "a plain C string of some length";
    int number = 42;
    // Building the string in local storage keeps the memory readable after the destructor has run,
    // so the row tests a dead object and not an unreadable address.
    alignas(VString) unsigned char storage[sizeof(VString)];
    VString* destroyed = new (storage) VString("gone");
    destroyed->~VString();
    // With PROT_NONE a plain read through this pointer would end the process, so the row passes
    // only if the formatter finds out without one.
    void* unmapped = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unmapped, MAP_FAILED);
    struct Row {
        const char* name;
        const void* argument;
    };
    // Of the two C string addresses one is always odd, so the rows cover a pointer that cannot be
    // aligned for an object as well as its neighbour.
    const Row rows[] = {
        {"C string", cString},
        {"C string, one past the start", cString + 1},
        {"int", &number},
        {"destroyed string", destroyed},
        {"page that cannot be read", unmapped},
        {"small address", reinterpret_cast<const void*>(uintptr_t{64})},
    };
    for (const Row& row : rows) {
        for (const char* format : {"<%S>", "<%A>", "<%V>"})
            EXPECT_EQ(Formatted(format, row.argument), "<@@invalid VObject@@>") << row.name << ", " << format;
        VString text;
        // The %d after the rejected argument shows that the argument list stays in step: the 2 is
        // still read from its own place.
        text.Printf("%d %S %d", 1, row.argument, 2);
        EXPECT_EQ(ToUTF8(text), "1 @@invalid VObject@@ 2") << row.name;
    }
    munmap(unmapped, 4096);

    // Live objects of every kind still pass, on the heap and on the stack.
    VString* onHeap = new VString("heap");
    VLong seven(7);
    EXPECT_EQ(Formatted("%S %A %V", onHeap, &seven, &seven), "heap 7 7");
    delete onHeap;
}

TEST(VStringFormatTest, CConversionsTakeTheirArgumentsInOrder)
{
    VString s("S");
    // 2 to the power 40 does not fit in 32 bits, so reading it with too small a width would show
    // in the printed number.
    long long big = 1LL << 40;
    EXPECT_EQ(Formatted("%5d|%-5s|%05.1f|%%|%S", 42, "ab", 3.14159, &s), "   42|ab   |003.1|%|S");
    // Each star takes an int of its own before the value: 4 is the width for 7, and 2 is the
    // precision that cuts "abcdef" to "ab".
    EXPECT_EQ(Formatted("%*d|%.*s|%S", 4, 7, 2, "abcdef", &s), "   7|ab|S");
    EXPECT_EQ(Formatted("%d %d %d %d|%S", 0, -7, INT_MAX, INT_MIN, &s), "0 -7 2147483647 -2147483648|S");
    // %hhd reduces 300 to a signed char: 300 - 256 = 44.
    EXPECT_EQ(Formatted("%lld %llu %lx %zu %hhd %c %S", big, 18446744073709551615ULL, 255L, size_t(9), 300, 'x', &s),
              "1099511627776 18446744073709551615 ff 9 44 x S");
    EXPECT_EQ(Formatted("%.14G %g %e %S", 0.1 + 0.2, 1e20, 1.5, &s), "0.3 1e+20 1.500000e+00 S");
    EXPECT_EQ(Formatted("%Lf %S", 2.5L, &s), "2.500000 S");
    EXPECT_EQ(Formatted("%ls %S", L"wide", &s), "wide S");
    int written = 0;
    // %n still has to consume its pointer, otherwise %S would receive the address of written
    // instead of s.
    EXPECT_EQ(Formatted("ab%ncd %S", &written, &s), "abcd S");
    EXPECT_EQ(written, 0) << "nothing is written through %n";

    VString text("keep ");
    text.AppendPrintf("%d", 1);
    EXPECT_EQ(ToUTF8(text), "keep 1");
    text.Printf("%s", "fresh");
    EXPECT_EQ(ToUTF8(text), "fresh");
}

TEST(VStringFormatTest, TheCFormattedPartIsCutAt1023Bytes)
{
    VString s("[inserted]");
    std::string longText(1100, 'x');
    EXPECT_EQ(Formatted("%s", longText.c_str()).size(), 1023u);

    // An inserted text counts only by its marker, and is not cut.
    std::string bigInsert(5000, 'y');
    VString big(bigInsert.c_str());
    // The marker is ";;;", the pointer text and ";;;". After 1000 bytes it still fits under 1023
    // as long as the pointer text has at most 17 characters; the 5000 inserted units then come on
    // top.
    EXPECT_EQ(Formatted("%s%S", std::string(1000, 'x').c_str(), &big), std::string(1000, 'x') + bigInsert);

    // A marker cut by the limit stops the replacements: the rest of its bytes stay, the texts
    // after it are dropped.
    std::string result = Formatted("%s%S%S", std::string(1015, 'x').c_str(), &s, &s);
    // After 1015 bytes only 8 are left: the three semicolons and the first five characters of the
    // pointer text. Without its end the marker is not recognised.
    EXPECT_EQ(result.size(), 1023u);
    EXPECT_EQ(result.substr(1015, 3), ";;;");
    EXPECT_EQ(result.find("[inserted]"), std::string::npos);

    // A marker reads as the C library writes a pointer: cut one byte short of its end, what is
    // left of it is that text.
    for (const VString* object : {static_cast<const VString*>(&s), static_cast<const VString*>(nullptr)}) {
        char marker[64];
        std::snprintf(marker, sizeof(marker), ";;;%p;;;", static_cast<const void*>(object));
        std::string markerText(marker);
        // The lead makes the whole exactly 1024 bytes, one over the limit. A marker of 20
        // characters gets a lead of 1004 and keeps 19 of them.
        size_t lead = 1023 - markerText.size() + 1;
        EXPECT_EQ(Formatted("%s%S", std::string(lead, 'x').c_str(), object),
                  std::string(lead, 'x') + markerText.substr(0, markerText.size() - 1));
    }

    // The format itself is cut too.
    std::string longFormat(2000, 'f');
    EXPECT_EQ(Formatted((longFormat + "%S").c_str(), &s), std::string(1023, 'f'));
}

TEST(VStringFormatTest, BagPlaceholders)
{
    VValueBag* bag = new VValueBag();
    bag->SetString("LogFilePath", VString("/tmp/x.txt"));
    bag->SetLong("count", 3);
    bag->SetAttribute("flag", VBoolean(true));
    bag->SetAttribute("ratio", VReal(0.1 + 0.2));
    bag->SetAttribute("span", VDuration(1500));
    // The value looks like its own placeholder. Inserted text must not be scanned again, or this
    // replacement would never come to an end.
    bag->SetString("self", VString("{self}"));
    struct Row {
        const char* text;
        bool removeUnknown;
        const char* expected;
    };
    // Doubled opening braces, a name with a space and an empty pair are not placeholders, so
    // removal of unknown names leaves them too. Only a well-formed name that the bag lacks, such
    // as {Missing}, disappears when removeUnknown is set.
    const Row rows[] = {
        {"File '{LogFilePath}'", false, "File '/tmp/x.txt'"},
        {"{{LogFilePath}}", false, "{{LogFilePath}}"},
        {"{Log File}", false, "{Log File}"},
        {"{Missing}", true, ""},
        {"{Missing}", false, "{Missing}"},
        {"{}", true, "{}"},
        {"{count} {flag} {ratio} {span}", false, "3 true 0.3 1500"},
        {"{self}{self}", false, "{self}{self}"},
        {"a{Missing}b{count}", true, "ab3"},
        {"{count}}", false, "3}"},
        {"{count}}x", false, "{count}}x"},
        {"{", false, "{"},
        {"{count", false, "{count"},
    };
    for (const Row& row : rows) {
        VString text(row.text);
        text.Format(bag, row.removeUnknown);
        EXPECT_EQ(ToUTF8(text), row.expected) << row.text;
    }

    VString untouched("{count}");
    // With a null bag, and below with an empty one, the text stays as it is even though removal of
    // unknown names is asked for.
    untouched.Format(nullptr, true);
    EXPECT_EQ(ToUTF8(untouched), "{count}");
    VValueBag* empty = new VValueBag();
    untouched.Format(empty, true);
    EXPECT_EQ(ToUTF8(untouched), "{count}");
    empty->Release();
    bag->Release();
}

TEST(VStringFormatTest, JSONTemplates)
{
    VRefPtr<VJSONObject> object(new VJSONObject(), true);
    // The dotted path stores name inside a nested user object, and the template reaches it by the
    // same path.
    object->SetPropertyWithPath(VString("user.name"), VJSONValue(VString("Ann")));
    object->SetProperty(VString("count"), VJSONValue(3.0));
    object->SetProperty(VString("ratio"), VJSONValue(0.5));
    object->SetProperty(VString("ok"), VJSONValue(true));
    object->SetProperty(VString("nothing"), VJSONValue::sNull);
    object->SetProperty(VString("a"), VJSONValue(VString("X")));
    struct Row {
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        {"Hello {{user.name}}!", "Hello Ann!"},
        {"{{count}} at {{ratio}}, {{ok}}", "3 at 0.5, true"},
        {"[{{nothing}}][{{missing}}][{{user.missing}}]", "[][][]"},
        {"plain text", "plain text"},
        {"", ""},
        {"{{a}}{{a}}", "XX"},
        // What "}}" ends is a path even without an opening "{{"; further "}}" are dropped.
        {"a}}b", "Xb"},
        {"x{{a}}y}}z", "xXyz"},
        // A "{{" that nothing closes is text.
        {"a {{b", "a {{b"},
        {"{{a}} {{b", "X {{b"},
        {"{a}", "{a}"},
    };
    for (const Row& row : rows) {
        // Starting from "previous" shows that the output is replaced, which the row with an empty
        // text depends on.
        VString out("previous");
        VString(row.text).FormatWithTemplate(object.Get(), out);
        EXPECT_EQ(ToUTF8(out), row.expected) << row.text;
    }
    VString out;
    // Without an object each path counts as missing and gives an empty text, while the literal
    // parts remain.
    VString("Hello {{user.name}}!").FormatWithTemplate(nullptr, out);
    EXPECT_EQ(ToUTF8(out), "Hello !");
}

TEST(VStringFormatTest, NumberConversions)
{
    EXPECT_EQ(ToUTF8(ToString(9223372036854775808UL)), "9223372036854775808");
    // The smallest int is written as a subtraction because 2147483648 is not an int literal;
    // negating it would have a wider type and pick another overload.
    EXPECT_EQ(ToUTF8(ToString(-2147483647 - 1)), "-2147483648");
    EXPECT_EQ(ToUTF8(ToString(static_cast<long long>(-9223372036854775807LL - 1))), "-9223372036854775808");
    EXPECT_EQ(ToUTF8(ToString(18446744073709551615ULL)), "18446744073709551615");
    EXPECT_EQ(ToUTF8(ToString(12) + VString(" items")), "12 items");
}

}  // namespace
}  // namespace qarn
