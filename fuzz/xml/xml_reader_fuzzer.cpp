// The XML reader over any bytes, as a file's bytes and as a string's code units. Whatever the
// input, a parse ends; it answers true only without errors and false only with one of the XML
// layer's errors, and the handlers see every element they were given closed, in order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/FuzzEnvironment.h"
#include "fuzz/xml/XMLFuzzEnvironment.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/errors/VErrorContext.h"
#include "toolbox/xml/IXMLHandler.h"
#include "toolbox/xml/VXMLParser.h"

namespace qarn::fuzz {
namespace {

// One handler per element, sharing the stack of open element names, so that an end that does not
// match the last start is seen.
class BalanceChecker : public IXMLHandler {
public:
    explicit BalanceChecker(std::vector<VString>& open) : fOpen(open) {}

    IXMLHandler* StartElement(const VString& name) override
    {
        fOpen.push_back(name);
        return new BalanceChecker(fOpen);
    }
    void EndElement(const VString& name) override
    {
        if (fOpen.empty() || !fOpen.back().EqualToStringRaw(name))
            Fail("an element ended that was not the last one started");
        fOpen.pop_back();
    }
    void SetAttribute(const VString& name, const VString&) override
    {
        if (name.IsEmpty())
            Fail("an attribute without a name");
    }

private:
    std::vector<VString>& fOpen;
};

void Check(bool succeeded, const StErrorContextInstaller& errors, const std::vector<VString>& open)
{
    const VError last = errors.GetLastError();
    if (succeeded) {
        if (last != VE_OK)
            Fail("a parse succeeded with an error");
        if (!open.empty())
            Fail("a parse succeeded with elements left open");
    } else if (last != VE_XML_ERROR && last != VE_XML_FATAL_ERROR) {
        Fail("a parse failed without an XML error");
    }
}

void ParseBytes(const uint8* data, size_t size, uint32 options)
{
    std::vector<VString> open;
    VRefPtr<BalanceChecker> root(new BalanceChecker(open), true);
    VXMLParser parser;
    StErrorContextInstaller errors(true, true);
    bool succeeded = parser.Parse(data, size, root.Get(), options);
    Check(succeeded, errors, open);
    errors.GetContext()->Flush();
}

void ParseText(const uint8* data, size_t size, uint32 options)
{
    std::vector<VString> open;
    VRefPtr<BalanceChecker> root(new BalanceChecker(open), true);
    VString text;
    text.FromBlock(data, size, CS_UTF_8);
    VXMLParser parser;
    StErrorContextInstaller errors(true, true);
    bool succeeded = parser.Parse(text, root.Get(), options);
    Check(succeeded, errors, open);
    errors.GetContext()->Flush();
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
    // The first byte picks the parse options; the rest is the document.
    if (size == 0)
        return 0;
    const qarn::uint32 options = data[0] & 0x1F;
    qarn::fuzz::ParseBytes(data + 1, size - 1, options);
    qarn::fuzz::ParseText(data + 1, size - 1, options);
    return 0;
}
