/*
 * Keeps one failure as a code, the task it arose on and a bag of parameters, and turns these into
 * text, bag or JSON form on demand. The component half of the code picks a localizer from one
 * process-wide map, and the parameters fill the placeholders of the text it gives. Two free
 * functions build or take such errors and push them on the current task's stack, and platform
 * status codes are translated to toolbox codes on the way. The localizer map has no lock, so
 * registration belongs to start-up.
 */
#include "toolbox/errors/VErrorBase.h"

#include <cstdio>
#include <map>

#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/ILocalizer.h"
#include "toolbox/errors/VErrorTaskContext.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/kernel/IProcessHost.h"
#include "toolbox/kernel/VTask.h"
#include "XErrorsPlatform.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

namespace {

// Written during start-up, before other tasks run, and only read afterwards.
std::map<OsType, ILocalizer*>& Localizers()
{
    // Built on the first call, so a registration made during static initialisation already finds a
    // constructed map.
    static std::map<OsType, ILocalizer*> localizers;
    return localizers;
}

// Pairs a signed platform status with the toolbox error number that replaces it.
struct CarbonMapping {
    int32 status;
    uint32 number;
};

// Searched from the front. Several statuses may share a number (-45, -46 and -54 all give 5), so
// the mapping cannot be reversed.
constexpr CarbonMapping kCarbonMappings[] = {
    {-108, 100}, {-39, 200}, {-34, 658}, {-43, 600}, {-120, 650}, {-45, 5},
    {-46, 5},    {-192, 401}, {-37, 614}, {-54, 5},  {-128, 6},
};

}  // namespace

// Leaves the code at VE_OK and the task fields blank, which suits an error about to be filled by
// LoadFromBag.
VErrorBase::VErrorBase() : fParameters(new VValueBag()) {}

// Takes the task's id and name now, because the error may be read later from elsewhere. On a
// thread without a current task the id stays 0 and the name empty.
VErrorBase::VErrorBase(VError code) : fCode(code), fParameters(new VValueBag())
{
    if (VTask* task = VTask::GetCurrent()) {
        fTaskID = task->GetID();
        task->GetName(fTaskName);
    }
}

// Clones the parameter bag, so that setting a parameter on the copy leaves the original's texts
// alone.
VErrorBase::VErrorBase(const VErrorBase& other)
    : VObject(other),
      IRefCountable(other),
      fCode(other.fCode),
      fTaskID(other.fTaskID),
      fTaskName(other.fTaskName),
      fParameters(other.fParameters->Clone())
{
    // Clone may give null, while the destructor and GetParameters use the pointer unchecked; an
    // empty bag keeps it non-null.
    if (fParameters == nullptr)
        fParameters = new VValueBag();
}

VErrorBase::~VErrorBase()
{
    fParameters->Release();
}

// On entry size is the room in buffer, on return the length written; the result names the encoding
// used. With a process host the full dump is written as UTF-16, without one a short UTF-8 line is
// made from the plain fields alone, with no localizer involved.
CharSet VErrorBase::DebugDump(char* buffer, int32& size) const
{
    int32 room = size < 0 ? 0 : size;
    if (IProcessHost::Get() != nullptr) {
        VString text;
        DumpToString(text);
        size = static_cast<int32>(text.ToBlock(buffer, static_cast<uint64>(room), CS_UTF_16, false, false));
        return CS_UTF_16;
    }
    OsType component = COMPONENT_FROM_VERROR(fCode);
    // Unpacks the signature from its highest byte down, so 'POSX' reads in that order, and ends it
    // with a zero.
    char signature[5] = {static_cast<char>(component >> 24), static_cast<char>(component >> 16),
                         static_cast<char>(component >> 8), static_cast<char>(component), 0};
    int written = room == 0 ? 0
                            : std::snprintf(buffer, static_cast<size_t>(room),
                                            "Error code: %ld, component: '%.4s', task ID: %d",
                                            static_cast<long>(static_cast<int32>(ERRCODE_FROM_VERROR(fCode))),
                                            signature, fTaskID);
    // snprintf returns the length the whole text needs, even when it was cut. With room for 16 and
    // 40 needed, 15 characters and a terminator were written, so size becomes 15.
    size = written < 0 ? 0 : (written >= room ? room - 1 : written);
    return CS_UTF_8;
}

