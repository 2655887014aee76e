#ifndef QARN_TOOLBOX_ERRORS_VERRORBASE_H
#define QARN_TOOLBOX_ERRORS_VERRORBASE_H

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class ILocalizer;
class VJSONObject;
class VValueBag;

// Components whose error numbers are the platform's own, carried unchanged.
constexpr OsType kCOMPONENT_CARBON = FourCC("CARB");
constexpr OsType kCOMPONENT_POSIX = FourCC("POSX");
constexpr OsType kCOMPONENT_MACH = FourCC("MACH");
constexpr OsType kCOMPONENT_COCOA = FourCC("COCO");

constexpr VError VE_UNKNOWN_ERROR = MakeVError(kCOMPONENT_TOOLBOX, 1);

inline VError MakePosixVError(int32 number)
{
    return MakeVError(kCOMPONENT_POSIX, static_cast<uint32>(number));
}

// One recorded failure: its code, the task that raised it and the parameters given when it was
// thrown. Descriptions are produced on demand from the localizer of its component, never stored.
class VErrorBase : public VObject, public IRefCountable {
public:
    VErrorBase();
    explicit VErrorBase(VError code);
    VErrorBase(const VErrorBase& other);
    VErrorBase& operator=(const VErrorBase&) = delete;

    VError GetError() const { return fCode; }
    int32 GetTaskID() const { return fTaskID; }

    CharSet DebugDump(char* buffer, int32& size) const override;
    virtual void GetErrorString(VString& out) const;
    virtual void GetErrorDescription(VString& out) const;
    virtual void GetActionDescription(VString& out) const;
    virtual void GetLocation(VString& out) const;
    virtual void GetTaskName(VString& outName, int32* outTaskID = nullptr) const;
    virtual void DumpToString(VString& out) const;
    // The return addresses of the throw; this system records none, so the text is empty.
    void GetStackCrawl(VString& out) const { out.Clear(); }

    // The values substituted into the description ("p1".."p3", "path", ...); never absent.
    VValueBag& GetParameters() { return *fParameters; }
    const VValueBag& GetParameters() const { return *fParameters; }
    // Convenience for the common text parameter.
    void SetParameter(const char* name, const VString& text);

    // "error_code", "task_id", "task_name" and the element "parameters".
    VError SaveToBag(VValueBag& bag) const;
    VError LoadFromBag(const VValueBag& bag);
    // A new object (one reference, the caller's) with "code" (the low 32 bits), "component"
    // (the four signature characters) and "message" (the description).
    VJSONObject* CreateJSONObject() const;

    // Called by the process start-up and shut-down.
    static bool Init() { return true; }
    static void DeInit() {}

    // One localizer per component; registering again replaces it. Localizers are not owned.
    static void RegisterLocalizer(OsType component, ILocalizer* localizer);
    static void UnregisterLocalizer(OsType component);
    static ILocalizer* GetLocalizer(OsType component);

    // The toolbox code for a platform status code; unknown statuses keep the 'CARB' component.
    static VError MAC_MapCarbonErrorToVError(int32 status);
    // The toolbox code that accompanies a native cause: fallback for a platform error number,
    // the mapped code for a known status, the code itself otherwise.
    static VError EncodedNativeErrorToVError(VError native, VError fallback);

protected:
    ~VErrorBase() override;

private:
    VError fCode = VE_OK;
    int32 fTaskID = 0;
    VString fTaskName;
    VValueBag* fParameters;
};

// Creates an error with the given texts as parameters "p1".."p3" and pushes it on the calling
// task's error stack. Does nothing before the process object exists.
void _ThrowError(VError code, const VString* p1 = nullptr, const VString* p2 = nullptr,
                 const VString* p3 = nullptr);

// Pushes error, consuming the caller's reference; a non-zero native cause that no context filters
// goes just below it.
void _PushRetainedError(VErrorBase* error, VError nativeError = VE_OK);

}  // namespace qarn

#endif
