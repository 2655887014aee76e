/*
 * Manages a task's stack of error contexts, with the innermost at the back. New errors go into the
 * top context, and popping a context discards its errors or passes them to its parent. Silence and
 * filters are looked up from the top outwards, so an outer context affects errors raised in inner
 * ones. One unused context is kept in fSpare, so that a scope which records nothing can hand its
 * object to the next.
 */
#include "toolbox/errors/VErrorTaskContext.h"

#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

VErrorTaskContext::VErrorTaskContext() : fSpare(new VErrorContext(true, false)) {}

VErrorTaskContext::~VErrorTaskContext()
{
    if (fSpare != nullptr)
        fSpare->Release();
}

VErrorTaskContext* VErrorTaskContext::GetCurrent(bool create)
{
    return VTask::GetErrorContext(create);
}

bool VErrorTaskContext::PushError(VErrorBase* error, bool* outSilent)
{
    bool silent = false;
    bool pushed = false;
    if (error != nullptr) {
        // An error raised with no context installed still needs a place, so a keeping, non-silent
        // bottom context is created.
        if (fStack.empty())
            PushNewContext(true, false);
        VErrorContext* top = fStack.back().Get();
        pushed = top->PushError(error);
        if (pushed) {
            // Walks outwards and stops at the first context that is silent or filters the code.
            // Suppose the outer context filters 600 and 600 is pushed into an inner one: the inner
            // context turns silent and stops keeping errors, so PopContext later discards
            // everything in it, including errors recorded before 600.
            for (auto context = fStack.rbegin(); context != fStack.rend(); ++context) {
                if ((*context)->IsSilent()) {
                    silent = true;
                    break;
                }
                if ((*context)->IsErrorFiltered(error->GetError())) {
                    top->SetSilent(true);
                    top->SetKeepingErrors(false);
                    silent = true;
                    break;
                }
            }
        }
    }
    if (outSilent != nullptr)
        *outSilent = silent;
    return pushed;
}

// Goes through PushError, so filters and silence apply to each error. The context must not be this
// stack's top, whose list would grow while being walked.
void VErrorTaskContext::PushErrorsFromContext(const VErrorContext* context)
{
    if (context == nullptr)
        return;
    for (const auto& error : context->GetErrors())
        PushError(error.Get());
}

VError VErrorTaskContext::PushErrorsFromBag(const VValueBag& bag)
{
    // Errors loaded before a failing one are still pushed, as a context load keeps them.
    VRefPtr<VErrorContext> loaded(new VErrorContext(true, false), true);
    VError result = loaded->LoadFromBag(bag);
    PushErrorsFromContext(loaded.Get());
    return result;
}

// Describes the calling task's errors from the outermost context inwards, and adds nothing if the
// task has no error context.
void VErrorTaskContext::BuildErrorStack(VValueBag& bag)
{
    VErrorTaskContext* taskContext = GetCurrent(false);
    if (taskContext == nullptr)
        return;
    for (const auto& context : taskContext->fStack) {
        for (const auto& error : context->GetErrors()) {
            VRefPtr<VValueBag> entry(new VValueBag(), true);
            VString text;
            error->GetErrorDescription(text);
            ErrorBagKeys::message.Set(*entry, text);
            OsType component = COMPONENT_FROM_VERROR(error->GetError());
            text.Clear();
            text.AppendOsType(component);
            ErrorBagKeys::componentSignature.Set(*entry, text);
            ErrorBagKeys::errCode.Set(*entry, static_cast<int32>(ERRCODE_FROM_VERROR(error->GetError())));
            bag.AddElement(ErrorBagKeys::stack_error, entry.Get());
        }
    }
}

VErrorContext* VErrorTaskContext::PushNewContext(bool keepErrors, bool silent)
{
    VErrorContext* context = fSpare;
    if (context != nullptr) {
        // Ownership of the spare moves to the stack. Only the flags need resetting, because
        // _IsPristine admitted it without errors, filter or parameters.
        fSpare = nullptr;
        context->SetKeepingErrors(keepErrors);
        context->SetSilent(silent);
        context->SetFailedForMemory(false);
    } else {
        context = new VErrorContext(keepErrors, silent);
    }
    fStack.emplace_back(context, true);
    return context;
}