// Needs neither localizer nor parameters, which makes it the last resort of GetErrorDescription.
// POSIX error 2 gives "Error code: 2 (POSX)".
void VErrorBase::GetErrorString(VString& out) const
{
    out.FromCString("Error code: ");
    out.AppendLong(static_cast<int32>(ERRCODE_FROM_VERROR(fCode)));
    out.AppendCString(" (");
    out.AppendOsType(COMPONENT_FROM_VERROR(fCode));
    out.AppendUniChar(u')');
}

// Tries the sources in order and stops at the first text: the component's localizer, the system
// text for a POSIX number, the "error_description" parameter, and finally the bare code.
void VErrorBase::GetErrorDescription(VString& out) const
{
    out.Clear();
    OsType component = COMPONENT_FROM_VERROR(fCode);
    if (fCode != VE_OK) {
        ILocalizer* localizer = GetLocalizer(component);
        if (localizer != nullptr && localizer->LocalizeErrorMessage(fCode, out)) {
            // Localized texts name the error's parameters: "{path}", "{p1}"...
            out.Format(fParameters, true);
        } else {
            // A localizer that failed may have left something in out, which would otherwise pass
            // for a description below.
            out.Clear();
            // Only the POSIX numbers have a system text on this platform; the other native
            // components fall back to the generic text.
            if (component == kCOMPONENT_POSIX)
                out = FromUTF8(XErrors::GetErrnoText(static_cast<int32>(ERRCODE_FROM_VERROR(fCode))));
        }
    }
    if (!out.IsEmpty())
        return;
    ErrorBagKeys::error_description.Get(*fParameters, out);
    if (out.IsEmpty())
        GetErrorString(out);
    else
        out.Format(fParameters, true);
}

// Looks at the parameter bag alone; there is no localizer step and no generic text to fall back
// on.
void VErrorBase::GetActionDescription(VString& out) const
{
    ErrorBagKeys::action_description.Get(*fParameters, out);
    if (!out.IsEmpty())
        out.Format(fParameters, true);
}

void VErrorBase::GetLocation(VString& out) const
{
    OsType component = COMPONENT_FROM_VERROR(fCode);
    if (component == kCOMPONENT_TOOLBOX) {
        out.FromCString("qarnkits");
        return;
    }
    out.FromCString("component: '");
    out.AppendOsType(component);
    out.AppendUniChar(u'\'');
}

void VErrorBase::GetTaskName(VString& outName, int32* outTaskID) const
{
    outName.FromString(fTaskName);
    if (outTaskID != nullptr)
        *outTaskID = fTaskID;
}

// Goes through the virtual getters, so a derived class's texts appear here. When no description is
// found GetErrorDescription returns the error string, and that line then shows twice.
void VErrorBase::DumpToString(VString& out) const
{
    GetErrorString(out);
    out.AppendUniChar(u'\n');
    VString text;
    GetErrorDescription(text);
    if (!text.IsEmpty()) {
        out.AppendString(text);
        out.AppendUniChar(u'\n');
    }
    GetLocation(text);
    if (!text.IsEmpty()) {
        out.AppendString(text);
        out.AppendUniChar(u'\n');
    }
    out.AppendCString("task ");
    out.AppendLong(fTaskID);
    if (!fTaskName.IsEmpty()) {
        out.AppendCString(", name: '");
        out.AppendString(fTaskName);
        out.AppendUniChar(u'\'');
    }
    out.AppendUniChar(u'\n');
}

// The name is what a placeholder refers to: a text set under "path" fills "{path}" in the
// description.
void VErrorBase::SetParameter(const char* name, const VString& text)
{
    fParameters->SetString(StPackedDictionaryKey(name), text);
}

VError VErrorBase::SaveToBag(VValueBag& bag) const
{
    ErrorBagKeys::error_code.Set(bag, static_cast<int64>(fCode));
    ErrorBagKeys::task_id.Set(bag, fTaskID);
    ErrorBagKeys::task_name.Set(bag, fTaskName);
    // Stores a clone, so later changes to this error's parameters do not reach the saved bag.
    VValueBag* parameters = fParameters->Clone();
    if (parameters != nullptr) {
        bag.ReplaceElement(ErrorBagKeys::parameters, parameters);
        parameters->Release();
    }
    return VE_OK;
}

