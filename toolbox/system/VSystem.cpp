#include "toolbox/system/VSystem.h"

#include "toolbox/platform/posix/XPosixSystem.h"

namespace qarn {

uint32 VSystem::GetCurrentTime()
{
    return static_cast<uint32>(XPosixSystem::GetMonotonicMilliseconds());
}

bool VSystem::IsSystemVersionOrAbove(SystemVersion)
{
    // Every Linux we run on is recent enough for what the frame asks of it.
    return true;
}

bool VSystem::DisplayNotification(const VString& title, const VString& message, uint32,
                                  uint32* outResponse)
{
    // The interactive alert comes with the system services; until then the text goes to the
    // console, where a person starting the program by hand reads it, and nobody answers.
    VString text(title);
    if (!text.IsEmpty())
        text.AppendCString(": ");
    text.AppendString(message);
    XPosixSystem::WriteLineToStandardError(ToUTF8(text));
    if (outResponse != nullptr)
        *outResponse = 0;
    return false;
}

}  // namespace qarn