// An empty or non-keeping context simply disappears. Otherwise its errors move to the parent, or
// stay in place if it is the bottom one.
void VErrorTaskContext::PopContext()
{
    if (fStack.empty())
        return;
    // This reference keeps the context alive after its stack entry is removed or replaced.
    VRefPtr<VErrorContext> top = fStack.back();
    if (top->IsEmpty() || !top->IsKeepingErrors()) {
        fStack.pop_back();
        return;
    }
    if (fStack.size() == 1) {
        // There is no parent to inherit these errors, so silent ones are logged here.
        if (top->IsSilent())
            top->SendErrorsToLogger();
        // The bottom context keeps its errors past its installer: a copy takes its place, so the
        // installer's own object can be recycled and the task's last errors stay readable.
        fStack.back().Adopt(new VErrorContext(*top));
        return;
    }
    fStack.pop_back();
    VErrorContext* parent = fStack.back().Get();
    // Leaving the silent zone: errors nobody was told about are logged now.
    if (top->IsSilent() && !parent->IsSilent())
        top->SendErrorsToLogger();
    // Merges directly, so the parent's filter is not applied again.
    parent->PushErrors(*top);
}

// Takes over the caller's reference, either keeping it in fSpare or releasing it. It must follow
// PopContext, since a context still on the stack has a second reference and is not pristine.
void VErrorTaskContext::RecycleContext(VErrorContext* context)
{
    if (context == nullptr)
        return;
    if (fSpare == nullptr && _IsPristine(context)) {
        fSpare = context;
        return;
    }
    context->Release();
}

bool VErrorTaskContext::_IsPristine(const VErrorContext* context)
{
    // A parameters bag would follow the spare into the next, unrelated installer's errors.
    return context->IsEmpty() && context->IsFilterEmpty() && !context->HasParameters() &&
           context->GetRefCount() == 1;
}

// Moves the top context's errors down one level but leaves that context installed. Errors of a
// non-keeping context are dropped by the flush.
void VErrorTaskContext::MergeAndFlushLastContext(bool log)
{
    if (fStack.empty())
        return;
    VRefPtr<VErrorContext> top = fStack.back();
    if (!top->IsEmpty() && top->IsKeepingErrors()) {
        if (log)
            top->SendErrorsToLogger();
        // A lone context has no parent, so a copy is inserted beneath it: a stack of one becomes
        // two, with the installed context still on top.
        if (fStack.size() == 1)
            fStack.insert(fStack.begin(), VRefPtr<VErrorContext>(new VErrorContext(*top), true));
        else
            fStack[fStack.size() - 2]->PushErrors(*top);
    }
    top->Flush();
    top->SetSilent(log);
}

void VErrorTaskContext::GetErrors(VErrorContext& out) const
{
    for (const auto& context : fStack)
        out.PushErrors(*context);
}

void VErrorTaskContext::Flush()
{
    if (!fStack.empty())
        fStack.back()->Flush();
}

VErrorBase* VErrorTaskContext::GetFirst() const
{
    for (const auto& context : fStack) {
        if (!context->IsEmpty())
            return context->GetFirst();
    }
    return nullptr;
}

// Searches from the top down and skips empty contexts, unlike GetLastError.
VErrorBase* VErrorTaskContext::GetLast() const
{
    for (auto context = fStack.rbegin(); context != fStack.rend(); ++context) {
        if (!(*context)->IsEmpty())
            return (*context)->GetLast();
    }
    return nullptr;
}

// Looks at the top context only: just after an installer pushes an empty context this gives VE_OK,
// even if outer ones hold errors.
VError VErrorTaskContext::GetLastError() const
{
    return fStack.empty() ? VE_OK : fStack.back()->GetLastError();
}

VErrorBase* VErrorTaskContext::Find(VError code) const
{
    for (const auto& context : fStack) {
        if (VErrorBase* error = context->Find(code))
            return error;
    }
    return nullptr;
}

// Asks every level, whereas the walk in PushError stops at a silent context.
bool VErrorTaskContext::IsErrorFiltered(VError code) const
{
    for (const auto& context : fStack) {
        if (context->IsErrorFiltered(code))
            return true;
    }
    return false;
}

// Reports the top context's flag only.
bool VErrorTaskContext::FailedForMemory() const
{
    return !fStack.empty() && fStack.back()->FailedForMemory();
}

}  // namespace qarn
