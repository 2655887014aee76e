/*
 * Provides the default reactions to parsed XML: elements, attributes and text are ignored, and no
 * handler is offered for a child. Real work is done for two things. An xml-stylesheet instruction
 * is cut into name and value pairs, reported one by one between StartStyleSheet and EndStyleSheet.
 * An entity's system ID is turned into a file of the local folder, using the prefix and folder
 * that SetEntitiesLocalFolder stored.
 */
#include "toolbox/xml/IXMLHandler.h"

#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/xml/VNullXMLHandler.h"

namespace qarn {

namespace {

bool IsQuote(UniChar c)
{
    return c == u'"' || c == u'\'';
}

// A relative path that stays inside its folder: no empty start, no absolute part, no "..".
bool IsConfinedRelativePath(const VString& path)
{
    if (path.IsEmpty() || path.GetUniChar(1) == u'/')
        return false;
    std::vector<VString> components;
    path.GetSubStrings(u'/', components, true);
    // Whole components are compared, so "a/../b" is refused while "a..b" passes.
    for (const VString& component : components) {
        if (component.EqualToStringRaw(VString("..")))
            return false;
    }
    return true;
}

VString Trimmed(const VString& text)
{
    // Positions count from 1. In a text of white space alone first ends just past last, which
    // makes the length 0.
    int32 first = 1;
    int32 last = text.GetLength();
    while (first <= last && IXMLHandler::WCharIsSpace(text.GetUniChar(first)))
        ++first;
    while (last >= first && IXMLHandler::WCharIsSpace(text.GetUniChar(last)))
        --last;
    VString out;
    text.GetSubString(first, last - first + 1, out);
    return out;
}

}  // namespace

IXMLHandler::IXMLHandler() = default;

IXMLHandler::~IXMLHandler() = default;

IXMLHandler* IXMLHandler::StartElement(const VString&)
{
    return nullptr;
}

void IXMLHandler::EndElement(const VString&) {}

void IXMLHandler::SetAttribute(const VString&, const VString&) {}

void IXMLHandler::SetText(const VString&) {}

VFile* IXMLHandler::ResolveEntity(const VString& systemID)
{
    return ResolveEntityFromFolder(fEntityPrefix, fEntityFolder.Get(), systemID);
}

void IXMLHandler::StartStyleSheet() {}

void IXMLHandler::SetStyleSheetAttribute(const VString&, const VString&) {}

void IXMLHandler::EndStyleSheet() {}

void IXMLHandler::processingInstruction(const VString& target, const VString& data)
{
    if (!target.EqualToStringRaw(VString("xml-stylesheet")))
        return;
    StartStyleSheet();
    const int32 length = data.GetLength();
    int32 position = 1;
    while (position <= length) {
        // FindUniChar gives 0 when nothing is found, so trailing text without an equals sign ends
        // the loop and is not reported.
        int32 equal = data.FindUniChar(u'=', position);
        if (equal == 0)
            break;
        VString name;
        data.GetSubString(position, equal - position, name);
        name = Trimmed(name);
        int32 start = equal + 1;
        while (start <= length && WCharIsSpace(data.GetUniChar(start)))
            ++start;
        // A quoted value runs to its closing quotation mark, spaces included; a bare one to the
        // next white space.
        int32 end = start;
        if (start <= length && IsQuote(data.GetUniChar(start))) {
            int32 closing = data.FindUniChar(data.GetUniChar(start), start + 1);
            // For type="text/xsl" the quotation marks are at 6 and 15, so end is 16, just past the
            // value. Without a closing mark the value takes the rest of the data.
            end = closing == 0 ? length + 1 : closing + 1;
        } else {
            while (end <= length && !WCharIsSpace(data.GetUniChar(end)))
                ++end;
        }
        VString value;
        data.GetSubString(start, end - start, value);
        value = Trimmed(value);
        const int32 valueLength = value.GetLength();
        // The length test matters for a lone quotation mark, which is both first and last
        // character and would otherwise leave a length of -1.
        if (valueLength >= 2 && IsQuote(value.GetUniChar(1)) && value.GetUniChar(valueLength) == value.GetUniChar(1))
            value.SubString(2, valueLength - 2);
        SetStyleSheetAttribute(name, value);
        // end is always past the equals sign, so each turn moves forward.
        position = end;
    }
    EndStyleSheet();
}

void IXMLHandler::SetEntitiesLocalFolder(const VString& prefix, VFolder* folder)
{
    fEntityPrefix = prefix;
    fEntityFolder = VRefPtr<VFolder>(folder);
}

bool IXMLHandler::WCharIsSpace(UniChar c)
{
    // Form feed, 12, counts as white space here although IsXMLChar does not accept it.
    return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

bool IXMLHandler::IsXMLChar(UniChar c)
{
    // A surrogate is no character on its own.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
}

VFile* IXMLHandler::ResolveEntityFromFolder(const VString& prefix, const VFolder* folder, const VString& systemID)
{
    // An ID shorter than the prefix cannot start with it, and refusing it keeps the length
    // computed for the rest from going negative.
    if (folder == nullptr || systemID.GetLength() < prefix.GetLength())
        return nullptr;
    VString start;
    systemID.GetSubString(1, prefix.GetLength(), start);
    if (start.CompareToStringRawCase(prefix) != CR_EQUAL)
        return nullptr;
    VString relative;
    // With the prefix "dtd:", the ID "dtd:sub/a.dtd" leaves "sub/a.dtd". An ID equal to the prefix
    // leaves nothing and is refused below.
    systemID.GetSubString(prefix.GetLength() + 1, systemID.GetLength() - prefix.GetLength(), relative);
    // The system ID comes from the document: it may name a file of the folder and nothing else.
    if (!IsConfinedRelativePath(relative))
        return nullptr;
    VFile* file = folder->RetainRelativeFile(relative, FPS_POSIX);
    // A missing file is answered with null, so the reference just retained must be given back
    // here; otherwise it passes to the caller.
    if (file != nullptr && !file->Exists()) {
        file->Release();
        file = nullptr;
    }
    return file;
}

IXMLHandler* VNullXMLHandler::StartElement(const VString&)
{
    // The same object serves as handler for every nested element, so a whole subtree is ignored
    // without new handlers. Each returned pointer needs a reference of its own.
    Retain();
    return this;
}

}  // namespace qarn
