// The XML reader: the XML library's events, from the reader module, handed to a stack of
// handlers. The module is loaded by the first parser (see XMLReaderModule_p.h).
#include "toolbox/xml/VXMLParser.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/IFile.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/kernel/VTask.h"
#include "XXMLPlatform.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/xml/IXMLHandler.h"
#include "toolbox/xml/XMLReaderModule_p.h"

namespace qarn {

namespace {

using xml_module::Text;

// Guards the four variables below. A parse calls through sModule without it: a started parser
// implies the pointer is set, and nothing resets it afterwards.
std::mutex sInitMutex;
// Parsers started and not yet destroyed. The library is initialized when this leaves 0 and
// terminated when it returns there.
int32 sInitCount = 0;
// Loaded once and kept: the library's own state lives until the process ends.
const xml_module::Interface* sModule = nullptr;
// What the loading reported, kept so that a parser that could not start can quote it when asked to
// parse.
std::string sModuleError;
XHeldItem sHeldModule;

// Null units give an empty string, so an absent name or identifier needs no test by the callers.
// The length counts UTF-16 units, not bytes.
VString FromText(Text text)
{
    VString out;
    if (text.units != nullptr)
        out.FromUniString(text.units, static_cast<int32>(text.length));
    return out;
}

// Bags store signed 32-bit numbers: a position of 3000000000 is recorded as 2147483647, where a
// plain cast would turn it negative.
int32 ClampedLong(uint64 value)
{
    return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32>(value);
}

void PushXMLError(VError code, const VString& message, const VString& systemID, const VString& publicID,
                  uint64 line, uint64 column)
{
    VErrorBase* error = new VErrorBase(code);
    VValueBag& parameters = error->GetParameters();
    ErrorBagKeys::message.Set(parameters, message);
    parameters.SetString(StPackedDictionaryKey("systemID"), systemID);
    parameters.SetString(StPackedDictionaryKey("publicID"), publicID);
    parameters.SetLong(StPackedDictionaryKey("line"), ClampedLong(line));
    parameters.SetLong(StPackedDictionaryKey("column"), ClampedLong(column));
    // The reference made by new goes to the task with the error, so nothing is released here.
    VTask::PushRetainedError(error);
}

// Joins the strings as they are, so the executable folder has to end with a separator. An unknown
// folder gives an empty path, which both callers skip.
std::string BundledModulePath()
{
    std::string folder = XSharedLibrary::GetExecutableFolder();
    return folder.empty() ? std::string() : folder + "../Frameworks/" + xml_module::kModuleFileName;
}

// The held module first, then the one beside the bundle's executable (Contents/Frameworks), then
// wherever the system looks for libraries (the build tree's module folder for programs built
// there).
const xml_module::Interface* LoadModule(std::string& outError)
{
    std::vector<std::string> candidates;
    if (sHeldModule.IsHeld())
        candidates.push_back(sHeldModule.GetPath());
    if (std::string bundled = BundledModulePath(); !bundled.empty())
        candidates.push_back(bundled);
    candidates.push_back(xml_module::kModuleFileName);
    void* library = nullptr;
    // The first candidate that loads is the only one examined: when its entry point is absent or
    // its version differs, the later ones are not tried.
    for (const std::string& candidate : candidates) {
        library = XSharedLibrary::Load(candidate, outError);
        if (library != nullptr)
            break;
    }
    if (library == nullptr)
        return nullptr;
    auto entry = reinterpret_cast<xml_module::EntryPoint>(
        XSharedLibrary::FindSymbol(library, xml_module::kEntryPointName, outError));
    if (entry == nullptr)
        return nullptr;
    const xml_module::Interface* module = entry();
    // The version is compared before any other member is used, because the rest of the interface
    // can only be called when both sides agree on its layout.
    if (module == nullptr || module->version != xml_module::kInterfaceVersion) {
        outError = std::string(xml_module::kModuleFileName) + " is of another version";
        return nullptr;
    }
    return module;
}

// The module's events handed to the stack of handlers, the root handler first.
class HandlerBridge final : public xml_module::Events {
public:
    HandlerBridge(const VXMLParser& owner, IXMLHandler* root) : fOwner(owner) { fStack.emplace_back(root); }

