// The XML reader over the Xerces-C SAX parser. Nothing of Xerces leaves this file and
// IXMLHandler.cpp: callers see handlers, strings and toolbox errors.
#include "toolbox/xml/VXMLParser.h"

#include <bit>
#include <cstddef>
#include <new>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLDocumentHandler.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/framework/XMLEntityDecl.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/IFile.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/xml/IXMLHandler.h"

namespace qarn {

namespace xc = XERCES_CPP_NAMESPACE;

namespace {

std::mutex sInitMutex;
int32 sInitCount = 0;

const XMLCh kFromMemory[] = u"frommem";

VString FromXMLCh(const XMLCh* text)
{
    VString out;
    if (text != nullptr)
        out.FromUniString(text, static_cast<int32>(xc::XMLString::stringLen(text)));
    return out;
}

VString FromXMLCh(const XMLCh* text, XMLSize_t length)
{
    VString out;
    out.FromUniString(text, static_cast<int32>(length));
    return out;
}

int32 ClampedLong(XMLFileLoc value)
{
    return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32>(value);
}

void PushXMLError(VError code, const VString& message, const VString& systemID, const VString& publicID,
                  XMLFileLoc line, XMLFileLoc column)
{
    VErrorBase* error = new VErrorBase(code);
    VValueBag& parameters = error->GetParameters();
    ErrorBagKeys::message.Set(parameters, message);
    parameters.SetString(StPackedDictionaryKey("systemID"), systemID);
    parameters.SetString(StPackedDictionaryKey("publicID"), publicID);
    parameters.SetLong(StPackedDictionaryKey("line"), ClampedLong(line));
    parameters.SetLong(StPackedDictionaryKey("column"), ClampedLong(column));
    VTask::PushRetainedError(error);
}

// Thrown from a callback to end a parse that passed a safety limit; caught by Parse.
struct StopParse {
    VString message;
    VString systemID;
    XMLFileLoc line;
    XMLFileLoc column;
};

}  // namespace

// Where a parse reads from: always bytes in memory, named by a system ID.
class VXMLParser::Source {
public:
    Source(const void* data, uint64 length, const VString& systemID, const XMLCh* encoding)
        : fData(static_cast<const XMLByte*>(data)), fLength(length), fSystemID(systemID), fEncoding(encoding)
    {
    }

    std::unique_ptr<xc::MemBufInputSource> MakeInputSource() const
    {
        std::u16string id(fSystemID.GetCPointer(), static_cast<size_t>(fSystemID.GetLength()));
        auto input = std::make_unique<xc::MemBufInputSource>(fData, static_cast<XMLSize_t>(fLength),
                                                               id.empty() ? kFromMemory : id.c_str());
        if (fEncoding != nullptr)
            input->setEncoding(fEncoding);
        return input;
    }

private:
    const XMLByte* fData;
    uint64 fLength;
    VString fSystemID;
    const XMLCh* fEncoding;
};

namespace {

// Xerces' allocations for one parse, bounded: an attribute value swollen by entity references is
// built whole before any handler sees it, so its size can only be stopped here. Going past the
// bound ends the parse as running out of memory would. The blocks are linked so that whatever the
// library leaves behind (it loses the declaration of an external DTD) is given back when the parse
// ends; nothing of the library outlives the parser, which is gone by then. Each entity reference
// makes the library build a reader of some 160 KB; a few freed large blocks are kept for the
// next one, so that a document of many references does not cost a system call for each.
class BoundedMemoryManager final : public xc::MemoryManager {
public:
    explicit BoundedMemoryManager(uint64 limit) : fLimit(limit) {}
    BoundedMemoryManager(const BoundedMemoryManager&) = delete;
    BoundedMemoryManager& operator=(const BoundedMemoryManager&) = delete;

    ~BoundedMemoryManager() override
    {
        _FreeAll(fFirst);
        _FreeAll(fKept);
    }

    xc::MemoryManager* getExceptionMemoryManager() override { return xc::XMLPlatformUtils::fgMemoryManager; }

    void* allocate(XMLSize_t size) override
    {
        if (size > fLimit - fInUse)
            throw xc::OutOfMemoryException();
        Block* block = _TakeKept(size);
        if (block == nullptr)
            block = static_cast<Block*>(::operator new(size + kHeader, std::nothrow));
        if (block == nullptr)
            throw xc::OutOfMemoryException();
        block->size = size;
        block->previous = nullptr;
        block->next = fFirst;
        if (fFirst != nullptr)
            fFirst->previous = block;
        fFirst = block;
        fInUse += size;
        return reinterpret_cast<char*>(block) + kHeader;
    }

