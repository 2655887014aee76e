#ifndef QARN_UPDATER_VINSTALLPROGRESSWINDOW_H
#define QARN_UPDATER_VINSTALLPROGRESSWINDOW_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "toolbox/kernel/Types.h"

namespace qarn {

// The window of a long install: once the copy has run for a while, a progress dialog showing the
// share of its bytes copied, moved along by a thread of its own so that the copy's threads only
// count. The dialog failing or missing neither slows nor fails the copy.
class VInstallProgressWindow {
public:
    // How long a copy runs before the window shows.
    static constexpr uint32 kShowAfterMs = 1000;

    // Starts watching the count of bytes copied against totalBytes.
    VInstallProgressWindow(const std::string& text, uint64 totalBytes);
    VInstallProgressWindow(const VInstallProgressWindow&) = delete;
    VInstallProgressWindow& operator=(const VInstallProgressWindow&) = delete;
    // Waits for the window to be gone.
    ~VInstallProgressWindow();

    // What the copy adds the bytes it copies to, from any thread.
    std::atomic<uint64>& GetCopiedBytes() { return fCopiedBytes; }
    // The copy is over: the window, if it showed, goes to 100% and closes. Returns at once.
    void CopyEnded();

private:
    void _Run();
    int32 _Percent() const;

    // When the copy began, which its thread may start well after.
    const std::chrono::steady_clock::time_point fStart;
    const std::string fText;
    const uint64 fTotalBytes;
    std::atomic<uint64> fCopiedBytes{0};
    std::mutex fMutex;
    std::condition_variable fEnded;
    bool fCopyEnded = false;
    // Last, so that it starts once everything it reads is made.
    std::thread fThread;
};

}  // namespace qarn

#endif
