#ifndef QARN_TOOLBOX_XML_XMLREADERMODULE_P_H
#define QARN_TOOLBOX_XML_XMLREADERMODULE_P_H

#include <cstddef>
#include <cstdint>

// The XML library lives in a module of its own, loaded when the first parser is made: loading it
// (and the network and crypto libraries it needs) was most of a program's start-up, and most
// runs never read XML. Only plain data crosses between the module and the toolbox: texts are
// UTF-16 units given by pointer and length, valid for the call.
namespace qarn::xml_module {

// Changes whenever anything below does; a module of another version is refused.
constexpr uint32_t kInterfaceVersion = 1;
constexpr char kModuleFileName[] = "libqarn_xml_reader.so";
constexpr char kEntryPointName[] = "qarn_xml_reader_interface";

struct Text {
    const char16_t* units;
    size_t length;
};

struct Attribute {
    Text name;
    Text value;
};

// What a parse tells its caller, in document order.
class Events {
public:
    // The name as written (with its prefix when namespaces are on); the attributes the document
    // wrote, and those of its DTD when the request keeps them.
    virtual void StartElement(Text name, const Attribute* attributes, size_t attributeCount, bool isEmpty) = 0;
    virtual void EndElement(Text name) = 0;
    virtual void Characters(Text text) = 0;
    virtual void ProcessingInstruction(Text target, Text data) = 0;
    // The bytes of an external entity or DTD, kept valid by the caller until the parse ends;
    // none (null, 0) reads as empty.
    virtual void ResolveEntity(Text systemID, const void*& outData, uint64_t& outLength) = 0;
    virtual void Error(bool fatal, Text message, Text systemID, Text publicID, uint64_t line, uint64_t column) = 0;

protected:
    ~Events() = default;
};

enum class Validation : int32_t { kAuto, kAlways, kNever };

struct ParseRequest {
    const void* data;
    uint64_t length;
    // Empty for bytes that name no file.
    Text systemID;
    // The bytes are UTF-16 in this machine's order, whatever their declaration names.
    bool nativeUTF16;
    Validation validation;
    bool doNamespaces;
    bool loadExternalDTD;
    bool keepUnspecifiedAttributes;
    // Past any of these the parse ends with a fatal error.
    uint32_t maxEntityExpansions;
    uint64_t maxExpandedEntityText;
    uint64_t maxParserMemory;
};

struct Interface {
    uint32_t version;
    // Starts and stops the library; the caller counts its users.
    bool (*initialize)();
    void (*terminate)();
    // True when the document was read without error; every error went to events.Error.
    bool (*parse)(const ParseRequest& request, Events& events);
};

using EntryPoint = const Interface* (*)();

}  // namespace qarn::xml_module

#endif
