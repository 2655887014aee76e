#include "toolbox/errors/VLogger.h"

namespace qarn {

bool VLogger::Start()
{
    fStarted = true;
    return true;
}

void VLogger::Stop()
{
    fStarted = false;
}

void VLogger::Flush() {}

void VLogger::LogMessage(ELog4jLevel, const VString&, OsType) {}

void VLogger::LogErrorIfNecessary(const VErrorBase*) {}

}  // namespace qarn
