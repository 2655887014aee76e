/*
 * Checks what an XML parser hands to its handlers and how it reports faults, by parsing small
 * documents held in byte strings, VString texts and files. One handler journals its events and
 * another gathers text, and the tests compare what they hold with the expected value. Several
 * tests go through a helper that makes a fresh root handler and parser, runs the parse under error
 * capture and returns the success flag, the journal and the errors together. The file tests write
 * documents and entities to disk first, to show which paths an external entity may read from. The
 * last tests bound entity expansion and check two character classes.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xml/XMLTestSupport.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileError.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/xml/IXMLHandler.h"
#include "toolbox/xml/VNullXMLHandler.h"
#include "toolbox/xml/VXMLParser.h"

namespace qarn::test {
namespace {

namespace fs = std::filesystem;

// Writes every event it receives, as one line each, into a shared journal; children are
// recorders of their own named after their element.
class Recorder : public IXMLHandler {
public:
    Recorder(std::vector<std::string>& journal, std::string name) : fJournal(journal), fName(std::move(name)) {}

    // The handler returned here receives the attributes, text, children and end of the new
    // element, and the reference that comes with it passes to the parser. A null return drops the
    // element and everything inside it.
    IXMLHandler* StartElement(const VString& name) override
    {
        // Recorded before the check below, so an ignored element still leaves its start line with
        // the parent.
        fJournal.push_back(fName + " start " + Utf8(name));
        if (fIgnoreChildren)
            return nullptr;
        // The child begins with fIgnoreChildren false; the parent's setting is not passed on.
        return new Recorder(fJournal, Utf8(name));
    }
    // Called on the element's own recorder and not on its parent's, so b inside a gives "a start
    // b" but "b end b".
    void EndElement(const VString& name) override { fJournal.push_back(fName + " end " + Utf8(name)); }
    void SetAttribute(const VString& name, const VString& value) override
    {
        fJournal.push_back(fName + " attr " + Utf8(name) + "=" + Utf8(value));
    }
    void SetText(const VString& text) override { fJournal.push_back(fName + " text " + Utf8(text)); }
    // The instruction belongs to no element, so when it stands before the root element these calls
    // reach the document's root handler, ahead of that element's start.
    void StartStyleSheet() override { fJournal.push_back(fName + " stylesheet"); }
    void SetStyleSheetAttribute(const VString& name, const VString& value) override
    {
        fJournal.push_back(fName + " sheet " + Utf8(name) + "=" + Utf8(value));
    }
    void EndStyleSheet() override { fJournal.push_back(fName + " end stylesheet"); }

    bool fIgnoreChildren = false;

private:
    // Shared by all recorders of one parse, so the order of the lines is the order of events
    // across elements. Only a reference is kept, so the vector must outlive the recorders.
    std::vector<std::string>& fJournal;
    std::string fName;
};

// All the text the handlers of a document received, whatever element it was in.
class TextCollector : public VNullXMLHandler {
public:
    IXMLHandler* StartElement(const VString&) override
    {
        // Returning this lets one collector serve the whole tree. The parser takes over a
        // reference with each handler it is given, so one is added per element; without it the
        // collector would be released more often than it was retained.
        Retain();
        return this;
    }
    // Appends rather than replaces, so that texts of nested elements and of separate calls join in
    // document order.
    void SetText(const VString& text) override { fText.AppendString(text); }

    VString fText;
};

struct ParseResult {
    bool succeeded = false;
    // Filled while the parse runs, so after a failure it holds the events up to the fault.
    std::vector<std::string> journal;
    CapturedErrors errors;
};

// Parses the bytes with a new root recorder named "doc", which is why the root element's start
// line begins with "doc". The default option turns validation off, so a document needs no DTD.
ParseResult ParseText(const std::string& utf8, uint32 options = XML_ValidateNever)
{
    // Declared before root, because the recorders write into result.journal by reference for as
    // long as they live.
    ParseResult result;
    VRefPtr<Recorder> root(new Recorder(result.journal, "doc"), true);
    VXMLParser parser;
    // Capture returns the errors raised inside the lambda, so the return value of Parse has to be
    // carried out through the captured result.
    result.errors = Capture([&] { result.succeeded = parser.Parse(utf8.data(), utf8.size(), root.Get(), options); });
    return result;
}

using Journal = std::vector<std::string>;

TEST_F(XMLTest, EachElementGoesToTheHandlerItsParentGave)
{
    // The three children show the order kept: attributes come before content, and b has ended
    // before the text t that follows it is given to a.
    ParseResult result = ParseText(R"(<a x="1" y="two"><b/>t<c k="v">inner</c></a>)");
    ASSERT_TRUE(result.succeeded);
    EXPECT_EQ(result.journal, (Journal{"doc start a", "a attr x=1", "a attr y=two", "a start b", "b end b",
                                       "a text t", "a start c", "c attr k=v", "c text inner", "c end c",
                                       "a end a"}));
    EXPECT_TRUE(result.errors.fErrors.empty());
}

TEST_F(XMLTest, IgnoredElementsHideTheirSubtree)
{
    Journal journal;
    VRefPtr<Recorder> root(new Recorder(journal, "doc"), true);
    // With this set, root returns null for a, so the attribute x, the child b, both texts and even
    // the end of a leave no line.
    root->fIgnoreChildren = true;
    std::string xml = R"(<a x="1"><b y="2">text<c/></b>more</a>)";
    VXMLParser parser;
    EXPECT_TRUE(parser.Parse(xml.data(), xml.size(), root.Get(), XML_ValidateNever));
    EXPECT_EQ(journal, (Journal{"doc start a"}));
}

TEST_F(XMLTest, NullHandlerSwallowsAWholeDocument)
{
    VRefPtr<VNullXMLHandler> root(new VNullXMLHandler(), true);
    std::string xml = R"(<a x="1"><b><c>deep</c></b></a>)";
    VXMLParser parser;
    EXPECT_TRUE(parser.Parse(xml.data(), xml.size(), root.Get(), 0));
}

TEST_F(XMLTest, NamesKeepTheirPrefixWithOrWithoutNamespaces)
{
    // The declaration xmlns:k is expected as an ordinary attribute in both modes, and the names
    // keep the form k:a rather than being split or replaced by the URI.
    std::string xml = R"(<k:a xmlns:k="urn:k" k:x="1"/>)";
    for (uint32 options : {0u, uint32(XML_DoNamespaces)}) {
        ParseResult result = ParseText(xml, options);
        ASSERT_TRUE(result.succeeded) << options;
        EXPECT_EQ(result.journal, (Journal{"doc start k:a", "k:a attr xmlns:k=urn:k", "k:a attr k:x=1", "k:a end k:a"}))
            << options;
    }
}

TEST_F(XMLTest, StringsAreReadAsUTF16WhateverTheirDeclarationSays)
{
    Journal journal;
    VRefPtr<Recorder> root(new Recorder(journal, "doc"), true);
    VXMLParser parser;
    // The declaration names UTF-8 although the text is given as a VString. If the parser obeyed
    // it, the accented and Japanese characters would not come out as expected.
    VString text = U8("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"\u00e9t\u00e9\">\u65e5\u672c</a>");
    ASSERT_TRUE(parser.Parse(text, root.Get(), 0));
    EXPECT_EQ(journal, (Journal{"doc start a", "a attr n=\u00e9t\u00e9", "a text \u65e5\u672c", "a end a"}));
}

TEST_F(XMLTest, StyleSheetInstructionGivesItsPseudoAttributes)
{
    struct Row {
        const char* name;
        std::string xml;
        Journal expected;
    } rows[] = {
        {"quotes of both kinds",
         R"(<?xml-stylesheet type='text/xsl' href="style.xsl"?><a/>)",
         {"doc stylesheet", "doc sheet type=text/xsl", "doc sheet href=style.xsl", "doc end stylesheet",
          "doc start a", "a end a"}},
        {"a quoted value keeps its spaces",
         R"(<?xml-stylesheet title="My style" href=plain.css?><a/>)",
         {"doc stylesheet", "doc sheet title=My style", "doc sheet href=plain.css", "doc end stylesheet",
          "doc start a", "a end a"}},
        {"other targets are not style sheets", R"(<?other type="x"?><a/>)", {"doc start a", "a end a"}},
    };
    // The rows show that quotes of either kind are stripped, that an unquoted value ends where the
    // instruction does, and that a target other than xml-stylesheet gives no event at all.
    for (const Row& row : rows) {
        ParseResult result = ParseText(row.xml);
        EXPECT_TRUE(result.succeeded) << row.name;
        EXPECT_EQ(result.journal, row.expected) << row.name;
    }
}

TEST_F(XMLTest, ErrorsCarryTheirPosition)
{
    // Lines and columns count from 1, and the column is where the scanner stood when it gave up.
    // In "  <b></a>" that is 8, the name after "</"; for " x &nope; y" it is 10, just behind the
    // semicolon; for the unknown encoding it is 45, just behind the 44 characters of the
    // declaration.
    struct Row {
        const char* name;
        std::string xml;
        int32 line;
        int32 column;
    } rows[] = {
        {"mismatched end tag", "<a>\n  <b></a>", 2, 8},
        {"unclosed element", "<a>\n<b>text</b>\n", 3, 1},
        {"undeclared entity", "<a>\n x &nope; y</a>", 2, 10},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"no-such-set\"?>\n<a/>", 1, 45},
        // The decoder runs ahead of the scanner, so the position is where decoding stopped.
        {"bytes that are not the declared encoding", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\xff\xfe</a>", 1,
         39},
        {"attribute without quotes", "<a x=1/>", 1, 6},
        {"a second root", "<a/>\n<b/>", 2, 1},
        {"empty document", "", 1, 1},
    };
    for (const Row& row : rows) {
        ParseResult result = ParseText(row.xml);
        EXPECT_FALSE(result.succeeded) << row.name;
        // An assertion and not an expectation, because the checks below read the first captured
        // error.
        ASSERT_FALSE(result.errors.fErrors.empty()) << row.name;
        EXPECT_EQ(result.errors.Codes().front(), VE_XML_FATAL_ERROR) << row.name;
        EXPECT_EQ(result.errors.Number(0, "line"), row.line) << row.name;
        EXPECT_EQ(result.errors.Number(0, "column"), row.column) << row.name;
        EXPECT_FALSE(result.errors.Text(0, "message").empty()) << row.name;
    }
}

TEST_F(XMLTest, HandlersKeepWhatWasReadBeforeAFatalError)
{
    // The end tag d does not match the open c. The text before it has already been delivered, but
    // c and a get no end event, so a handler must not count on EndElement being called for each
    // start.
    ParseResult result = ParseText("<a><b x=\"1\"/><c>text</d></a>");
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.journal, (Journal{"doc start a", "a start b", "b attr x=1", "b end b", "a start c", "c text text"}));
}

TEST_F(XMLTest, ValidationErrorsAreNotFatal)
{
    // The DTD declares a as EMPTY, so the child b breaks validity while the document stays well
    // formed. Parse still returns false, with VE_XML_ERROR in place of the fatal code.
    std::string xml = "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a><b/></a>";
    ParseResult result = ParseText(xml, XML_ValidateAlways);
    EXPECT_FALSE(result.succeeded);
    ASSERT_FALSE(result.errors.fErrors.empty());
    EXPECT_EQ(result.errors.Codes().front(), VE_XML_ERROR);
    // The parse went on to the end.
    EXPECT_EQ(result.journal.back(), "a end a");
}

TEST_F(XMLTest, DefaultedAttributesOnlyOnRequest)
{
    // The DTD gives d a default that the document itself leaves out. Without
    // XML_KeepUnspecifiedAttributes the handler does not see it; with the option it comes after
    // the attribute that was written.
    std::string xml = "<!DOCTYPE a [<!ATTLIST a d CDATA \"dflt\">]><a x=\"1\"/>";
    EXPECT_EQ(ParseText(xml).journal, (Journal{"doc start a", "a attr x=1", "a end a"}));
    EXPECT_EQ(ParseText(xml, XML_ValidateNever | XML_KeepUnspecifiedAttributes).journal,
              (Journal{"doc start a", "a attr x=1", "a attr d=dflt", "a end a"}));
}

TEST_F(XMLFileTest, FilesAreReadFromTheirPath)
{
    // The name holds a non-ASCII letter and the content starts with a byte order mark, which must
    // not show up as text.
    fs::path path = Write("doc \xc3\xa9.xml", "\xef\xbb\xbf<a x=\"1\">text</a>");
    Journal journal;
    VRefPtr<Recorder> root(new Recorder(journal, "doc"), true);
    VXMLParser parser;
    EXPECT_TRUE(parser.Parse(*File(path), root.Get(), 0));
    EXPECT_EQ(journal, (Journal{"doc start a", "a attr x=1", "a text text", "a end a"}));

    // A fault names the file it is in.
    fs::path broken = Write("broken.xml", "<a>");
    // The same parser is used again, so a second document must work after a first one.
    CapturedErrors errors = Capture([&] { EXPECT_FALSE(parser.Parse(*File(broken), root.Get(), 0)); });
    ASSERT_FALSE(errors.fErrors.empty());
    // The systemID is the plain path, not a file URL.
    EXPECT_EQ(errors.Text(0, "systemID"), broken.string());
}

TEST_F(XMLFileTest, MissingFileIsTheFileLayersError)
{
    VXMLParser parser;
    VRefPtr<VNullXMLHandler> root(new VNullXMLHandler(), true);
    // The parse must fail, yet the reason may come from the file layer alone.
    CapturedErrors errors = Capture([&] { EXPECT_FALSE(parser.Parse(*File(fTemp.Path() / "none.xml"), root.Get(), 0)); });
    ASSERT_FALSE(errors.fErrors.empty());
    // The file layer says why; the XML layer adds nothing of its own.
    EXPECT_EQ(errors.Codes().back(), VE_FILE_CANNOT_OPEN);
    for (VError code : errors.Codes())
        EXPECT_NE(COMPONENT_FROM_VERROR(code), kCOMPONENT_XML);
}

TEST_F(XMLFileTest, EntitiesComeOnlyFromTheEntityFolder)
{
    // The secret lies beside the entities folder and really exists, so a path that escaped would
    // put "secret" into the text. The sub folder exists too, which makes
    // "local:sub/../../secret.txt" a path that resolves on disk.
    Write("entities/part.xml", "from the folder");
    Write("entities/sub/deeper.xml", "deeper");
    Write("secret.txt", "secret");
    struct Row {
        const char* name;
        std::string systemID;
        std::string text;
    } rows[] = {
        {"a file of the folder", "local:part.xml", "[from the folder]"},
        {"prefix in another case", "LOCAL:part.xml", "[from the folder]"},
        {"a sub-folder", "local:sub/deeper.xml", "[deeper]"},
        {"climbing out of the folder", "local:../secret.txt", "[]"},
        {"climbing out from a sub-folder", "local:sub/../../secret.txt", "[]"},
        {"absolute inside the prefix", "local:" + (fTemp.Path() / "secret.txt").string(), "[]"},
        {"a local file outside any folder", (fTemp.Path() / "secret.txt").string(), "[]"},
        {"a file URL", "file://" + (fTemp.Path() / "secret.txt").string(), "[]"},
        {"the system's password file", "file:///etc/passwd", "[]"},
        {"a network URL", "http://127.0.0.1:9/entity.xml", "[]"},
        {"a missing file of the folder", "local:none.xml", "[]"},
    };
    VRefPtr<VFolder> entities = Folder(fTemp.Path() / "entities");
    for (const Row& row : rows) {
        // The brackets prove that parsing went on past the reference: "[]" means the entity was
        // read as empty, while a parse that stopped there would leave only "[".
        std::string xml = "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + row.systemID + "\">]><a>[&e;]</a>";
        VRefPtr<TextCollector> root(new TextCollector(), true);
        root->SetEntitiesLocalFolder(VString("local:"), entities.Get());
        VXMLParser parser;
        // The result of Parse is left unchecked on purpose here; the collected text alone decides
        // each row.
        Capture([&] { parser.Parse(xml.data(), xml.size(), root.Get(), XML_ValidateNever); });
        EXPECT_EQ(Utf8(root->fText), row.text) << row.name;
    }
}

TEST_F(XMLFileTest, ParserFolderServesWhenTheHandlerHasNone)
{
    Write("entities/part.xml", "shared");
    VRefPtr<TextCollector> root(new TextCollector(), true);
    VXMLParser parser;
    // The prefix is a plain leading string and needs no colon: "ent/part.xml" becomes part.xml in
    // the folder.
    parser.SetEntitiesLocalFolder(VString("ent/"), Folder(fTemp.Path() / "entities").Get());
    std::string xml = "<!DOCTYPE a [<!ENTITY e SYSTEM \"ent/part.xml\">]><a>&e;</a>";
    EXPECT_TRUE(parser.Parse(xml.data(), xml.size(), root.Get(), XML_ValidateNever));
    EXPECT_EQ(Utf8(root->fText), "shared");
}

// The handler and the parser keep their own reference to the folder they are given, and a second
// folder replaces the first: the callers' references are gone before the parse.
TEST_F(XMLFileTest, EntityFoldersAreKeptAndReplaced)
{
    Write("first/part.xml", "first");
    Write("second/part.xml", "second");
    std::string xml = "<!DOCTYPE a [<!ENTITY e SYSTEM \"ent/part.xml\">]><a>&e;</a>";
    VRefPtr<TextCollector> handled(new TextCollector(), true);
    // The pointer comes from a temporary that is gone at the end of the statement, so the handler
    // must hold a reference of its own.
    handled->SetEntitiesLocalFolder(VString("ent/"), Folder("first").Get());
    handled->SetEntitiesLocalFolder(VString("ent/"), Folder("second").Get());
    VXMLParser parser;
    EXPECT_TRUE(parser.Parse(xml.data(), xml.size(), handled.Get(), XML_ValidateNever));
    EXPECT_EQ(Utf8(handled->fText), "second");

    VRefPtr<TextCollector> unhandled(new TextCollector(), true);
    // Set in the opposite order to the handler's, so "first" can only come from the later call on
    // the parser.
    parser.SetEntitiesLocalFolder(VString("ent/"), Folder("second").Get());
    parser.SetEntitiesLocalFolder(VString("ent/"), Folder("first").Get());
    EXPECT_TRUE(parser.Parse(xml.data(), xml.size(), unhandled.Get(), XML_ValidateNever));
    EXPECT_EQ(Utf8(unhandled->fText), "first");
    // Taking the folder away leaves the entity unresolved.
    handled->SetEntitiesLocalFolder(VString("ent/"), nullptr);
    parser.SetEntitiesLocalFolder(VString("ent/"), nullptr);
    // A new handler without a folder, so the entity could be found only through the parser, whose
    // folder was just removed.
    VRefPtr<TextCollector> none(new TextCollector(), true);
    Capture([&] { parser.Parse(xml.data(), xml.size(), none.Get(), XML_ValidateNever); });
    EXPECT_EQ(Utf8(none->fText), "");
}

TEST_F(XMLFileTest, ExternalDTDIsReadOnlyWhenAskedAndOnlyFromTheFolder)
{
    Write("entities/doc.dtd", "<!ENTITY greeting \"hello\">");
    // The entity greeting is declared only in the external DTD, so the text tells whether that DTD
    // was read.
    std::string xml = "<!DOCTYPE a SYSTEM \"local:doc.dtd\"><a>&greeting;</a>";
    VRefPtr<VFolder> entities = Folder(fTemp.Path() / "entities");

    VRefPtr<TextCollector> loading(new TextCollector(), true);
    loading->SetEntitiesLocalFolder(VString("local:"), entities.Get());
    VXMLParser parser;
    EXPECT_TRUE(parser.Parse(xml.data(), xml.size(), loading.Get(), XML_ValidateNever | XML_LoadExternalDTD));
    EXPECT_EQ(Utf8(loading->fText), "hello");

    // Without the option the DTD is not read; a document with an external DTD may use entities
    // that a parser which does not read it leaves out.
    VRefPtr<TextCollector> skipping(new TextCollector(), true);
    skipping->SetEntitiesLocalFolder(VString("local:"), entities.Get());
    // Succeeds although greeting has no known declaration, unlike the undeclared entity in a
    // document without a DTD, which is a fatal error.
    EXPECT_TRUE(parser.Parse(xml.data(), xml.size(), skipping.Get(), XML_ValidateNever));
    EXPECT_EQ(Utf8(skipping->fText), "");

    // A DTD outside the folder reads as empty even when asked for.
    std::string outside = "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a>x</a>";
    VRefPtr<TextCollector> refused(new TextCollector(), true);
    EXPECT_TRUE(parser.Parse(outside.data(), outside.size(), refused.Get(), XML_ValidateNever | XML_LoadExternalDTD));
    EXPECT_EQ(Utf8(refused->fText), "x");
}

TEST_F(XMLTest, EntityExpansionIsBounded)
{
    // Ten levels of ten references each would expand to a thousand million texts.
    std::string laughs = "<!DOCTYPE a [<!ENTITY l0 \"lol\">";
    // Each level refers ten times to the one below: l1 stands for 10 texts, l2 for 100, l3 for
    // 1000. The document itself stays small.
    for (int level = 1; level <= 10; ++level) {
        laughs += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&l" + std::to_string(level - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><a>&l10;</a>";

    // One large entity referenced many times.
    std::string quadratic = "<!DOCTYPE a [<!ENTITY big \"" + std::string(100000, 'x') + "\">]><a>";
    // 9000 references to 100000 characters would make 900 million characters without any nesting,
    // so a limit on depth alone would not catch this.
    for (int i = 0; i < 9000; ++i)
        quadratic += "&big;";
    quadratic += "</a>";

    // The same amplification through an attribute value.
    std::string inAttribute = "<!DOCTYPE a [<!ENTITY big \"" + std::string(100000, 'x') + "\">]><a v=\"";
    for (int i = 0; i < 20000; ++i)
        inAttribute += "&big;";
    inAttribute += "\"/>";

    struct Row {
        const char* name;
        const std::string& xml;
    } rows[] = {{"nested expansion", laughs}, {"one entity many times", quadratic}, {"in an attribute", inAttribute}};
    for (const Row& row : rows) {
        VRefPtr<TextCollector> root(new TextCollector(), true);
        VXMLParser parser;
        // Starts as true so that the false checked below can only have come from Parse.
        bool succeeded = true;
        CapturedErrors errors =
            Capture([&] { succeeded = parser.Parse(row.xml.data(), row.xml.size(), root.Get(), XML_ValidateNever); });
        EXPECT_FALSE(succeeded) << row.name;
        ASSERT_FALSE(errors.fErrors.empty()) << row.name;
        EXPECT_EQ(errors.Codes().back(), VE_XML_FATAL_ERROR) << row.name;
        // Text delivered before the limit struck is kept, but it may not exceed the limit.
        // TextCollector does not gather attributes, so for the attribute row the failure and the
        // error code are what count.
        EXPECT_LE(static_cast<uint64>(root->fText.GetLength()), VXMLParser::kMaxExpandedEntityText) << row.name;
    }
}

TEST_F(XMLTest, CharacterReferencesAndPredefinedEntitiesAreNotCounted)
{
    std::string xml = "<a>";
    // Each round adds two characters, "&" and "A", so 30000 rounds give the 60000 checked below.
    // Such references expand to one character each and must not use up the allowance for entity
    // text.
    for (int i = 0; i < 30000; ++i)
        xml += "&amp;&#x41;";
    xml += "</a>";
    VRefPtr<TextCollector> root(new TextCollector(), true);
    VXMLParser parser;
    EXPECT_TRUE(parser.Parse(xml.data(), xml.size(), root.Get(), 0));
    EXPECT_EQ(root->fText.GetLength(), 60000);
}

TEST(XMLHandlerTest, SpacesAndXMLCharacters)
{
    // Form feed counts as a space here although IsXMLChar rejects it below, so the two functions
    // cannot stand in for each other. The no-break space 0xA0 and the ideographic space 0x3000 are
    // not spaces.
    for (UniChar c : {u'\t', u'\n', u'\f', u'\r', u' '})
        EXPECT_TRUE(IXMLHandler::WCharIsSpace(c)) << int(c);
    for (UniChar c : {u'\v', u'a', UniChar(0xA0), UniChar(0x3000)})
        EXPECT_FALSE(IXMLHandler::WCharIsSpace(c)) << int(c);
    // 0xD7FF and 0xE000 are the neighbours of the surrogate range on either side, and 0xFFFD is
    // the last accepted unit before the rejected 0xFFFE and 0xFFFF.
    for (UniChar c : {u'\t', u'\n', u'\r', u' ', u'a', UniChar(0xD7FF), UniChar(0xE000), UniChar(0xFFFD)})
        EXPECT_TRUE(IXMLHandler::IsXMLChar(c)) << int(c);
    for (UniChar c : {UniChar(0), UniChar(1), u'\f', UniChar(0xFFFE), UniChar(0xFFFF)})
        EXPECT_FALSE(IXMLHandler::IsXMLChar(c)) << int(c);
}

}  // namespace
}  // namespace qarn::test