    void deallocate(void* pointer) override
    {
        if (pointer == nullptr)
            return;
        Block* block = reinterpret_cast<Block*>(static_cast<char*>(pointer) - kHeader);
        if (block->previous != nullptr)
            block->previous->next = block->next;
        else
            fFirst = block->next;
        if (block->next != nullptr)
            block->next->previous = block->previous;
        fInUse -= block->size;
        if (block->size >= kLargeBlock && fKeptCount < kMaxKept) {
            block->next = fKept;
            fKept = block;
            ++fKeptCount;
        } else {
            ::operator delete(block);
        }
    }

private:
    struct Block {
        Block* previous;
        Block* next;
        XMLSize_t size;
    };
    // Keeps the blocks handed out aligned as the system's own.
    static constexpr size_t kHeader = (sizeof(Block) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                      alignof(std::max_align_t);

    static constexpr XMLSize_t kLargeBlock = 32 * 1024;
    static constexpr uint32 kMaxKept = 8;

    Block* _TakeKept(XMLSize_t size)
    {
        for (Block** link = &fKept; *link != nullptr; link = &(*link)->next) {
            if ((*link)->size == size) {
                Block* block = *link;
                *link = block->next;
                --fKeptCount;
                return block;
            }
        }
        return nullptr;
    }

    static void _FreeAll(Block* block)
    {
        while (block != nullptr) {
            Block* next = block->next;
            ::operator delete(block);
            block = next;
        }
    }

    const uint64 fLimit;
    uint64 fInUse = 0;
    // The blocks the library holds, and freed large blocks kept for reuse.
    Block* fFirst = nullptr;
    Block* fKept = nullptr;
    uint32 fKeptCount = 0;
};

// The SAX parser with its scanner in reach, for the position of a parse that we stop.
class ScannerSAXParser : public xc::SAXParser {
public:
    explicit ScannerSAXParser(xc::MemoryManager* manager) : xc::SAXParser(nullptr, manager) {}
    using xc::SAXParser::getScanner;
};

// The bridge between the Xerces events and the stack of handlers; also the error handler and the
// entity resolver of the parse.
class SAX_Handlers final : public xc::XMLDocumentHandler, public xc::ErrorHandler, public xc::EntityResolver {
public:
    SAX_Handlers(VXMLParser& owner, ScannerSAXParser& parser, IXMLHandler* root, bool doNamespaces)
        : fOwner(owner), fParser(parser), fDoNamespaces(doNamespaces)
    {
        fStack.emplace_back(root);
    }

    // Elements.
    void startElement(const xc::XMLElementDecl& decl, unsigned int, const XMLCh* prefix,
                      const xc::RefVectorOf<xc::XMLAttr>& attributes, XMLSize_t attributeCount, bool isEmpty,
                      bool) override
    {
        IXMLHandler* top = fStack.back().Get();
        if (top == nullptr) {
            if (!isEmpty)
                fStack.emplace_back();
            return;
        }
        VString name = _ElementName(decl, prefix);
        VRefPtr<IXMLHandler> child(top->StartElement(name), true);
        if (!child) {
            if (!isEmpty)
                fStack.emplace_back();
            return;
        }
        if (!isEmpty)
            fStack.push_back(child);
        const bool allAttributes = fOwner.IsKeepingUnspecifiedAttributes();
        for (XMLSize_t index = 0; index < attributeCount; ++index) {
            const xc::XMLAttr* attribute = attributes.elementAt(index);
            if (allAttributes || attribute->getSpecified())
                child->SetAttribute(FromXMLCh(attribute->getQName()), FromXMLCh(attribute->getValue()));
        }
        if (isEmpty)
            child->EndElement(name);
    }

    void endElement(const xc::XMLElementDecl& decl, unsigned int, bool, const XMLCh* prefix) override
    {
        // The root handler stays: only what a start pushed is popped.
        if (fStack.size() <= 1)
            return;
        if (IXMLHandler* top = fStack.back().Get())
            top->EndElement(_ElementName(decl, prefix));
        fStack.pop_back();
    }

    void docCharacters(const XMLCh* chars, XMLSize_t length, bool) override
    {
        if (fEntityDepth > 0) {
            fExpandedUnits += length;
            if (fExpandedUnits > VXMLParser::kMaxExpandedEntityText)
                _Stop("Entity expansion produced more text than allowed");
        }
        if (IXMLHandler* top = fStack.back().Get())
            top->SetText(FromXMLCh(chars, length));
    }

    void docPI(const XMLCh* target, const XMLCh* data) override
    {
        if (target == nullptr || data == nullptr)
            return;
        if (IXMLHandler* top = fStack.back().Get())
            top->processingInstruction(FromXMLCh(target), FromXMLCh(data));
    }

