/*
 * Turns element events into a tree of bags. One handler serves a whole subtree: an accepted start
 * pushes a child bag, attributes and text go to the bag on top, and the matching end pops it. A
 * refused element raises a skip counter instead, which silences everything inside it until its end
 * brings the counter back to zero. A second handler picks the root element to be read this way.
 */
#include "toolbox/xml/VXMLBagHandler.h"

#include <new>

#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/xml/XMLErrors.h"

namespace qarn {

namespace {

// A name a bag key can hold without turning it into another.
bool FitsInKey(const VString& name, StPackedDictionaryKey& outKey)
{
    outKey = StPackedDictionaryKey(name);
    // An empty key made from a non-empty name marks a name that does not fit.
    return !outKey.IsEmpty() || name.IsEmpty();
}

}  // namespace

VXMLBagHandler::VXMLBagHandler(VValueBag& bag)
{
    fStack.push_back(&bag);
}

IXMLHandler* VXMLBagHandler::StartElement(const VString& name)
{
    StPackedDictionaryKey key;
    if (fSkippedDepth > 0) {
        ++fSkippedDepth;
    } else if (fStack.size() > VValueBag::kMaxStreamDepth) {
        _ReportOnce("Elements are nested deeper than a bag may be");
        ++fSkippedDepth;
    } else if (!FitsInKey(name, key)) {
        _ReportOnce("An element name is longer than a bag key may be");
        ++fSkippedDepth;
    } else {
        VRefPtr<VValueBag> child(new (std::nothrow) VValueBag(), true);
        if (!child || fStack.back()->AddElement(key, child.Get()) != VE_OK) {
            VTask::PushRetainedError(new VErrorBase(VE_MEMORY_FULL));
            ++fSkippedDepth;
        } else {
            // The parent's reference keeps the child alive after the local one goes, so a plain
            // pointer is enough here.
            fStack.push_back(child.Get());
        }
    }
    // The caller adopts the returned handler, so every start, skipped or not, must hand over a
    // reference of its own.
    Retain();
    return this;
}

void VXMLBagHandler::EndElement(const VString& /*name*/)
{
    // The end of the element this handler was created for finds one bag left, which stays.
    if (fSkippedDepth > 0)
        --fSkippedDepth;
    else if (fStack.size() > 1)
        fStack.pop_back();
}

void VXMLBagHandler::SetAttribute(const VString& name, const VString& value)
{
    if (fSkippedDepth > 0)
        return;
    StPackedDictionaryKey key;
    if (!FitsInKey(name, key)) {
        _ReportOnce("An attribute name is longer than a bag key may be");
        return;
    }
    fStack.back()->SetString(key, value);
}

void VXMLBagHandler::SetText(const VString& text)
{
    if (fSkippedDepth == 0)
        fStack.back()->AppendToCData(text);
}

void VXMLBagHandler::_ReportOnce(const char* message)
{
    if (fReported)
        return;
    fReported = true;
    VErrorBase* error = new VErrorBase(VE_XML_FATAL_ERROR);
    ErrorBagKeys::message.Set(error->GetParameters(), VString(message));
    VTask::PushRetainedError(error);
}

VXMLBagHandler_UniqueElement::VXMLBagHandler_UniqueElement(VValueBag& bag, const VString& rootName)
    : fBag(bag), fRootName(rootName)
{
}

IXMLHandler* VXMLBagHandler_UniqueElement::StartElement(const VString& name)
{
    // Ignored elements count too, but not their descendants, since a null handler silences the
    // whole subtree.
    ++fElementsCount;
    if (fFound || (!fRootName.IsEmpty() && !name.EqualToString(fRootName, false)))
        return nullptr;
    fFound = true;
    if (fRootName.IsEmpty())
        fRootName = name;
    return new VXMLBagHandler(fBag);
}

}  // namespace qarn
