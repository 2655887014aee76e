#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXSYSTEM_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXSYSTEM_H

#include <string>
#include <vector>

#include "toolbox/kernel/Types.h"

namespace qarn {

// An alert as the platform shows it: texts in UTF-8 and up to three button titles, the default
// button first, then the alternate and the other one.
struct XAlert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    bool caution = false;
};

// What became of an alert.
enum class EAlertAnswer {
    kNotShown,     // nobody could be asked
    kDefault,      // buttons[0]
    kAlternate,    // buttons[1]
    kOther,        // buttons[2]
    kDismissed,    // closed without a button, or the dialog died
};

// The system services of Linux: /proc, the monotonic clock, os-release, and alerts through
// zenity in a desktop session or else on the terminal.
class XLinuxSystem {
public:
    // Asks through zenity when a desktop session is present and zenity is on PATH, else on the
    // terminal when standard input and standard error are both terminals; otherwise nobody is
    // asked. Never waits for an answer that cannot come.
    static EAlertAnswer ShowAlert(const XAlert& alert);
    // Shows the alert and returns at once: true when it is up (on the terminal, when it is
    // written). The dialog stays up until answered or cancelled.
    static bool PostAlert(const XAlert& alert);
    static void CancelPostedAlerts();
    // The dialog program's path when dialogs can be shown by the alert's rule (a desktop session
    // and the program on PATH), else empty.
    static std::string FindDialogProgram();
    // Starts the dialog program with these arguments, the environment the alerts give it and its
    // standard input on inputFd (/dev/null when negative); its pid, or -1 when it did not start.
    static int32 StartDialogProgram(const std::string& program, const std::vector<std::string>& arguments,
                                    int inputFd);

    static std::string GetOSVersionString();

    static uint64 GetMonotonicMilliseconds();
    static uint64 GetMonotonicTicks();
    static void Delay(int32 ms);

    static void AppendProcessIDs(std::vector<int32>& outPids);
    static bool KillProcess(uint32 pid);
    // Reason codes as VSystem's EWFP_Reason; outReason is left alone for other errors.
    static bool WaitForProcess(int64 pid, int32 timeout, int32* outReason);
    // Asked of the kernel (kill with signal 0), never of /proc's list; a zombie has ended.
    static bool IsProcessRunning(int32 pid);
    // On the process's pidfd where the kernel gives one, else by looking every half second.
    static bool WaitForProcessEnd(int32 pid, uint32 timeoutMs);

    static int32 StandardRandom();
    static int32 StrongRandom();
    static void Beep();

    // The name of the program that shows desktop dialogs, looked up along PATH.
    static constexpr const char* kDialogProgram = "zenity";
};

}  // namespace qarn

#endif
