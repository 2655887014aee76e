#ifndef QARN_TOOLBOX_ERRORS_VERRORBASE_H
#define QARN_TOOLBOX_ERRORS_VERRORBASE_H

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

// One recorded failure: its code, the task that raised it and the texts given when it was thrown.
// Descriptions are produced on demand, never stored.
class VErrorBase : public VObject, public IRefCountable {
public:
    VErrorBase() = default;
    explicit VErrorBase(VError code);
    VErrorBase(const VErrorBase& other);
    VErrorBase& operator=(const VErrorBase&) = delete;

    VError GetError() const { return fCode; }
    int32 GetTaskID() const { return fTaskID; }

    virtual void GetErrorString(VString& out) const;
    virtual void GetErrorDescription(VString& out) const;
    virtual void GetLocation(VString& out) const;
    virtual void GetTaskName(VString& outName, int32* outTaskID = nullptr) const;
    virtual void DumpToString(VString& out) const;

    // Positional texts given to _ThrowError ("p1", "p2", "p3"); empty when not given.
    void SetParameter(int32 index, const VString& text);
    const VString& GetParameter(int32 index) const;

    // Called by the process start-up and shut-down.
    static bool Init() { return true; }
    static void DeInit() {}

protected:
    ~VErrorBase() override = default;

private:
    VError fCode = VE_OK;
    int32 fTaskID = 0;
    VString fTaskName;
    VString fParameters[3];
};

// Creates an error with the given texts as parameters "p1".."p3" and pushes it on the calling
// task's error stack. Does nothing before the process object exists.
void _ThrowError(VError code, const VString* p1 = nullptr, const VString* p2 = nullptr,
                 const VString* p3 = nullptr);

}  // namespace qarn

#endif