// A missing code or task id leaves the present value, a missing task name clears it, and missing
// parameters leave the present bag in place.
VError VErrorBase::LoadFromBag(const VValueBag& bag)
{
    int64 code = 0;
    if (ErrorBagKeys::error_code.Get(bag, code))
        fCode = static_cast<VError>(code);
    int32 taskID = 0;
    if (ErrorBagKeys::task_id.Get(bag, taskID))
        fTaskID = taskID;
    if (!ErrorBagKeys::task_name.Get(bag, fTaskName))
        fTaskName.Clear();
    if (VBagArray* elements = bag.GetElements(ErrorBagKeys::parameters)) {
        if (elements->GetCount() > 0) {
            // Elements count from 1. The clone is made before the old bag is released, so a null
            // clone leaves fParameters valid.
            VValueBag* parameters = elements->GetNth(1)->Clone();
            if (parameters != nullptr) {
                fParameters->Release();
                fParameters = parameters;
            }
        }
    }
    return VE_OK;
}

void VErrorBase::RegisterLocalizer(OsType component, ILocalizer* localizer)
{
    Localizers()[component] = localizer;
}

void VErrorBase::UnregisterLocalizer(OsType component)
{
    Localizers().erase(component);
}

// Uses find because operator[] would insert an entry for an unknown component, turning a read
// shared by several tasks into a write.
ILocalizer* VErrorBase::GetLocalizer(OsType component)
{
    auto& localizers = Localizers();
    auto found = localizers.find(component);
    return found == localizers.end() ? nullptr : found->second;
}

// Status -43 is in the table and gives toolbox error 600. One that is not there keeps its bits as
// an unsigned number under 'CARB', and casting back to int32 restores the sign.
VError VErrorBase::MAC_MapCarbonErrorToVError(int32 status)
{
    if (status == 0)
        return VE_OK;
    for (const CarbonMapping& mapping : kCarbonMappings) {
        if (mapping.status == status)
            return MakeVError(kCOMPONENT_TOOLBOX, mapping.number);
    }
    return MakeVError(kCOMPONENT_CARBON, static_cast<uint32>(status));
}

VError VErrorBase::EncodedNativeErrorToVError(VError native, VError fallback)
{
    if (native == VE_OK)
        return VE_OK;
    OsType component = COMPONENT_FROM_VERROR(native);
    uint32 number = ERRCODE_FROM_VERROR(native);
    if (component == kCOMPONENT_POSIX || component == kCOMPONENT_MACH || component == kCOMPONENT_COCOA)
        return number != 0 ? fallback : native;
    if (component == kCOMPONENT_CARBON) {
        VError mapped = MAC_MapCarbonErrorToVError(static_cast<int32>(number));
        // A result still under 'CARB' means the table had no entry, so the caller's fallback is
        // used.
        return COMPONENT_FROM_VERROR(mapped) == kCOMPONENT_CARBON ? fallback : mapped;
    }
    if (native == VE_UNKNOWN_ERROR)
        return fallback;
    return native;
}

void _ThrowError(VError code, const VString* p1, const VString* p2, const VString* p3)
{
    if (IProcessHost::Get() == nullptr)
        return;
    // The new object's single reference passes to the task with the push, so there is no Release
    // here.
    VErrorBase* error = new VErrorBase(code);
    if (p1 != nullptr)
        ErrorBagKeys::p1.Set(error->GetParameters(), *p1);
    if (p2 != nullptr)
        ErrorBagKeys::p2.Set(error->GetParameters(), *p2);
    if (p3 != nullptr)
        ErrorBagKeys::p3.Set(error->GetParameters(), *p3);
    VTask::PushRetainedError(error);
}

// The native cause is pushed first, so that error ends up on top and is the one reported as the
// last error.
void _PushRetainedError(VErrorBase* error, VError nativeError)
{
    if (error == nullptr)
        return;
    if (nativeError != VE_OK) {
        VErrorTaskContext* context = VTask::GetErrorContext(false);
        if (context == nullptr || !context->IsErrorFiltered(error->GetError()))
            VTask::PushRetainedError(new VErrorBase(nativeError));
    }
    VTask::PushRetainedError(error);
}

VJSONObject* VErrorBase::CreateJSONObject() const
{
    VJSONObject* object = new VJSONObject();
    VString component;
    component.AppendOsType(COMPONENT_FROM_VERROR(fCode));
    VString message;
    GetErrorDescription(message);
    // The cast to int32 before the conversion to double keeps negative statuses negative: -50 is
    // written as -50 and not as 4294967246.
    object->SetProperty(VString("code"), VJSONValue(static_cast<double>(static_cast<int32>(ERRCODE_FROM_VERROR(fCode)))));
    object->SetProperty(VString("component"), VJSONValue(component));
    object->SetProperty(VString("message"), VJSONValue(message));
    return object;
}

}  // namespace qarn