    void startEntityReference(const xc::XMLEntityDecl&) override
    {
        ++fEntityDepth;
        if (++fExpansions > VXMLParser::kMaxEntityExpansions)
            _Stop("Too many entity expansions");
    }

    void endEntityReference(const xc::XMLEntityDecl&) override
    {
        if (fEntityDepth > 0)
            --fEntityDepth;
    }

    void docComment(const XMLCh*) override {}
    void endDocument() override {}
    void ignorableWhitespace(const XMLCh*, XMLSize_t, bool) override {}
    void resetDocument() override {}
    void startDocument() override {}
    void XMLDecl(const XMLCh*, const XMLCh*, const XMLCh*, const XMLCh*) override {}

    // Errors. Warnings are not failures.
    void warning(const xc::SAXParseException&) override {}
    void error(const xc::SAXParseException& exception) override { _Report(VE_XML_ERROR, exception); }
    void fatalError(const xc::SAXParseException& exception) override { _Report(VE_XML_FATAL_ERROR, exception); }
    void resetErrors() override {}

    // Entities come from a handler's entity folder or the parser's, and from nowhere else: an
    // entity that names anything outside them reads as empty, so a document can neither read a
    // local file nor reach the network.
    xc::InputSource* resolveEntity(const XMLCh*, const XMLCh* systemId) override
    {
        VString systemID = FromXMLCh(systemId);
        VRefPtr<VFile> file;
        if (IXMLHandler* top = fStack.back().Get())
            file.Adopt(top->ResolveEntity(systemID));
        if (!file)
            file.Adopt(fOwner.ResolveEntity(systemID));
        auto content = std::make_unique<VMemoryBuffer>();
        if (file) {
            StErrorContextInstaller probing(false, true);
            if (file->GetContent(*content) != VE_OK)
                content->Clear();
        }
        const XMLByte* bytes = static_cast<const XMLByte*>(content->GetDataPtr());
        static const XMLByte kNothing = 0;
        auto input = new xc::MemBufInputSource(bytes == nullptr ? &kNothing : bytes,
                                               static_cast<XMLSize_t>(content->GetDataSize()),
                                               systemId == nullptr ? kFromMemory : systemId);
        fEntityContents.push_back(std::move(content));
        return input;
    }

private:
    VString _ElementName(const xc::XMLElementDecl& decl, const XMLCh* prefix) const
    {
        if (!fDoNamespaces || prefix == nullptr || *prefix == 0)
            return FromXMLCh(decl.getFullName());
        VString name = FromXMLCh(prefix);
        name.AppendUniChar(u':');
        name.AppendString(FromXMLCh(decl.getBaseName()));
        return name;
    }

    void _Report(VError code, const xc::SAXParseException& exception)
    {
        PushXMLError(code, FromXMLCh(exception.getMessage()), FromXMLCh(exception.getSystemId()),
                     FromXMLCh(exception.getPublicId()), exception.getLineNumber(), exception.getColumnNumber());
    }

    [[noreturn]] void _Stop(const char* message)
    {
        StopParse stop{VString(message), VString(), 0, 0};
        if (const xc::Locator* locator = fParser.getScanner().getLocator()) {
            stop.systemID = FromXMLCh(locator->getSystemId());
            stop.line = locator->getLineNumber();
            stop.column = locator->getColumnNumber();
        }
        throw stop;
    }

