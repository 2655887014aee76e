/*
 * Pins down the exact XML text that VValueBag::DumpXML writes, and the answers of
 * NeedsEscapeSequence. Each dump test fills a bag, passes it through Dump, which converts the
 * result to UTF-8, and compares the output byte for byte, so a changed line feed or tab fails as
 * surely as a wrong value. Character data is stored as an attribute under the key from
 * CDataAttributeName and comes out between the tags, while child bags come from AddElement.
 * Table-driven tests put the row's name in the failure message.
 */
#include "toolbox/values/VValueBag.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "toolbox/text/VString.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"
#include "toolbox/values/VReal.h"

namespace qarn {
namespace {

using BagRef = VRefPtr<VValueBag>;

// The true makes the pointer take over the reference that comes with new instead of adding one, so
// the bag goes away with its last holder.
BagRef NewBag()
{
    return BagRef(new VValueBag(), true);
}

std::string Dump(const VValueBag& bag, const char* name, bool indented)
{
    VString out;
    bag.DumpXML(out, VString(name), indented);
    return ToUTF8(out);
}

// A UTF-16 text given as units, so that tests can hold unpaired surrogates and U+FFFE.
VString Units(const std::u16string& units)
{
    // The cast relies on UniChar being as wide as char16_t. The length counts units, so a
    // surrogate pair counts as two.
    VString text;
    text.FromUniString(reinterpret_cast<const UniChar*>(units.data()), static_cast<int32>(units.size()));
    return text;
}

TEST(VValueBagXMLTest, AttributesInOrderAfterRemovalAndChange)
{
    BagRef bag = NewBag();
    bag->SetLong("a", 1);
    bag->SetLong("b", 2);
    bag->SetLong("c", 3);
    EXPECT_EQ(Dump(*bag, "x", false), "<x a=\"1\" b=\"2\" c=\"3\"/>");
    bag->RemoveAttribute("b");
    // Setting an existing name replaces the value where it stands, so a stays ahead of c.
    bag->SetLong("a", 5);
    EXPECT_EQ(Dump(*bag, "x", false), "<x a=\"5\" c=\"3\"/>");
}

TEST(VValueBagXMLTest, CharacterData)
{
    struct Row {
        const char* name;
        // Literals are split after a hex escape where a letter such as b follows, because the
        // compiler would otherwise read that letter as another hex digit.
        std::u16string text;
        std::string compact;
    };
    // The text ]]> would end a section early, so for a]]>b the first section closes after a, the
    // two brackets stand as plain text, and a second section holds >b; a reader joins them back to
    // a]]>b. A line feed between words calls for a section, but text of nothing but spaces and
    // line breaks is written plainly with the breaks dropped, which leaves three spaces in that
    // row.
    const Row rows[] = {
        {"plain", u"hello world", "<x>hello world</x>"},
        {"closing marker split", u"a]]>b", "<x><![CDATA[a]]>]]<![CDATA[>b]]></x>"},
        {"two closing markers", u"]]>]]>", "<x><![CDATA[]]>]]<![CDATA[>]]>]]<![CDATA[>]]></x>"},
        {"less-than sign", u"a<b", "<x><![CDATA[a<b]]></x>"},
        {"apostrophe", u"it's", "<x><![CDATA[it's]]></x>"},
        {"words on two lines", u"one\ntwo", "<x><![CDATA[one\ntwo]]></x>"},
        {"tab inside words", u"a\tb", "<x><![CDATA[a\tb]]></x>"},
        {"spaces and line feeds only", u" \n \r\n ", "<x>   </x>"},
        {"empty", u"", "<x></x>"},
        {"controls and non-characters left out", u"a\x01" u"b\xFFFE\xFFFF" u"c", "<x>abc</x>"},
        {"unpaired surrogates left out", u"a\xD800" u"b\xDC00" u"c", "<x>abc</x>"},
        {"surrogate pair kept", u"\xD83D\xDE00", "<x>\xF0\x9F\x98\x80</x>"},
        {"controls left out of a section", u"<\x01\x1F>", "<x><![CDATA[<>]]></x>"},
    };
    for (const Row& row : rows) {
        BagRef bag = NewBag();
        bag->SetString(VValueBag::CDataAttributeName(), Units(row.text));
        EXPECT_EQ(Dump(*bag, "x", false), row.compact) << row.name;
    }
}

TEST(VValueBagXMLTest, TextOfAnotherKindIsWrittenAsItsText)
{
    BagRef bag = NewBag();
    bag->SetLong(VValueBag::CDataAttributeName(), 42);
    // The dump is indented, yet the closing tag stays on the line because text was written before
    // it.
    EXPECT_EQ(Dump(*bag, "x", true), "<x>42</x>");
}

TEST(VValueBagXMLTest, AttributeValues)
{
    struct Row {
        const char* name;
        // A function rather than a value, so that each row can call the typed setter it is about.
        std::function<void(VValueBag&)> set;
        std::string compact;
    };
    const Row rows[] = {
        {"markup escaped", [](VValueBag& b) { b.SetString("v", "a<b>&\"'"); }, "<x v=\"a&lt;b&gt;&amp;&quot;&apos;\"/>"},
        // A reader would turn line breaks and tabs standing in a value into spaces.
        {"line breaks and tabs as references", [](VValueBag& b) { b.SetString("v", "1\t2\n3\r4"); },
         "<x v=\"1&#x9;2&#xA;3&#xD;4\"/>"},
        {"controls left out", [](VValueBag& b) { b.SetString("v", Units(u"a\x01\xD800" u"b\xFFFF")); }, "<x v=\"ab\"/>"},
        {"non-ASCII kept", [](VValueBag& b) { b.SetString("v", Units(u"\xE9\xD83D\xDE00")); },
         "<x v=\"\xC3\xA9\xF0\x9F\x98\x80\"/>"},
        {"boolean", [](VValueBag& b) { b.SetBool("v", true); }, "<x v=\"true\"/>"},
        {"real", [](VValueBag& b) { b.SetReal("v", 1.5); }, "<x v=\"1.5\"/>"},
        {"long8", [](VValueBag& b) { b.SetLong8("v", -9000000000LL); }, "<x v=\"-9000000000\"/>"},
        {"empty text", [](VValueBag& b) { b.SetString("v", VString()); }, "<x v=\"\"/>"},
        {"reserved names not written",
         [](VValueBag& b) {
             b.SetBool("____objectunic", true);
             b.SetString("____property_name_in_jsarray", "p");
             b.SetLong("n", 1);
         },
         "<x n=\"1\"/>"},
    };
    for (const Row& row : rows) {
        BagRef bag = NewBag();
        row.set(*bag);
        EXPECT_EQ(Dump(*bag, "x", false), row.compact) << row.name;
    }
}

// root a="1" { child v="1", child v="2" { leaf }, other }, with text "t" on the second child.
BagRef Tree()
{
    BagRef root = NewBag();
    root->SetLong("a", 1);
    BagRef first = NewBag();
    first->SetLong("v", 1);
    BagRef second = NewBag();
    second->SetLong("v", 2);
    second->SetString(VValueBag::CDataAttributeName(), "t");
    BagRef leaf = NewBag();
    // AddElement keeps its own reference, so the children outlive the local pointers of this
    // function and live as long as root.
    second->AddElement("leaf", leaf.Get());
    BagRef other = NewBag();
    root->AddElement("child", first.Get());
    root->AddElement("child", second.Get());
    root->AddElement("other", other.Get());
    return root;
}

TEST(VValueBagXMLTest, ChildrenEachOnANewLine)
{
    BagRef root = Tree();
    // Even the compact form starts each child on a new line, but its closing tags follow directly.
    // The indented form also gives a closing tag its own line, except after text: a break after t
    // would become part of that text.
    EXPECT_EQ(Dump(*root, "root", false),
              "<root a=\"1\">\n<child v=\"1\"/>\n<child v=\"2\">\n<leaf/>t</child>\n<other/></root>");
    EXPECT_EQ(Dump(*root, "root", true),
              "<root a=\"1\">\n"
              "\t<child v=\"1\"/>\n"
              "\t<child v=\"2\">\n"
              "\t\t<leaf/>t</child>\n"
              "\t<other/>\n"
              "</root>");
}

TEST(VValueBagXMLTest, IndentedTextThatWritesNothingClosesOnANewLine)
{
    BagRef root = NewBag();
    BagRef child = NewBag();
    child->SetString(VValueBag::CDataAttributeName(), "\n");
    root->AddElement("c", child.Get());
    // The lone line feed is dropped, so no text stands before the closing tag and it goes on its
    // own line. The child still gets separate opening and closing tags, because it does have a
    // text attribute.
    EXPECT_EQ(Dump(*root, "r", true), "<r>\n\t<c>\n\t</c>\n</r>");
    EXPECT_EQ(Dump(*root, "r", false), "<r>\n<c></c></r>");
}

TEST(VValueBagXMLTest, IndentationStopsAtAHundredTabs)
{
    BagRef root = NewBag();
    VValueBag* bag = root.Get();
    for (int i = 0; i < 102; ++i) {
        BagRef child = NewBag();
        bag->AddElement("n", child.Get());
        // The raw pointer stays valid after child goes out of scope, since the parent bag holds a
        // reference.
        bag = child.Get();
    }
    const std::string out = Dump(*root, "n", true);
    // The innermost of the 102 nested bags would need 102 tabs and gets 100. It is the one element
    // without children, hence the search for the self-closed tag.
    EXPECT_NE(out.find("\n" + std::string(100, '\t') + "<n/>"), std::string::npos);
    EXPECT_EQ(out.find(std::string(101, '\t')), std::string::npos);
}

TEST(VValueBagXMLTest, NeedsEscapeSequence)
{
    const UniChar markup[] = {u'<', u'&'};
    struct Row {
        const char* text;
        bool withSet;
        bool expected;
    };
    const Row rows[] = {
        {"one\ntwo", false, true},
        {" \n\t\r ", false, false},
        {"plain words", false, false},
        {"a<b", false, false},
        {"a<b", true, true},
        {"x&", true, true},
        {"tab\there", true, true},
        {"plain words", true, false},
    };
    for (const Row& row : rows) {
        // Two null pointers stand for no set. Then a<b needs no escape, while a line feed between
        // words does; with the set, < and & count, and so does a tab between words.
        const UniChar* first = row.withSet ? std::begin(markup) : nullptr;
        const UniChar* last = row.withSet ? std::end(markup) : nullptr;
        EXPECT_EQ(VValueBag::NeedsEscapeSequence(VString(row.text), first, last), row.expected)
            << row.text << (row.withSet ? " with the set" : "");
    }
}

}  // namespace
}  // namespace qarn
