#ifndef QARN_TOOLBOX_ERRORS_VLOGGER_H
#define QARN_TOOLBOX_ERRORS_VLOGGER_H

#include "toolbox/errors/ILogger.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

// The process logger. Records have nowhere to go until the logger task and its listeners exist,
// so every record is accepted and dropped; the frame's life cycle (start, flush, stop) is real.
class VLogger : public VObject, public ILogger {
public:
    VLogger() = default;
    VLogger(const VLogger&) = delete;
    VLogger& operator=(const VLogger&) = delete;

    bool Start() override;
    void Stop() override;
    void Flush() override;
    bool IsStarted() const override { return fStarted; }

    void LogMessage(ELog4jLevel level, const VString& message, OsType component) override;
    void LogErrorIfNecessary(const VErrorBase* error) override;

protected:
    ~VLogger() override = default;

private:
    bool fStarted = false;
};

}  // namespace qarn

#endif
