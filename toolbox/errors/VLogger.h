#ifndef QARN_TOOLBOX_ERRORS_VLOGGER_H
#define QARN_TOOLBOX_ERRORS_VLOGGER_H

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VErrorBase;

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

// The process logger. Records have nowhere to go until the logger task and its listeners exist,
// so every record is accepted and dropped; the frame's life cycle (start, flush, stop) is real.
class VLogger : public VObject, public IRefCountable {
public:
    VLogger() = default;
    VLogger(const VLogger&) = delete;
    VLogger& operator=(const VLogger&) = delete;

    bool Start();
    void Stop();
    void Flush();
    bool IsStarted() const { return fStarted; }

    void LogMessage(ELog4jLevel level, const VString& message, OsType component);
    void LogErrorIfNecessary(const VErrorBase* error);

protected:
    ~VLogger() override = default;

private:
    bool fStarted = false;
};

}  // namespace qarn

#endif
