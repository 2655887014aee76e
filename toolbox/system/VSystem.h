#ifndef QARN_TOOLBOX_SYSTEM_VSYSTEM_H
#define QARN_TOOLBOX_SYSTEM_VSYSTEM_H

#include <vector>

#include "toolbox/text/VString.h"

namespace qarn {

// The system versions an application can ask for; any other value is always met.
enum SystemVersion : int32 {
    kSystemVersion_10_9 = 11,
    kSystemVersion_10_10 = 12,
    kSystemVersion_10_11 = 13,
    kSystemVersion_10_12 = 14,
    kSystemVersion_10_13 = 15,
    kSystemVersion_10_14 = 16,
    kSystemVersion_10_15 = 17,
    kSystemVersion_11_0 = 18,
};

// Alert options: the low four bits choose the buttons, the other bits the default button and
// the alert level.
constexpr uint32 kAlertOption_OK = 0;
constexpr uint32 kAlertOption_OKCancel = 1;
constexpr uint32 kAlertOption_YesNo = 2;
constexpr uint32 kAlertOption_YesNoDefaultNo = kAlertOption_YesNo;
constexpr uint32 kAlertOption_YesNoCancel = 4;
constexpr uint32 kAlertOption_RetryIgnoreAbort = 5;
constexpr uint32 kAlertOption_ButtonsMask = 0x0F;
constexpr uint32 kAlertOption_DefaultAffirmative = 0x10;
constexpr uint32 kAlertOption_DefaultYes = 0x10;
constexpr uint32 kAlertOption_DefaultNo = 0x20;
constexpr uint32 kAlertOption_Caution = 0x200;

// Answers to an alert.
constexpr uint32 kAlertResponse_None = 0;
constexpr uint32 kAlertResponse_OK = 1;
constexpr uint32 kAlertResponse_Cancel = 2;
constexpr uint32 kAlertResponse_Yes = 3;
constexpr uint32 kAlertResponse_No = 4;
constexpr uint32 kAlertResponse_Abort = 5;
constexpr uint32 kAlertResponse_Retry = 6;
constexpr uint32 kAlertResponse_Ignore = 7;
constexpr uint32 kAlertResponse_Dismissed = 8;

// Why WaitForProcess did not report the process.
enum EWFP_Reason : int32 {
    eWFP_NotAChild = 1,
    eWFP_StillRunning = 2,
    eWFP_OtherError = 4,
};

// System services: alerts, the system version, clocks and delays, and the running processes.
// Every operation may be called from any task.
class VSystem {
public:
    // Shows an alert. With a response pointer it waits for the answer and stores its code there
    // (0 when the alert could not be shown); without one it returns as soon as the alert is up.
    // Returns false when nobody can be asked: no desktop session with zenity and no terminal.
    static bool DisplayNotification(const VString& title, const VString& message, uint32 options,
                                    uint32* outResponse);
    // Closes the alerts shown without a response pointer that are still up.
    static void CancelAllPendingUserNotifications();

    static bool IsSystemVersionOrAbove(SystemVersion version);
    // The distribution's name and the kernel release, read once.
    static void GetOSVersionString(VString& outVersion);

    // Milliseconds of the monotonic clock, wrapping at 32 bits: compare values by their
    // unsigned difference.
    static uint32 GetCurrentTime();
    // The same clock in sixtieths of a second.
    static uint32 GetCurrentTicks();
    // Ticks between since and now, either way round, across the 32-bit wrap.
    static uint32 GetCurrentDeltaTicks(uint32 since);
    // Sleeps the whole delay, even when signals interrupt it.
    static void Delay(int32 ms);

    // Appends the ids of all processes of the system; the vector is not cleared first.
    static void GetProcessList(std::vector<int32>& outPids);
    static bool KillProcess(uint32 pid);
    // Reaps the child pid when it has ended; a negative timeout waits for it to end.
    static bool WaitForProcess(int64 pid, int32 timeout, EWFP_Reason* outReason);
    // Whether process pid still runs, as the kernel knows it: a process that the process list
    // does not show (another user's, under a /proc mounted with hidepid) runs; one that has
    // ended but that its parent has not reaped yet does not.
    static bool IsProcessRunning(int32 pid);
    // Waits up to timeoutMs for process pid to end as IsProcessRunning counts it: true once it
    // has (at once when it has already), false when it still runs at the limit. Signals do not
    // cut the wait short.
    static bool WaitForProcessEnd(int32 pid, uint32 timeoutMs);

    // random() when standard is true, otherwise a 31-bit value from the system's strong source.
    static int32 Random(bool standard);
    // The alert sound: the terminal bell when standard error is a terminal.
    static void Beep();
};

}  // namespace qarn

#endif
