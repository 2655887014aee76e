#ifndef QARN_TOOLBOX_SYSTEM_VSYSTEM_H
#define QARN_TOOLBOX_SYSTEM_VSYSTEM_H

#include "toolbox/text/VString.h"

namespace qarn {

// A system version as the frame checks it, packed as 0xMMmmpp (10.12 is 0x0A0C00).
using SystemVersion = uint32;
constexpr SystemVersion kSystemVersion_10_7 = 0x0A0700;
constexpr SystemVersion kSystemVersion_10_12 = 0x0A0C00;

// Alert options and answers.
constexpr uint32 kAlertOption_OK = 0;
constexpr uint32 kAlertOption_YesNoDefaultNo = 2;
constexpr uint32 kAlertResponse_Yes = 3;

// System services: clocks, the system version and alerts.
class VSystem {
public:
    // Milliseconds of a monotonic clock, wrapping at 32 bits; compare values by unsigned difference.
    static uint32 GetCurrentTime();
    static bool IsSystemVersionOrAbove(SystemVersion version);
    // Shows an alert and waits for the answer. Returns false when nobody can answer; the
    // response is then 0.
    static bool DisplayNotification(const VString& title, const VString& message, uint32 options,
                                    uint32* outResponse);
};

}  // namespace qarn

#endif
