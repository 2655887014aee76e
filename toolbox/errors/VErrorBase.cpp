#include "toolbox/errors/VErrorBase.h"

#include "toolbox/kernel/VTask.h"
#include "toolbox/kernel/VProcess.h"

namespace qarn {

namespace {

void AppendSignature(VString& out, OsType signature)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.AppendUniChar(static_cast<UniChar>((signature >> shift) & 0xFF));
}

}  // namespace

VErrorBase::VErrorBase(VError code) : fCode(code) {}

VErrorBase::VErrorBase(const VErrorBase& other)
    : VObject(other), IRefCountable(other), fCode(other.fCode), fTaskID(other.fTaskID), fTaskName(other.fTaskName)
{
    for (int i = 0; i < 3; ++i)
        fParameters[i] = other.fParameters[i];
}

void VErrorBase::GetErrorString(VString& out) const
{
    out.FromCString("Error code: ");
    out.AppendLong(static_cast<int32>(ERRCODE_FROM_VERROR(fCode)));
    out.AppendCString(" (");
    AppendSignature(out, COMPONENT_FROM_VERROR(fCode));
    out.AppendUniChar(u')');
}

void VErrorBase::GetErrorDescription(VString& out) const
{
    GetErrorString(out);
}

void VErrorBase::GetLocation(VString& out) const
{
    OsType component = COMPONENT_FROM_VERROR(fCode);
    if (component == kCOMPONENT_TOOLBOX) {
        out.FromCString("qarnkits");
        return;
    }
    out.FromCString("component: '");
    AppendSignature(out, component);
    out.AppendUniChar(u'\'');
}

void VErrorBase::GetTaskName(VString& outName, int32* outTaskID) const
{
    outName.FromString(fTaskName);
    if (outTaskID != nullptr)
        *outTaskID = fTaskID;
}

void VErrorBase::DumpToString(VString& out) const
{
    GetErrorString(out);
    out.AppendUniChar(u'\n');
    VString text;
    GetErrorDescription(text);
    if (!text.IsEmpty()) {
        out.AppendUniChars(text.GetCPointer(), text.GetLength());
        out.AppendUniChar(u'\n');
    }
    GetLocation(text);
    if (!text.IsEmpty()) {
        out.AppendUniChars(text.GetCPointer(), text.GetLength());
        out.AppendUniChar(u'\n');
    }
    out.AppendCString("task ");
    out.AppendLong(fTaskID);
    if (!fTaskName.IsEmpty()) {
        out.AppendCString(", name: '");
        out.AppendUniChars(fTaskName.GetCPointer(), fTaskName.GetLength());
        out.AppendUniChar(u'\'');
    }
    out.AppendUniChar(u'\n');
}

void VErrorBase::SetParameter(int32 index, const VString& text)
{
    if (index >= 1 && index <= 3)
        fParameters[index - 1].FromString(text);
}

const VString& VErrorBase::GetParameter(int32 index) const
{
    return (index >= 1 && index <= 3) ? fParameters[index - 1] : VString::sEmpty;
}

void _ThrowError(VError code, const VString* p1, const VString* p2, const VString* p3)
{
    if (VProcess::sInstance == nullptr)
        return;
    VRefPtr<VErrorBase> error(new VErrorBase(code), true);
    const VString* texts[3] = {p1, p2, p3};
    for (int32 i = 0; i < 3; ++i) {
        if (texts[i] != nullptr)
            error->SetParameter(i + 1, *texts[i]);
    }
    VTask::PushError(error.Get());
}

}  // namespace qarn
