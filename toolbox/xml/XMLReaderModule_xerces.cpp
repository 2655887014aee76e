// The XML reader module: the Xerces-C SAX parser behind the plain interface of
// XMLReaderModule_p.h. It links Xerces and nothing of the toolbox.
#include <bit>
#include <cstddef>
#include <memory>
#include <new>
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

#include "toolbox/xml/XMLReaderModule_p.h"

namespace {

namespace xc = XERCES_CPP_NAMESPACE;
using qarn::xml_module::Attribute;
using qarn::xml_module::Events;
using qarn::xml_module::ParseRequest;
using qarn::xml_module::Text;
using qarn::xml_module::Validation;

const XMLCh kFromMemory[] = u"frommem";
const XMLCh kNoText[] = u"";

Text TextOf(const XMLCh* text)
{
    if (text == nullptr)
        return Text{kNoText, 0};
    return Text{text, xc::XMLString::stringLen(text)};
}

Text TextOf(const char16_t* text, size_t length)
{
    return Text{text, length};
}

// Thrown from a callback to end a parse that passed a safety limit; caught by Parse.
struct StopParse {
    const char16_t* message;
    std::u16string systemID;
    uint64_t line;
    uint64_t column;
};

// Xerces' allocations for one parse, bounded: an attribute value swollen by entity references is
// built whole before any handler sees it, so its size can only be stopped here. Going past the
// bound ends the parse as running out of memory would. The blocks are linked so that whatever the
// library leaves behind (it loses the declaration of an external DTD) is given back when the parse
// ends; nothing of the library outlives the parser, which is gone by then. Each entity reference
// makes the library build a reader of some 160 KB; a few freed large blocks are kept for the
// next one, so that a document of many references does not cost a system call for each.
class BoundedMemoryManager final : public xc::MemoryManager {
public:
    explicit BoundedMemoryManager(uint64_t limit) : fLimit(limit) {}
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
    static constexpr uint32_t kMaxKept = 8;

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

    const uint64_t fLimit;
    uint64_t fInUse = 0;
    // The blocks the library holds, and freed large blocks kept for reuse.
    Block* fFirst = nullptr;
    Block* fKept = nullptr;
    uint32_t fKeptCount = 0;
};

// The SAX parser with its scanner in reach, for the position of a parse that we stop.
class ScannerSAXParser : public xc::SAXParser {
public:
    explicit ScannerSAXParser(xc::MemoryManager* manager) : xc::SAXParser(nullptr, manager) {}
    using xc::SAXParser::getScanner;
};

// The bridge between the Xerces events and the caller's; also the error handler and the entity
// resolver of the parse, and the keeper of the entity limits.
class SAXBridge final : public xc::XMLDocumentHandler, public xc::ErrorHandler, public xc::EntityResolver {
public:
    SAXBridge(const ParseRequest& request, ScannerSAXParser& parser, Events& events)
        : fRequest(request), fParser(parser), fEvents(events)
    {
    }

    void startElement(const xc::XMLElementDecl& decl, unsigned int, const XMLCh* prefix,
                      const xc::RefVectorOf<xc::XMLAttr>& attributes, XMLSize_t attributeCount, bool isEmpty,
                      bool) override
    {
        fAttributes.clear();
        for (XMLSize_t index = 0; index < attributeCount; ++index) {
            const xc::XMLAttr* attribute = attributes.elementAt(index);
            if (fRequest.keepUnspecifiedAttributes || attribute->getSpecified())
                fAttributes.push_back(Attribute{TextOf(attribute->getQName()), TextOf(attribute->getValue())});
        }
        _SetElementName(decl, prefix);
        fEvents.StartElement(TextOf(fName.data(), fName.size()), fAttributes.data(), fAttributes.size(), isEmpty);
    }

    void endElement(const xc::XMLElementDecl& decl, unsigned int, bool, const XMLCh* prefix) override
    {
        _SetElementName(decl, prefix);
        fEvents.EndElement(TextOf(fName.data(), fName.size()));
    }

    void docCharacters(const XMLCh* chars, XMLSize_t length, bool) override
    {
        if (fEntityDepth > 0) {
            fExpandedUnits += length;
            if (fExpandedUnits > fRequest.maxExpandedEntityText)
                _Stop(u"Entity expansion produced more text than allowed");
        }
        fEvents.Characters(TextOf(chars, length));
    }

    void docPI(const XMLCh* target, const XMLCh* data) override
    {
        if (target == nullptr || data == nullptr)
            return;
        fEvents.ProcessingInstruction(TextOf(target), TextOf(data));
    }

