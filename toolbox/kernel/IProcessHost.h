#ifndef QARN_TOOLBOX_KERNEL_IPROCESSHOST_H
#define QARN_TOOLBOX_KERNEL_IPROCESSHOST_H

namespace qarn {

class ILocalizer;
class ILogger;
class VIntlMgr;
class IRefCountable;
class VJSONObject;
class VString;

// What the base areas ask of the application object. The frame installs its process object while
// the toolbox is up; without one the base runs bare: no error is pushed by _ThrowError, nothing is
// logged and tasks hold no activity token.
class IProcessHost {
public:
    // The installed host or null; readable from any task.
    static IProcessHost* Get();
    // Installs host (null removes it); called by the frame when it starts and stops.
    static void Install(IProcessHost* host);

    // The process logger, or null when there is none.
    virtual ILogger* GetProcessLogger() const = 0;
    // The name log records carry as their source when they give none; empty by default.
    virtual VString GetLogSourceIdentifier() const;
    // A token that keeps the process marked as busy until it is released; null when the host does
    // not count activity.
    virtual IRefCountable* RetainActivityToken(const VString& name) = 0;
    // The process's language services, which each new task clones; null when there are none.
    virtual VIntlMgr* GetIntlManager() const { return nullptr; }
    // The localizer that LocalizeString consults; null when the application installed none.
    virtual ILocalizer* GetLocalizer() const { return nullptr; }
    // The class object named by a store and a class, as the binary JSON form names classes;
    // null when the host keeps no such class. The host keeps it alive, not the caller.
    virtual VJSONObject* GetClassObject(const VString& storeName, const VString& className) const;

protected:
    ~IProcessHost() = default;
};

}  // namespace qarn

#endif
