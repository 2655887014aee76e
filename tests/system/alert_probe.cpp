// Shows one alert through VSystem and prints what came of it, so that a test can run it with the
// environment, the standard streams and the stand-in dialog program it needs.
//   alert_probe <options> <title> <message> [post]
// prints "shown=<0|1> response=<n>" on standard output. With "post" the alert is shown without
// waiting for an answer, then cancelled once the stand-in dialog has noted "up" in its log
// (FAKE_DIALOG_LOG).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/system/VSystem.h"

int main(int argc, char** argv)
{
    if (argc < 4)
        return 64;
    qarn::VObject::sCppMemMgr = new qarn::VCppMemMgr(qarn::eAllocatorSystem);
    const auto options = static_cast<qarn::uint32>(std::strtoul(argv[1], nullptr, 0));
    const bool post = argc > 4 && std::string(argv[4]) == "post";
    bool shown;
    qarn::uint32 response = 99;
    {
        qarn::VString title = qarn::FromUTF8(argv[2]);
        qarn::VString message = qarn::FromUTF8(argv[3]);
        shown = qarn::VSystem::DisplayNotification(title, message, options, post ? nullptr : &response);
    }
    std::printf("shown=%d response=%u\n", shown ? 1 : 0, static_cast<unsigned>(response));
    std::fflush(stdout);
    if (post) {
        const char* logPath = std::getenv("FAKE_DIALOG_LOG");
        for (int i = 0; i < 1000 && logPath != nullptr; ++i) {
            std::ifstream log(logPath);
            std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            if (text.find("up ") != std::string::npos)
                break;
            ::usleep(10000);
        }
        qarn::VSystem::CancelAllPendingUserNotifications();
        std::printf("cancelled\n");
    }
    return 0;
}