    void startEntityReference(const xc::XMLEntityDecl&) override
    {
        ++fEntityDepth;
        if (++fExpansions > fRequest.maxEntityExpansions)
            _Stop(u"Too many entity expansions");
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
    void error(const xc::SAXParseException& exception) override { _Report(false, exception); }
    void fatalError(const xc::SAXParseException& exception) override { _Report(true, exception); }
    void resetErrors() override {}

    // Xerces opens no entity itself: the caller gives the bytes of each, or none.
    xc::InputSource* resolveEntity(const XMLCh*, const XMLCh* systemId) override
    {
        const void* data = nullptr;
        uint64_t length = 0;
        fEvents.ResolveEntity(TextOf(systemId), data, length);
        static const XMLByte kNothing = 0;
        return new xc::MemBufInputSource(data == nullptr ? &kNothing : static_cast<const XMLByte*>(data),
                                         data == nullptr ? 0 : static_cast<XMLSize_t>(length),
                                         systemId == nullptr ? kFromMemory : systemId);
    }

private:
    void _SetElementName(const xc::XMLElementDecl& decl, const XMLCh* prefix)
    {
        if (!fRequest.doNamespaces || prefix == nullptr || *prefix == 0) {
            fName.assign(TextOf(decl.getFullName()).units, TextOf(decl.getFullName()).length);
            return;
        }
        fName.assign(prefix);
        fName.push_back(u':');
        Text base = TextOf(decl.getBaseName());
        fName.append(base.units, base.length);
    }

    void _Report(bool fatal, const xc::SAXParseException& exception)
    {
        fEvents.Error(fatal, TextOf(exception.getMessage()), TextOf(exception.getSystemId()),
                      TextOf(exception.getPublicId()), exception.getLineNumber(), exception.getColumnNumber());
    }

    [[noreturn]] void _Stop(const char16_t* message)
    {
        StopParse stop{message, std::u16string(), 0, 0};
        if (const xc::Locator* locator = fParser.getScanner().getLocator()) {
            Text systemID = TextOf(locator->getSystemId());
            stop.systemID.assign(systemID.units, systemID.length);
            stop.line = locator->getLineNumber();
            stop.column = locator->getColumnNumber();
        }
        throw stop;
    }

    const ParseRequest& fRequest;
    ScannerSAXParser& fParser;
    Events& fEvents;
    std::u16string fName;
    std::vector<Attribute> fAttributes;
    uint32_t fEntityDepth = 0;
    uint64_t fExpansions = 0;
    uint64_t fExpandedUnits = 0;
};

void ReportFatal(Events& events, const char16_t* message, Text systemID = Text{kNoText, 0}, uint64_t line = 0,
                 uint64_t column = 0)
{
    events.Error(true, TextOf(message, std::char_traits<char16_t>::length(message)), systemID, Text{kNoText, 0}, line,
                 column);
}

bool Initialize()
{
    try {
        xc::XMLPlatformUtils::Initialize();
    } catch (const xc::XMLException&) {
        return false;
    }
    return true;
}

void Terminate()
{
    xc::XMLPlatformUtils::Terminate();
}

bool Parse(const ParseRequest& request, Events& events)
{
    bool succeeded = false;
    BoundedMemoryManager memory(request.maxParserMemory);
    try {
        ScannerSAXParser parser(&memory);
        switch (request.validation) {
            case Validation::kAlways:
                parser.setValidationScheme(xc::SAXParser::Val_Always);
                break;
            case Validation::kNever:
                parser.setValidationScheme(xc::SAXParser::Val_Never);
                break;
            case Validation::kAuto:
                parser.setValidationScheme(xc::SAXParser::Val_Auto);
                break;
        }
        parser.setDoNamespaces(request.doNamespaces);
        parser.setLoadExternalDTD(request.loadExternalDTD);
        // No schema is ever looked for, and no entity is opened by Xerces itself: every one goes
        // through the bridge's resolver, which asks the caller.
        parser.setDoSchema(false);
        parser.setLoadSchema(false);
        parser.setDisableDefaultEntityResolution(true);
        xc::SecurityManager security;
        security.setEntityExpansionLimit(request.maxEntityExpansions);
        parser.setSecurityManager(&security);

        SAXBridge bridge(request, parser, events);
        parser.installAdvDocHandler(&bridge);
        parser.setErrorHandler(&bridge);
        parser.setEntityResolver(&bridge);
        try {
            std::u16string systemID(request.systemID.units, request.systemID.length);
            xc::MemBufInputSource input(static_cast<const XMLByte*>(request.data), static_cast<XMLSize_t>(request.length),
                                        systemID.empty() ? kFromMemory : systemID.c_str());
            if (request.nativeUTF16) {
                input.setEncoding(std::endian::native == std::endian::little ? xc::XMLUni::fgUTF16LEncodingString
                                                                             : xc::XMLUni::fgUTF16BEncodingString);
            }
            parser.parse(input);
            succeeded = parser.getErrorCount() == 0;
        } catch (const StopParse& stop) {
            ReportFatal(events, stop.message, TextOf(stop.systemID.data(), stop.systemID.size()), stop.line,
                        stop.column);
        }
        parser.removeAdvDocHandler(&bridge);
    } catch (const xc::OutOfMemoryException&) {
        ReportFatal(events, u"The document needs more memory than a parse may take");
        succeeded = false;
    } catch (const xc::XMLException& exception) {
        events.Error(true, TextOf(exception.getMessage()), Text{kNoText, 0}, Text{kNoText, 0}, 0, 0);
        succeeded = false;
    }
    return succeeded;
}

const qarn::xml_module::Interface kInterface = {qarn::xml_module::kInterfaceVersion, Initialize, Terminate, Parse};

}  // namespace

extern "C" __attribute__((visibility("default"))) const qarn::xml_module::Interface* qarn_xml_reader_interface()
{
    return &kInterface;
}
