#include "updater/VInstallProgressWindow.h"

#include <chrono>

#include "toolbox/platform/linux/XLinuxProgressDialog.h"

namespace qarn {

namespace {

// How often the bar moves.
constexpr std::chrono::milliseconds kUpdateInterval(200);
// How long the dialog is given to close once it is at 100%.
constexpr uint32 kCloseGraceMs = 1000;

}  // namespace

VInstallProgressWindow::VInstallProgressWindow(const std::string& text, uint64 totalBytes)
    : fStart(std::chrono::steady_clock::now()), fText(text), fTotalBytes(totalBytes), fThread([this] { _Run(); })
{
}

VInstallProgressWindow::~VInstallProgressWindow()
{
    CopyEnded();
    fThread.join();
}

void VInstallProgressWindow::CopyEnded()
{
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fCopyEnded = true;
    }
    fEnded.notify_all();
}

int32 VInstallProgressWindow::_Percent() const
{
    if (fTotalBytes == 0)
        return 0;
    const uint64 copied = fCopiedBytes.load(std::memory_order_relaxed);
    // 100% is for the end of the copy, which more bytes than were listed do not make.
    return copied >= fTotalBytes ? 99 : static_cast<int32>(copied * 100 / fTotalBytes);
}

void VInstallProgressWindow::_Run()
{
    std::unique_lock<std::mutex> lock(fMutex);
    if (fEnded.wait_until(lock, fStart + std::chrono::milliseconds(kShowAfterMs), [this] { return fCopyEnded; }))
        return;
    lock.unlock();
    XLinuxProgressDialog dialog;
    if (!dialog.Open(fText, fText))
        return;
    lock.lock();
    for (;;) {
        lock.unlock();
        const bool reading = dialog.SetPercent(_Percent());
        lock.lock();
        // A dialog that quit is left alone; the copy goes on regardless.
        if (!reading || fEnded.wait_for(lock, kUpdateInterval, [this] { return fCopyEnded; }))
            break;
    }
    lock.unlock();
    dialog.Close(kCloseGraceMs);
}

}  // namespace qarn
