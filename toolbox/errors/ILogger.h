#ifndef QARN_TOOLBOX_ERRORS_ILOGGER_H
#define QARN_TOOLBOX_ERRORS_ILOGGER_H

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/Types.h"

namespace qarn {

class VErrorBase;
class VString;

// Log levels; a listener filters them with a mask of bits (1 << level).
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

// The process logger as the base areas see it: error contexts and the debug manager send to it
// without knowing where records go.
class ILogger : public IRefCountable {
public:
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsStarted() const = 0;
    virtual void Flush() = 0;
    virtual void LogMessage(ELog4jLevel level, const VString& message, OsType component) = 0;
    virtual void LogErrorIfNecessary(const VErrorBase* error) = 0;
};

}  // namespace qarn

#endif
