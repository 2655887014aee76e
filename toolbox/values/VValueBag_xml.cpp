// The XML text form of a bag (writing). Reading it needs the XML reader and lives above, in the
// XML library.

#include "toolbox/values/VValueBag.h"

#include <iterator>

#include "toolbox/text/VString.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VValueBagMarkers_p.h"

namespace qarn {

namespace {

constexpr int32 kMaxIndentTabs = 100;

// Characters that make a text need a CDATA section.
constexpr UniChar kMarkupCharacters[] = {u'<', u'>', u'&', u'\'', u'"'};

bool IsLineBreakOrTab(UniChar c)
{
    return c == u'\t' || c == u'\n' || c == u'\r';
}

bool IsHighSurrogate(UniChar c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(UniChar c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The number of units at units[i] that form one character XML can carry outside the control
// range (1, or 2 for a surrogate pair), or 0 for a unit to leave out.
int32 KeptCharacterLength(const UniChar* units, int32 i, int32 count)
{
    const UniChar c = units[i];
    if (c >= 0x20 && c < 0xD800)
        return 1;
    if (c >= 0xE000 && c <= 0xFFFD)
        return 1;
    if (IsHighSurrogate(c) && i + 1 < count && IsLowSurrogate(units[i + 1]))
        return 2;
    return 0;
}

void AppendTabs(VString& out, int32 level)
{
    for (int32 i = 0; i < level && i < kMaxIndentTabs; ++i)
        out.AppendUniChar(u'\t');
}

// An attribute value already escaped for the five markup characters. Line breaks and tabs become
// character references, since a reader turns them into spaces when they stand in a value as they
// are; characters XML cannot carry are left out, so that the document stays readable.
void AppendAttributeValue(VString& out, const VString& value)
{
    const UniChar* units = value.GetCPointer();
    const int32 count = value.GetLength();
    int32 clean = 0;
    while (clean < count) {
        const int32 length = KeptCharacterLength(units, clean, count);
        if (length == 0)
            break;
        clean += length;
    }
    out.AppendUniChars(units, clean);
    for (int32 i = clean; i < count;) {
        const UniChar c = units[i];
        if (c == u'\t') {
            out.AppendCString("&#x9;");
        } else if (c == u'\n') {
            out.AppendCString("&#xA;");
        } else if (c == u'\r') {
            out.AppendCString("&#xD;");
        } else if (const int32 length = KeptCharacterLength(units, i, count); length > 0) {
            out.AppendUniChars(units + i, length);
            i += length;
            continue;
        }
        ++i;
    }
}

// Appends units, leaving out what XML cannot carry and, unless keepBreaks, tabs and line breaks.
// Returns the number of units appended.
int32 AppendFiltered(VString& out, const UniChar* units, int32 count, bool keepBreaks)
{
    int32 appended = 0;
    int32 runStart = 0;
    for (int32 i = 0; i < count;) {
        int32 length = KeptCharacterLength(units, i, count);
        if (length == 0 && keepBreaks && IsLineBreakOrTab(units[i]))
            length = 1;
        if (length > 0) {
            i += length;
            continue;
        }
        out.AppendUniChars(units + runStart, i - runStart);
        appended += i - runStart;
        runStart = ++i;
    }
    out.AppendUniChars(units + runStart, count - runStart);
    return appended + count - runStart;
}

void AppendCDataSection(VString& out, const VString& text)
{
    const UniChar* units = text.GetCPointer();
    const int32 count = text.GetLength();
    out.AppendCString("<![CDATA[");
    // "]]>" cannot stand inside a section: each one closes the section, "]]" follows as plain
    // text and a new section opens with the ">".
    int32 pieceStart = 0;
    for (int32 i = 0; i + 2 < count; ++i) {
        if (units[i] == u']' && units[i + 1] == u']' && units[i + 2] == u'>') {
            AppendFiltered(out, units + pieceStart, i - pieceStart, true);
            out.AppendCString("]]>]]<![CDATA[>");
            pieceStart = i + 3;
            i += 2;
        }
    }
    AppendFiltered(out, units + pieceStart, count - pieceStart, true);
    out.AppendCString("]]>");
}

}  // namespace

void VValueBag::DumpXML(VString& out, const VString& elementName, bool indented) const
{
    _DumpXML(out, elementName, indented ? 0 : -1);
}

void VValueBag::_DumpXML(VString& out, const VString& elementName, int32 level) const
{
    AppendTabs(out, level);
    const VValueSingle* text = GetAttribute(CDataAttributeName());

    out.AppendUniChar(u'<');
    out.AppendString(elementName);
    VString name;
    VString value;
    for (size_t i = 0; i < fAttributes.GetCount(); ++i) {
        const StPackedDictionaryKey key = fAttributes.GetKey(i);
        if (key == CDataAttributeName() || bagmarkers::IsMarker(key))
            continue;
        fAttributes.GetKeyString(i, name);
        out.AppendUniChar(u' ');
        out.AppendString(name);
        out.AppendCString("=\"");
        if (const VValueSingle* attribute = fAttributes.GetNthValue(i)) {
            attribute->GetXMLString(value, 0);
            AppendAttributeValue(out, value);
        }
        out.AppendUniChar(u'"');
    }
    if (text == nullptr && GetElementNamesCount() == 0) {
        out.AppendCString("/>");
        return;
    }
    out.AppendUniChar(u'>');

    const int32 childLevel = level < 0 ? -1 : level + 1;
    for (int32 n = 1; n <= GetElementNamesCount(); ++n) {
        const VBagArray* children = GetNthElementName(n, &name);
        for (int32 b = 1; b <= children->GetCount(); ++b) {
            if (const VValueBag* child = children->GetNth(b)) {
                out.AppendUniChar(u'\n');
                child->_DumpXML(out, name, childLevel);
            }
        }
    }

    bool wroteText = false;
    if (text != nullptr) {
        text->GetString(value);
        wroteText = DumpXMLCData(out, value);
    }
    if (level >= 0 && !wroteText) {
        out.AppendUniChar(u'\n');
        AppendTabs(out, level);
    }
    out.AppendCString("</");
    out.AppendString(elementName);
    out.AppendUniChar(u'>');
}

bool VValueBag::DumpXMLCData(VString& out, const VString& text)
{
    if (NeedsEscapeSequence(text, std::begin(kMarkupCharacters), std::end(kMarkupCharacters))) {
        AppendCDataSection(out, text);
        return true;
    }
    return AppendFiltered(out, text.GetCPointer(), text.GetLength(), false) > 0;
}

bool VValueBag::NeedsEscapeSequence(const VString& text, const UniChar* first, const UniChar* last)
{
    bool hasBreak = false;
    bool hasOther = false;
    const UniChar* units = text.GetCPointer();
    for (int32 i = 0; i < text.GetLength(); ++i) {
        const UniChar c = units[i];
        for (const UniChar* special = first; special != last; ++special) {
            if (c == *special)
                return true;
        }
        if (IsLineBreakOrTab(c))
            hasBreak = true;
        else if (c != u' ')
            hasOther = true;
    }
    return hasBreak && hasOther;
}

}  // namespace qarn