    VXMLParser& fOwner;
    ScannerSAXParser& fParser;
    const bool fDoNamespaces;
    std::deque<VRefPtr<IXMLHandler>> fStack;
    // The bytes of the entities handed to Xerces, kept until the parse ends.
    std::vector<std::unique_ptr<VMemoryBuffer>> fEntityContents;
    uint32 fEntityDepth = 0;
    uint64 fExpansions = 0;
    uint64 fExpandedUnits = 0;
};

}  // namespace

bool VXMLParser::Init()
{
    std::lock_guard<std::mutex> lock(sInitMutex);
    if (sInitCount == 0) {
        try {
            xc::XMLPlatformUtils::Initialize();
        } catch (const xc::XMLException&) {
            return false;
        }
    }
    ++sInitCount;
    return true;
}

void VXMLParser::DeInit()
{
    std::lock_guard<std::mutex> lock(sInitMutex);
    if (sInitCount == 0)
        return;
    if (--sInitCount == 0)
        xc::XMLPlatformUtils::Terminate();
}

VXMLParser::VXMLParser() : fInited(Init()) {}

VXMLParser::~VXMLParser()
{
    if (fEntityFolder != nullptr)
        fEntityFolder->Release();
    if (fInited)
        DeInit();
}

void VXMLParser::SetEntitiesLocalFolder(const VString& prefix, VFolder* folder)
{
    fEntityPrefix = prefix;
    if (folder != nullptr)
        folder->Retain();
    if (fEntityFolder != nullptr)
        fEntityFolder->Release();
    fEntityFolder = folder;
}

VFile* VXMLParser::ResolveEntity(const VString& systemID) const
{
    return IXMLHandler::ResolveEntityFromFolder(fEntityPrefix, fEntityFolder, systemID);
}

bool VXMLParser::Parse(const IFile& file, IXMLHandler* handler, uint32 options)
{
    // Files are read by the file layer rather than by Xerces, so that any file name, whatever
    // its bytes, is opened as it is and a failure is the file layer's own error.
    VMemoryBuffer content;
    if (file.GetContent(content) != VE_OK)
        return false;
    VString systemID;
    file.GetPlatformPath(systemID, FPS_POSIX);
    static const XMLByte kNothing = 0;
    const void* data = content.GetDataPtr() == nullptr ? &kNothing : content.GetDataPtr();
    return _Parse(Source(data, content.GetDataSize(), systemID, nullptr), handler, options);
}

bool VXMLParser::Parse(const void* data, uint64 length, IXMLHandler* handler, uint32 options)
{
    static const XMLByte kNothing = 0;
    return _Parse(Source(data == nullptr ? &kNothing : data, data == nullptr ? 0 : length, VString(), nullptr),
                  handler, options);
}

bool VXMLParser::Parse(const VString& text, IXMLHandler* handler, uint32 options)
{
    static const XMLByte kNothing = 0;
    const void* data = text.GetCPointer() == nullptr ? static_cast<const void*>(&kNothing) : text.GetCPointer();
    const XMLCh* encoding = std::endian::native == std::endian::little ? xc::XMLUni::fgUTF16LEncodingString
                                                                        : xc::XMLUni::fgUTF16BEncodingString;
    return _Parse(Source(data, static_cast<uint64>(text.GetLength()) * sizeof(UniChar), VString(), encoding), handler,
                  options);
}

bool VXMLParser::_Parse(const Source& source, IXMLHandler* handler, uint32 options)
{
    if (!fInited) {
        PushXMLError(VE_XML_FATAL_ERROR, VString("The XML library could not be started"), VString(), VString(), 0, 0);
        return false;
    }
    VRefPtr<IXMLHandler> root(handler);
    if (!root)
        root.Adopt(new IXMLHandler());
    fKeepUnspecifiedAttributes = (options & XML_KeepUnspecifiedAttributes) != 0;

    bool succeeded = false;
    BoundedMemoryManager memory(kMaxParserMemory);
    try {
        ScannerSAXParser parser(&memory);
        if (options & XML_ValidateAlways)
            parser.setValidationScheme(xc::SAXParser::Val_Always);
        else if (options & XML_ValidateNever)
            parser.setValidationScheme(xc::SAXParser::Val_Never);
        else
            parser.setValidationScheme(xc::SAXParser::Val_Auto);
        parser.setDoNamespaces((options & XML_DoNamespaces) != 0);
        parser.setLoadExternalDTD((options & XML_LoadExternalDTD) != 0);
        // No schema is ever looked for, and no entity is opened by Xerces itself: every one goes
        // through the bridge's resolver, which reads only the entity folders.
        parser.setDoSchema(false);
        parser.setLoadSchema(false);
        parser.setDisableDefaultEntityResolution(true);
        xc::SecurityManager security;
        security.setEntityExpansionLimit(kMaxEntityExpansions);
        parser.setSecurityManager(&security);

        SAX_Handlers bridge(*this, parser, root.Get(), (options & XML_DoNamespaces) != 0);
        parser.installAdvDocHandler(&bridge);
        parser.setErrorHandler(&bridge);
        parser.setEntityResolver(&bridge);
        try {
            std::unique_ptr<xc::MemBufInputSource> input = source.MakeInputSource();
            parser.parse(*input);
            succeeded = parser.getErrorCount() == 0;
        } catch (const StopParse& stop) {
            PushXMLError(VE_XML_FATAL_ERROR, stop.message, stop.systemID, VString(), stop.line, stop.column);
        }
        parser.removeAdvDocHandler(&bridge);
    } catch (const xc::OutOfMemoryException&) {
        PushXMLError(VE_XML_FATAL_ERROR, VString("The document needs more memory than a parse may take"), VString(),
                     VString(), 0, 0);
        succeeded = false;
    } catch (const xc::XMLException& exception) {
        PushXMLError(VE_XML_FATAL_ERROR, FromXMLCh(exception.getMessage()), VString(), VString(), 0, 0);
        succeeded = false;
    }
    fKeepUnspecifiedAttributes = false;
    return succeeded;
}

}  // namespace qarn
