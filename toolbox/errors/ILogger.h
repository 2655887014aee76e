#ifndef QARN_TOOLBOX_ERRORS_ILOGGER_H
#define QARN_TOOLBOX_ERRORS_ILOGGER_H

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/Types.h"

namespace qarn {

class ILogListener;
class VErrorBase;
class VString;
class VValueBag;

// Log levels; each has the bit (1 << level) in a level mask.
enum ELog4jLevel : int32 {
    eL4JML_Dump = 0,
    eL4JML_Trace = 1,
    eL4JML_Assert = 2,
    eL4JML_Debug = 3,
    eL4JML_Information = 4,
    eL4JML_Warning = 5,
    eL4JML_Error = 6,
    eL4JML_Fatal = 7,
};

// Every level but DUMP and TRACE.
constexpr uint32 kLog4jDefaultLevelMask = 0xFC;

// The process logger as the base areas see it: a record is a value bag (see ILoggerBagKeys),
// queued by any task and handed to the listeners in batches. Error contexts and the debug manager
// send to it without knowing where records go.
class ILogger : public IRefCountable {
public:
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsStarted() const = 0;
    virtual bool ShouldLog(uint32 level) const = 0;
    // Queues record (retained) unless its level is filtered out; record must not be null.
    virtual void LogBag(const VValueBag* record) = 0;
    // A record of message at level; an empty source stands for the task's or the process's.
    virtual void LogMessage(uint32 level, const VString& message, const VString& source) = 0;
    // Hands every queued record to the listeners now.
    virtual void Flush() = 0;
    // Each sets or clears its level's bit and returns whether it was set.
    virtual bool WithTrace(bool enable) = 0;
    virtual bool WithDump(bool enable) = 0;
    virtual bool WithDebug(bool enable) = 0;
    virtual bool WithWarning(bool enable) = 0;
    virtual bool WithError(bool enable) = 0;
    virtual bool WithFatal(bool enable) = 0;
    virtual bool WithAssert(bool enable) = 0;
    virtual bool WithInfo(bool enable) = 0;
    // False for a null listener or one already there; listeners are retained.
    virtual bool AddLogListener(ILogListener* listener) = 0;
    virtual bool RemoveLogListener(ILogListener* listener) = 0;

    // An ERROR record of error: its saved form, its description and its component.
    void LogErrorIfNecessary(const VErrorBase* error);
    // An ASSERT record with the place and the caller's call chain.
    void LogAssertIfNecessary(const char* message, const char* file, int32 line);
    // Process-wide, lock-free; the first call returns 1.
    static uint64 GetSequenceNumber();

    // The "source" of a record that names none: the current task's property "source", else the
    // process's log source identifier.
    static void GetDefaultSource(VString& out);
};

}  // namespace qarn

#endif