    // The current handler chooses the child's handler, which then gets the attributes. A null
    // entry stands for an ignored element, and everything inside it pushes null too, so starts and
    // ends stay paired. With "a" ignored in <r><a><b>, the stack above the root handler is r's
    // handler, null, null.
    void StartElement(Text name, const xml_module::Attribute* attributes, size_t attributeCount,
                      bool isEmpty) override
    {
        IXMLHandler* top = fStack.back().Get();
        if (top == nullptr) {
            if (!isEmpty)
                fStack.emplace_back();
            return;
        }
        VString elementName = FromText(name);
        VRefPtr<IXMLHandler> child(top->StartElement(elementName), true);
        if (!child) {
            if (!isEmpty)
                fStack.emplace_back();
            return;
        }
        // The stack takes its own reference, since the one held by child ends with this call. An
        // empty element is not pushed; its handler is told of the end below, right after the
        // attributes.
        if (!isEmpty)
            fStack.push_back(child);
        for (size_t index = 0; index < attributeCount; ++index)
            child->SetAttribute(FromText(attributes[index].name), FromText(attributes[index].value));
        if (isEmpty)
            child->EndElement(elementName);
    }

    void EndElement(Text name) override
    {
        // The root handler stays: only what a start pushed is popped.
        if (fStack.size() <= 1)
            return;
        // The end goes to the element's own handler, not its parent's. A null entry is popped
        // without telling anyone.
        if (IXMLHandler* top = fStack.back().Get())
            top->EndElement(FromText(name));
        fStack.pop_back();
    }

    void Characters(Text text) override
    {
        if (IXMLHandler* top = fStack.back().Get())
            top->SetText(FromText(text));
    }

    void ProcessingInstruction(Text target, Text data) override
    {
        if (IXMLHandler* top = fStack.back().Get())
            top->processingInstruction(FromText(target), FromText(data));
    }

    // Entities come from a handler's entity folder or the parser's, and from nowhere else: an
    // entity that names anything outside them reads as empty, so a document can neither read a
    // local file nor reach the network.
    void ResolveEntity(Text systemId, const void*& outData, uint64_t& outLength) override
    {
        VString systemID = FromText(systemId);
        VRefPtr<VFile> file;
        // The innermost handler is asked first and the parser's folder only when it has no answer;
        // inside an ignored element the parser's folder alone is asked.
        if (IXMLHandler* top = fStack.back().Get())
            file.Adopt(top->ResolveEntity(systemID));
        if (!file)
            file.Adopt(fOwner.ResolveEntity(systemID));
        auto content = std::make_unique<VMemoryBuffer>();
        if (file) {
            // A file that cannot be read counts as an empty entity. Its error is kept from the
            // caller, and any bytes already read are dropped.
            StErrorContextInstaller probing(false, true);
            if (file->GetContent(*content) != VE_OK)
                content->Clear();
        }
        outData = content->GetDataPtr();
        outLength = content->GetDataSize();
        // Moving the pointer leaves the buffer where it is, so the address just given to the
        // module stays valid.
        fEntityContents.push_back(std::move(content));
    }

