#ifndef QARN_TOOLBOX_ERRORS_VDEBUGMGR_H
#define QARN_TOOLBOX_ERRORS_VDEBUGMGR_H

#include <atomic>

#include "toolbox/text/VString.h"

namespace qarn {

class VErrorBase;

// Reports thrown errors, failed assertions and debug messages to the process logger, between the
// frame's start-up and shut-down.
class VDebugMgr {
public:
    static VDebugMgr* Get();

    void Init() { fMessagesEnabled.store(true); }
    void DeInit() { fMessagesEnabled.store(false); }

    void ErrorThrown(const VErrorBase* error);
    void AssertFailed(const char* message, const char* file, int32 line);
    void DebugMsg(const VString& text);

private:
    std::atomic<bool> fMessagesEnabled{false};
};

}  // namespace qarn

#endif
