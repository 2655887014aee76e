/*
 * Collects the errors of one stack level in the order they were pushed, and searches, logs,
 * displays or saves them. PushError is the usual way in: it merges the context's parameters into
 * the error and notes memory failures. Loading from a bag appends directly instead. The filter is
 * just a list that callers consult before pushing; nothing here applies it.
 */
#include "toolbox/errors/VErrorContext.h"

#include <algorithm>
#include <new>

#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/VDebugMgr.h"
#include "toolbox/errors/ILogger.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/kernel/IProcessHost.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

// The copy holds the same error objects as the source, not clones, while the parameters are
// cloned. The filter is not carried over.
VErrorContext::VErrorContext(const VErrorContext& other)
    : VObject(other), IRefCountable(other), fSilent(false), fKeepErrors(true)
{
    if (other.fParameters != nullptr)
        fParameters = other.fParameters->Clone();
    PushErrors(other);
}

VErrorContext::~VErrorContext()
{
    if (fParameters != nullptr)
        fParameters->Release();
}

// Returns false for a null error or when the list cannot grow. Pushing a memory-full error also
// sets the memory flag, though the error itself was recorded.
bool VErrorContext::PushError(VErrorBase* error)
{
    if (error == nullptr)
        return false;
    if (error->GetError() == VE_MEMORY_FULL)
        fFailedForMemory = true;
    // Changes the error object itself, so every other holder of it sees the merged parameters.
    if (fParameters != nullptr)
        error->GetParameters().UnionClone(fParameters);
    try {
        fErrors.emplace_back(error);
    } catch (const std::bad_alloc&) {
        // Recording errors must not throw: the error is lost, and the context says why.
        fFailedForMemory = true;
        return false;
    }
    return true;
}

// The source must be another context, since pushing grows the list that the loop walks.
void VErrorContext::PushErrors(const VErrorContext& source)
{
    for (const auto& error : source.fErrors)
        PushError(error.Get());
    fFailedForMemory = source.fFailedForMemory;
}

// The filter, the parameters and the silent and keeping settings survive a flush.
void VErrorContext::Flush()
{
    fErrors.clear();
    fFailedForMemory = false;
}

// Gives the oldest match. No reference is added for the caller, so the pointer is good while
// something still holds the error.
VErrorBase* VErrorContext::Find(VError code) const
{
    for (const auto& error : fErrors) {
        if (error->GetError() == code)
            return error.Get();
    }
    return nullptr;
}

bool VErrorContext::FindAny(std::initializer_list<VError> codes) const
{
    for (VError code : codes) {
        // VE_OK ends the list early: with {a, VE_OK, b} the code b is never looked for.
        if (code == VE_OK)
            break;
        if (Find(code) != nullptr)
            return true;
    }
    return false;
}

void VErrorContext::SendErrorsToLogger() const
{
    IProcessHost* host = IProcessHost::Get();
    ILogger* logger = host == nullptr ? nullptr : host->GetProcessLogger();
    if (logger == nullptr)
        return;
    for (const auto& error : fErrors)
        logger->LogErrorIfNecessary(error.Get());
}

bool VErrorContext::DebugDisplay() const
{
    for (const auto& error : fErrors) {
        VString text;
        error->DumpToString(text);
        VDebugMgr::Get()->DebugMsg(text);
    }
    return !fErrors.empty();
}

// The context keeps ownership of the bag. Values added later affect errors pushed from then on,
// not those already recorded.
VValueBag* VErrorContext::GetParametersForPushedErrors(bool create)
{
    if (fParameters == nullptr && create)
        fParameters = new VValueBag();
    return fParameters;
}

VError VErrorContext::SaveToBag(VValueBag& bag) const
{
    for (const auto& error : fErrors) {
        // Each error gets a bag of its own, since all of them write the same keys.
        VRefPtr<VValueBag> saved(new VValueBag(), true);
        error->SaveToBag(*saved);
        bag.AddElement(ErrorBagKeys::error, saved.Get());
    }
    return VE_OK;
}

VError VErrorContext::LoadFromBag(const VValueBag& bag)
{
    VBagArray* saved = bag.GetElements(ErrorBagKeys::error);
    // Elements count from 1, and a bag without any "error" element loads nothing and still
    // succeeds.
    for (int32 i = 1; saved != nullptr && i <= saved->GetCount(); ++i) {
        VRefPtr<VErrorBase> error(new VErrorBase(), true);
        VError result = error->LoadFromBag(*saved->GetNth(i));
        if (result != VE_OK)
            return result;
        // Bypasses PushError, so loaded errors keep exactly their saved parameters.
        fErrors.push_back(error);
    }
    return VE_OK;
}

bool VErrorContext::IsErrorFiltered(VError code) const
{
    return std::find(fFilter.begin(), fFilter.end(), code) != fFilter.end();
}

void VErrorContext::SaveToJSONArray(VJSONValue& out) const
{
    if (fErrors.empty()) {
        out.SetUndefined();
        return;
    }
    VRefPtr<VJSONArray> array(new VJSONArray(), true);
    for (const auto& error : fErrors) {
        VRefPtr<VJSONObject> entry(new VJSONObject(), true);
        VString text;
        error->GetErrorDescription(text);
        entry->SetProperty(VString("message"), VJSONValue(text));
        // AppendOsType adds to what is there, so without this the signature would follow the
        // message text.
        text.Clear();
        text.AppendOsType(COMPONENT_FROM_VERROR(error->GetError()));
        entry->SetProperty(VString("componentSignature"), VJSONValue(text));
        entry->SetProperty(VString("errCode"),
                           VJSONValue(static_cast<double>(static_cast<int32>(ERRCODE_FROM_VERROR(error->GetError())))));
        array->Push(VJSONValue(entry.Get()));
    }
    out.SetArray(array.Get());
}

}  // namespace qarn