    void Error(bool fatal, Text message, Text systemID, Text publicID, uint64_t line, uint64_t column) override
    {
        PushXMLError(fatal ? VE_XML_FATAL_ERROR : VE_XML_ERROR, FromText(message), FromText(systemID),
                     FromText(publicID), line, column);
    }

private:
    const VXMLParser& fOwner;
    std::deque<VRefPtr<IXMLHandler>> fStack;
    // The bytes of the entities handed to the module, kept until the parse ends.
    std::vector<std::unique_ptr<VMemoryBuffer>> fEntityContents;
};

}  // namespace

// Runs in each parser's constructor. Two parsers alive together take the count to 1, then 2, with
// a single initialize. A failure leaves the count at 0, so the next parser tries again, reusing
// the module if it did load.
bool VXMLParser::Init()
{
    std::lock_guard<std::mutex> lock(sInitMutex);
    if (sInitCount == 0) {
        if (sModule == nullptr)
            sModule = LoadModule(sModuleError);
        if (sModule == nullptr || !sModule->initialize())
            return false;
    }
    ++sInitCount;
    return true;
}

// Has an effect only before the module is loaded, and only once; without a known executable folder
// it holds nothing. LoadModule later tries the held path before the others.
void VXMLParser::HoldModule()
{
    std::lock_guard<std::mutex> lock(sInitMutex);
    if (sModule == nullptr && !sHeldModule.IsHeld()) {
        if (std::string bundled = BundledModulePath(); !bundled.empty())
            sHeldModule.Hold(bundled);
    }
}

// Ends the library's work with the last parser but keeps sModule, so a later Init initializes it
// again without loading.
void VXMLParser::DeInit()
{
    std::lock_guard<std::mutex> lock(sInitMutex);
    if (sInitCount == 0)
        return;
    if (--sInitCount == 0)
        sModule->terminate();
}

VXMLParser::VXMLParser() : fInited(Init()) {}

// Only a successful Init is undone; otherwise a parser that failed to start would take away
// another one's count.
VXMLParser::~VXMLParser()
{
    if (fInited)
        DeInit();
}

void VXMLParser::SetEntitiesLocalFolder(const VString& prefix, VFolder* folder)
{
    fEntityPrefix = prefix;
    // Keeps a reference of its own to the folder; null leaves the parser with no entity folder.
    fEntityFolder = VRefPtr<VFolder>(folder);
}

VFile* VXMLParser::ResolveEntity(const VString& systemID) const
{
    return IXMLHandler::ResolveEntityFromFolder(fEntityPrefix, fEntityFolder.Get(), systemID);
}

bool VXMLParser::Parse(const IFile& file, IXMLHandler* handler, uint32 options)
{
    // Files are read by the file layer rather than by the XML library, so that any file name,
    // whatever its bytes, is opened as it is and a failure is the file layer's own error.
    VMemoryBuffer content;
    // Nothing reaches the handler when the file cannot be read.
    if (file.GetContent(content) != VE_OK)
        return false;
    VString systemID;
    file.GetPlatformPath(systemID, FPS_POSIX);
    return _Parse(content.GetDataPtr(), content.GetDataSize(), systemID, false, handler, options);
}

bool VXMLParser::Parse(const void* data, uint64 length, IXMLHandler* handler, uint32 options)
{
    // Null data is parsed as an empty document, whatever length was given.
    return _Parse(data, data == nullptr ? 0 : length, VString(), false, handler, options);
}

bool VXMLParser::Parse(const VString& text, IXMLHandler* handler, uint32 options)
{
    // The length is in bytes: 10 characters of two bytes make 20. The flag tells the module that
    // the text is UTF-16 in the machine's own byte order.
    return _Parse(text.GetCPointer(), static_cast<uint64>(text.GetLength()) * sizeof(UniChar), VString(), true,
                  handler, options);
}

bool VXMLParser::_Parse(const void* data, uint64 length, const VString& systemID, bool nativeUTF16,
                        IXMLHandler* handler, uint32 options)
{
    if (!fInited) {
        std::string reason;
        {
            std::lock_guard<std::mutex> lock(sInitMutex);
            reason = sModuleError;
        }
        VString message("The XML library could not be started");
        if (!reason.empty()) {
            message.AppendCString(": ");
            message.AppendString(FromUTF8(reason));
        }
        PushXMLError(VE_XML_FATAL_ERROR, message, VString(), VString(), 0, 0);
        return false;
    }
    // The caller's handler is retained for the length of the parse. Without one, a default handler
    // ignores every element and the parse still reports errors.
    VRefPtr<IXMLHandler> root(handler);
    if (!root)
        root.Adopt(new IXMLHandler());
    fKeepUnspecifiedAttributes = (options & XML_KeepUnspecifiedAttributes) != 0;

    // Gives the module a valid address even when there is no data; the length is then 0, so the
    // byte is not part of the document.
    static const uint8 kNothing = 0;
    xml_module::ParseRequest request{};
    request.data = data == nullptr ? &kNothing : data;
    request.length = data == nullptr ? 0 : length;
    request.systemID = Text{systemID.GetCPointer(), static_cast<size_t>(systemID.GetLength())};
    request.nativeUTF16 = nativeUTF16;
    // When both validation options are set, always wins over never; with neither, the module gets
    // kAuto.
    if (options & XML_ValidateAlways)
        request.validation = xml_module::Validation::kAlways;
    else if (options & XML_ValidateNever)
        request.validation = xml_module::Validation::kNever;
    else
        request.validation = xml_module::Validation::kAuto;
    request.doNamespaces = (options & XML_DoNamespaces) != 0;
    request.loadExternalDTD = (options & XML_LoadExternalDTD) != 0;
    request.keepUnspecifiedAttributes = fKeepUnspecifiedAttributes;
    // These limits are fixed for every parse, whatever the options, and bound what entities can
    // expand to and the memory used.
    request.maxEntityExpansions = kMaxEntityExpansions;
    request.maxExpandedEntityText = kMaxExpandedEntityText;
    request.maxParserMemory = kMaxParserMemory;

    // Lives on the stack for this one parse, so the handlers it retains and the entity bytes are
    // let go on return.
    HandlerBridge bridge(*this, root.Get());
    bool succeeded = sModule->parse(request, bridge);
    fKeepUnspecifiedAttributes = false;
    return succeeded;
}

}  // namespace qarn
