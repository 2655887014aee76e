// The bag's XML loader over any text. Whatever the input, a load ends with success or an XML
// error; and what loads, written back with DumpXML, loads again into the same bag: the same
// attributes with the same texts, the same elements in the same order, and the same text in every
// element without children that holds more than blanks.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/support/FuzzEnvironment.h"
#include "fuzz/xml/XMLFuzzEnvironment.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/errors/VErrorContext.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/xml/XMLBag.h"

namespace qarn::fuzz {
namespace {

bool IsReserved(const VString& name)
{
    return name.EqualToStringRaw(VString("<>")) || name.EqualToStringRaw(VString("____objectunic")) ||
           name.EqualToStringRaw(VString("____property_name_in_jsarray"));
}

// A text as a reader of the written form sees it: without what XML cannot carry, and with line
// ends as a reader normalizes them inside character data.
VString Canonical(const VString& text, bool normalizeLineEnds)
{
    VString out;
    const UniChar* units = text.GetCPointer();
    const int32 count = text.GetLength();
    for (int32 i = 0; i < count; ++i) {
        UniChar c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out.AppendUniChar(c);
            out.AppendUniChar(units[++i]);
            continue;
        }
        if (c == u'\r' && normalizeLineEnds) {
            if (i + 1 < count && units[i + 1] == u'\n')
                ++i;
            c = u'\n';
        }
        const bool kept = c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD);
        if (kept)
            out.AppendUniChar(c);
    }
    return out;
}

bool HasContent(const VString& text)
{
    for (int32 i = 0; i < text.GetLength(); ++i) {
        const UniChar c = text.GetCPointer()[i];
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return true;
    }
    return false;
}

void ExpectSameBag(const VValueBag& original, const VValueBag& reread)
{
    VString name;
    VString otherName;
    VString value;
    VString otherValue;
    int32 j = 1;
    for (int32 i = 1; i <= original.GetAttributesCount(); ++i) {
        original.GetNthAttribute(i, &name)->GetString(value);
        if (IsReserved(name))
            continue;
        while (j <= reread.GetAttributesCount() && (reread.GetNthAttribute(j, &otherName), IsReserved(otherName)))
            ++j;
        if (j > reread.GetAttributesCount())
            Fail("an attribute was lost");
        reread.GetNthAttribute(j++, &otherName)->GetString(otherValue);
        if (!name.EqualToStringRaw(otherName))
            Fail("attributes came back in another order or under another name");
        if (!Canonical(value, false).EqualToStringRaw(Canonical(otherValue, false)))
            Fail("an attribute's text changed");
    }
    for (; j <= reread.GetAttributesCount(); ++j) {
        reread.GetNthAttribute(j, &otherName);
        if (!IsReserved(otherName))
            Fail("an attribute was added");
    }

    if (original.GetElementNamesCount() != reread.GetElementNamesCount())
        Fail("element names were lost or added");
    for (int32 n = 1; n <= original.GetElementNamesCount(); ++n) {
        const VBagArray* bags = original.GetNthElementName(n, &name);
        const VBagArray* otherBags = reread.GetNthElementName(n, &otherName);
        if (!name.EqualToStringRaw(otherName) || bags->GetCount() != otherBags->GetCount())
            Fail("elements came back in another order or number");
        for (int32 b = 1; b <= bags->GetCount(); ++b)
            ExpectSameBag(*bags->GetNth(b), *otherBags->GetNth(b));
    }

    if (original.GetElementNamesCount() == 0 && original.GetString(VValueBag::CDataAttributeName(), value) &&
        HasContent(value)) {
        reread.GetString(VValueBag::CDataAttributeName(), otherValue);
        if (!Canonical(value, true).EqualToStringRaw(Canonical(otherValue, true)))
            Fail("the text of an element changed");
    }
}

void CheckLoadResult(VError error)
{
    if (error != VE_OK && error != VE_XML_ERROR && error != VE_XML_FATAL_ERROR && error != VE_MEMORY_FULL)
        Fail("a load failed without an XML error");
}

void LoadAndReload(const VString& text, const VString& rootName, uint32 options)
{
    StErrorContextInstaller errors(false, true);
    VRefPtr<VValueBag> bag(new VValueBag(), true);
    const VError error = LoadBagFromXML(text, rootName, *bag, options);
    CheckLoadResult(error);
    // Names and characters of XML 1.1 need not be those of the 1.0 documents the bag is
    // written as.
    VString start;
    text.GetSubString(1, std::min<int32>(text.GetLength(), 128), start);
    if (error != VE_OK || start.FindRawString(VString("1.1")) > 0)
        return;
    for (bool indented : {false, true}) {
        VString written;
        bag->DumpXML(written, VString("root"), indented);
        VRefPtr<VValueBag> reread(new VValueBag(), true);
        if (LoadBagFromXML(written, VString("root"), *reread, XML_ValidateNever) != VE_OK)
            Fail("a written bag does not load");
        ExpectSameBag(*bag, *reread);
    }
}

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qarn::fuzz::InitToolboxWithXML();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the parse options (bits 0-4), the root name (bit 5: "root", else the
    // first element) and how the rest makes the text (bit 6: UTF-16 code units, else UTF-8).
    if (size == 0)
        return 0;
    const qarn::uint32 options = data[0] & 0x1F;
    const qarn::VString rootName((data[0] & 0x20) != 0 ? "root" : "");
    qarn::VString text;
    if ((data[0] & 0x40) != 0)
        text.FromBlock(data + 1, (size - 1) & ~size_t(1), qarn::CS_UTF_16);
    else
        text.FromBlock(data + 1, size - 1, qarn::CS_UTF_8);
    qarn::fuzz::LoadAndReload(text, rootName, options);
    return 0;
}
