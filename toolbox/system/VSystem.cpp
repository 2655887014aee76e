#include "toolbox/system/VSystem.h"

#include <cstdlib>

#include "toolbox/errors/ILocalizer.h"
#include "XSystemPlatform.h"

namespace qarn {

namespace {

// title points to a string literal, so copies of a button need not own or free it.
struct AlertButton {
    const char* title;
    uint32 response;
};

// The buttons of an alert, default first, then the alternate and the other one.
std::vector<AlertButton> ButtonsForOptions(uint32 options)
{
    const bool affirmativeDefault = (options & kAlertOption_DefaultAffirmative) != 0;
    switch (options & kAlertOption_ButtonsMask) {
    case kAlertOption_OKCancel:
        if (affirmativeDefault)
            return {{"OK", kAlertResponse_OK}, {"Cancel", kAlertResponse_Cancel}};
        // Without the affirmative bit, Cancel is the default: options 0x01 give Cancel, OK, while
        // 0x11 give OK, Cancel.
        return {{"Cancel", kAlertResponse_Cancel}, {"OK", kAlertResponse_OK}};
    case kAlertOption_YesNo:
        if (affirmativeDefault)
            return {{"Yes", kAlertResponse_Yes}, {"No", kAlertResponse_No}};
        return {{"No", kAlertResponse_No}, {"Yes", kAlertResponse_Yes}};
    case kAlertOption_YesNoCancel:
        // DefaultYes is tested first and wins if both bits are set. Options 0x24 give No, Yes,
        // Cancel; with neither bit, Cancel leads.
        if ((options & kAlertOption_DefaultYes) != 0)
            return {{"Yes", kAlertResponse_Yes}, {"No", kAlertResponse_No}, {"Cancel", kAlertResponse_Cancel}};
        if ((options & kAlertOption_DefaultNo) != 0)
            return {{"No", kAlertResponse_No}, {"Yes", kAlertResponse_Yes}, {"Cancel", kAlertResponse_Cancel}};
        return {{"Cancel", kAlertResponse_Cancel}, {"No", kAlertResponse_No}, {"Yes", kAlertResponse_Yes}};
    case kAlertOption_RetryIgnoreAbort:
        return {{"Retry", kAlertResponse_Retry}, {"Ignore", kAlertResponse_Ignore}, {"Abort", kAlertResponse_Abort}};
    // kAlertOption_OK is 0 and arrives here, as do button values without a case, such as 3.
    default:
        // No button titles: the system's single default button.
        return {{"OK", kAlertResponse_OK}};
    }
}

// A button's label in the user's language: the localization files give it under
// "AlertButton" and its English title; without them the English title.
VString ButtonLabel(const char* title)
{
    VString key("AlertButton");
    key.AppendCString(title);
    VString label = LocalizeString(key, VString(title));
    return label.IsEmpty() ? VString(title) : label;
}

// The answer names a position, not a meaning. For the buttons Cancel, OK the alternate answer is
// index 1, so the response is OK.
uint32 ResponseForAnswer(EAlertAnswer answer, const std::vector<AlertButton>& buttons)
{
    size_t index;
    switch (answer) {
    case EAlertAnswer::kNotShown:
        return kAlertResponse_None;
    case EAlertAnswer::kDismissed:
        return kAlertResponse_Dismissed;
    case EAlertAnswer::kDefault:
        index = 0;
        break;
    case EAlertAnswer::kAlternate:
        index = 1;
        break;
    case EAlertAnswer::kOther:
        index = 2;
        break;
    default:
        return kAlertResponse_None;
    }
    // An answer for a button the alert does not have, such as kOther with two buttons, counts as
    // dismissed.
    return index < buttons.size() ? buttons[index].response : kAlertResponse_Dismissed;
}

}  // namespace

bool VSystem::DisplayNotification(const VString& title, const VString& message, uint32 options,
                                  uint32* outResponse)
{
    const std::vector<AlertButton> buttons = ButtonsForOptions(options);
    XAlert alert;
    alert.title = ToUTF8(title);
    alert.message = ToUTF8(message);
    alert.caution = (options & kAlertOption_Caution) != 0;
    for (const AlertButton& button : buttons)
        alert.buttons.push_back(ToUTF8(ButtonLabel(button.title)));

    if (outResponse == nullptr)
        return XSystem::PostAlert(alert);
    *outResponse = kAlertResponse_None;
    EAlertAnswer answer = XSystem::ShowAlert(alert);
    *outResponse = ResponseForAnswer(answer, buttons);
    return answer != EAlertAnswer::kNotShown;
}

void VSystem::CancelAllPendingUserNotifications()
{
    XSystem::CancelPostedAlerts();
}

bool VSystem::IsSystemVersionOrAbove(SystemVersion)
{
    // Every Linux we run on offers what the versions of the other platform stand for.
    return true;
}

void VSystem::GetOSVersionString(VString& outVersion)
{
    static const std::string version = XSystem::GetOSVersionString();
    outVersion = FromUTF8(version);
}

uint32 VSystem::GetCurrentTime()
{
    return static_cast<uint32>(XSystem::GetMonotonicMilliseconds());
}

uint32 VSystem::GetCurrentTicks()
{
    return static_cast<uint32>(XSystem::GetMonotonicTicks());
}

uint32 VSystem::GetCurrentDeltaTicks(uint32 since)
{
    // The signed difference of the wrapped values is right across the wrap in both directions.
    const int32 delta = static_cast<int32>(GetCurrentTicks() - since);
    // Negating as unsigned avoids the overflow that -delta would have for the lowest int32. With
    // since 0xFFFFFFF0 and now 0x10 the result is 32; with since 10 ticks ahead of now it is 10.
    return delta < 0 ? 0u - static_cast<uint32>(delta) : static_cast<uint32>(delta);
}

void VSystem::Delay(int32 ms)
{
    XSystem::Delay(ms);
}

void VSystem::GetProcessList(std::vector<int32>& outPids)
{
    XSystem::AppendProcessIDs(outPids);
}

bool VSystem::KillProcess(uint32 pid)
{
    return XSystem::KillProcess(pid);
}

bool VSystem::WaitForProcess(int64 pid, int32 timeout, EWFP_Reason* outReason)
{
    int32 reason = 0;
    bool reported = XSystem::WaitForProcess(pid, timeout, &reason);
    if (outReason != nullptr && reason != 0)
        *outReason = static_cast<EWFP_Reason>(reason);
    return reported;
}

bool VSystem::IsProcessRunning(int32 pid)
{
    return XSystem::IsProcessRunning(pid);
}

bool VSystem::WaitForProcessEnd(int32 pid, uint32 timeoutMs)
{
    return XSystem::WaitForProcessEnd(pid, timeoutMs);
}

int32 VSystem::Random(bool standard)
{
    return standard ? XSystem::StandardRandom() : XSystem::StrongRandom();
}

void VSystem::Beep()
{
    XSystem::Beep();
}

}  // namespace qarn
