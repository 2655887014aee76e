#include "toolbox/platform/posix/XPosixProcessIPC.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "toolbox/kernel/VProcess.h"
#include "toolbox/kernel/VTask.h"

namespace qarn {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGQUIT, SIGHUP};
constexpr int32 kReaderStopWaitMs = 10000;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uint32>::is_always_lock_free,
              "the handlers may only touch lock-free atomics");

// One bit per signal noted and not yet answered.
std::atomic<uint32> sPendingSignals{0};

// Signals reach the process, not one frame: the pipe is made once and never closed, so that a
// handler running late never writes into a descriptor that has meanwhile been reused for a file.
int sWakeRead = -1;
std::atomic<int> sWakeWrite{-1};
std::once_flag sWakePipeMade;

bool MakeWakePipe()
{
    std::call_once(sWakePipeMade, [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            sWakeRead = ends[0];
            sWakeWrite.store(ends[1], std::memory_order_release);
        }
    });
    return sWakeRead >= 0;
}

// Async-signal-safe: one lock-free load and one write(). A full pipe already holds a byte the
// reader has yet to take, so a write that fails loses nothing.
void WakeReader()
{
    int fd = sWakeWrite.load(std::memory_order_acquire);
    if (fd < 0)
        return;
    const char byte = 0;
    ssize_t ignored = ::write(fd, &byte, 1);
    (void)ignored;
}

void NoteSignal(int signal)
{
    const int savedErrno = errno;
    sPendingSignals.fetch_or(uint32{1} << signal, std::memory_order_release);
    WakeReader();
    errno = savedErrno;
}

bool Install(int signal, int flags)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kQuitSignals) {
        if (other != signal)
            sigaddset(&action.sa_mask, other);
    }
    action.sa_flags = flags;
    return ::sigaction(signal, &action, nullptr) == 0;
}

void WriteToStandardOutput(const char* text)
{
    // A closed or unread standard output only loses a courtesy message.
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t count = ::write(STDOUT_FILENO, text, length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        text += count;
        length -= static_cast<size_t>(count);
    }
}

void DrainWakeBytes(int fd)
{
    char bytes[256];
    for (;;) {
        ssize_t count = ::read(fd, bytes, sizeof(bytes));
        if (count > 0)
            continue;
        if (count < 0 && errno == EINTR)
            continue;
        return;
    }
}

void AnswerSignal(int signal)
{
    VProcess* process = VProcess::sInstance;
    if (process == nullptr)
        return;
    if (signal == SIGINT)
        WriteToStandardOutput("\n (ctrl-c has been received - quit)\n\n");
    process->QuitAsynchronously(nullptr);
}

// Shared with the reading task, so that it stays valid however long the task takes to stop.
struct ReaderState {
    std::atomic<bool> started{false};
    std::atomic<bool> stopping{false};
};

void ServeSignals(VTask* task, ReaderState& state)
{
    // A service of the frame for the life of the process, never activity of the application.
    task->GiveUpActivityToken();
    state.started.store(true, std::memory_order_release);
    const int fd = sWakeRead;
    for (;;) {
        struct pollfd watched = {fd, POLLIN, 0};
        if (::poll(&watched, 1, -1) < 0 && errno != EINTR)
            return;
        DrainWakeBytes(fd);
        if (state.stopping.load(std::memory_order_acquire))
            return;
        // Taken after the drain: a signal noted later writes a byte of its own and wakes the
        // next round.
        const uint32 pending = sPendingSignals.exchange(0, std::memory_order_acq_rel);
        for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
            if ((pending & (uint32{1} << signal)) != 0)
                AnswerSignal(signal);
        }
    }
}

}  // namespace

struct XPosixProcessIPC::Reader {
    std::shared_ptr<ReaderState> state = std::make_shared<ReaderState>();
    VTask* task = nullptr;
};

XPosixProcessIPC::~XPosixProcessIPC()
{
    if (fReader == nullptr)
        return;
    if (fReader->task != nullptr) {
        fReader->state->stopping.store(true, std::memory_order_release);
        WakeReader();
        fReader->task->Kill();
        fReader->task->WaitForDeath(kReaderStopWaitMs);
        fReader->task->Release();
    }
    delete fReader;
}

bool XPosixProcessIPC::Init()
{
    if (fReader != nullptr)
        return fReader->task != nullptr;
    fReader = new Reader;
    if (!MakeWakePipe())
        return false;
    auto state = fReader->state;
    VTask* task = new VTask(0, eTaskStylePreemptive, [state](VTask* self) { ServeSignals(self, *state); });
    task->SetName(VString("Signal handler"));
    if (!task->Run()) {
        task->Release();
        return false;
    }
    fReader->task = task;
    // The application counts its activity from its first line on: the reader's token must be
    // gone by then.
    while (!state->started.load(std::memory_order_acquire))
        std::this_thread::yield();
    bool installed = true;
    for (int signal : kQuitSignals) {
        // A second SIGQUIT ends the process the system's way: the user's way out of a hang.
        const int flags = signal == SIGQUIT ? SA_RESTART | SA_RESETHAND : SA_RESTART;
        installed = Install(signal, flags) && installed;
    }
    return installed;
}

void XPosixProcessIPC::IgnoreBrokenPipes()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace qarn
