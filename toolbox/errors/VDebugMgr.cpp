/*
 * Forwards errors, assertions and debug text to the process logger when reporting is enabled. Each
 * entry point first asks ReportingLogger for a logger, then holds a StReport while calling it. The
 * thread-local flag set by StReport makes nested reports on that thread find no logger and return.
 */
#include "toolbox/errors/VDebugMgr.h"

#include "toolbox/errors/ILogger.h"
#include "toolbox/kernel/IProcessHost.h"
#include "toolbox/kernel/VTask.h"

namespace qarn {

namespace {

// Set while the calling task is inside a report, so that a failure while reporting is not
// reported again.
thread_local bool tInsideReport = false;

class StReport {
public:
    StReport() { tInsideReport = true; }
    // Clearing is enough, with no earlier value to restore: a StReport is created only after
    // ReportingLogger has seen the flag unset.
    ~StReport() { tInsideReport = false; }
};

ILogger* ReportingLogger(bool enabled)
{
    if (!enabled || tInsideReport || VTask::GetCurrent() == nullptr)
        return nullptr;
    IProcessHost* host = IProcessHost::Get();
    return host == nullptr ? nullptr : host->GetProcessLogger();
}

}  // namespace

VDebugMgr* VDebugMgr::Get()
{
    static VDebugMgr manager;
    return &manager;
}

void VDebugMgr::ErrorThrown(const VErrorBase* error)
{
    if (ILogger* logger = ReportingLogger(fMessagesEnabled.load())) {
        StReport report;
        logger->LogErrorIfNecessary(error);
    }
}

void VDebugMgr::AssertFailed(const char* message, const char* file, int32 line)
{
    if (ILogger* logger = ReportingLogger(fMessagesEnabled.load())) {
        StReport report;
        logger->LogAssertIfNecessary(message, file, line);
    }
}

void VDebugMgr::DebugMsg(const VString& text)
{
    if (ILogger* logger = ReportingLogger(fMessagesEnabled.load())) {
        StReport report;
        VString line(text);
        // Character positions start at 1, so GetLength() addresses the last one. One trailing
        // newline is dropped, such as the one that ends DumpToString's text.
        if (line.GetLength() > 0 && line.GetUniChar(line.GetLength()) == u'\n')
            line.Truncate(line.GetLength() - 1);
        logger->LogMessage(eL4JML_Debug, line, VString());
    }
}

}  // namespace qarn
