// An application on the frame whose main task is kept busy in its message queue while the test
// sends it signals. A second task posts messages to the main task without pause; the main task
// serves them until its standard input ends. It prints "ready" once serving, and at the end
// "quit-requests=<n> messages=<m>" and whether the frame took itself for running. With
// QARN_PROBE_LINGER_MS set, it then waits that long before the application is destroyed and
// prints "late-requests=<n>": the quit requests that reached it after its run was over.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/kernel/VMessage.h"
#include "toolbox/kernel/VProcessIPC.h"
#include "toolbox/kernel/VTask.h"

namespace {

class BusyProcess : public qarn::VProcessIPC {
public:
    void QuitAsynchronously(const qarn::VString* reason) override
    {
        fQuitRequests.fetch_add(1, std::memory_order_relaxed);
        if (fRunEnded.load(std::memory_order_acquire))
            fLateRequests.fetch_add(1, std::memory_order_relaxed);
        VProcessIPC::QuitAsynchronously(reason);
    }

    void DoRun() override
    {
        std::atomic<bool> inputEnded{false};
        std::atomic<long> posted{0};
        std::atomic<long> served{0};
        qarn::VRefPtr<qarn::VTask> watcher(new qarn::VTask(0, qarn::eTaskStylePreemptive, [&](qarn::VTask*) {
            char byte;
            while (::read(STDIN_FILENO, &byte, 1) > 0) {
            }
            inputEnded = true;
        }), true);
        qarn::VRefPtr<qarn::VTask> feeder(new qarn::VTask(0, qarn::eTaskStylePreemptive, [&](qarn::VTask* self) {
            while (!self->IsDying() && !inputEnded) {
                // A bounded backlog: the queue stays busy without growing for ever.
                if (posted.load() - served.load() > 64) {
                    std::this_thread::yield();
                    continue;
                }
                posted.fetch_add(1);
                qarn::VFunctionMessage::PostToMainTask([&] { served.fetch_add(1, std::memory_order_relaxed); });
            }
        }), true);
        if (!watcher->Run() || !feeder->Run())
            return;
        std::printf("ready\n");
        std::fflush(stdout);
        while (!inputEnded)
            qarn::VTask::ExecuteMessagesWithTimeout(1, false);
        feeder->Kill();
        feeder->WaitForDeath(10000);
        watcher->WaitForDeath(10000);
        // What the feeder left queued.
        qarn::VTask::ExecuteMessages(false);
        std::printf("quit-requests=%ld messages=%ld running=%d\n", fQuitRequests.load(), served.load(),
                    IsRunning() ? 1 : 0);
        std::fflush(stdout);
    }

    std::atomic<long> fQuitRequests{0};
    std::atomic<long> fLateRequests{0};
    std::atomic<bool> fRunEnded{false};
};

}  // namespace

int main(int argc, char** argv)
{
    qarn::sProcessCommandLineArgc = argc;
    qarn::sProcessCommandLineArgv = argv;
    qarn::VObject::sCppMemMgr = new qarn::VCppMemMgr(qarn::eAllocatorFromBundle);
    int status = 1;
    {
        BusyProcess process;
        if (process.Init(qarn::kProcessInit_Default)) {
            process.Run();
            process.fRunEnded.store(true, std::memory_order_release);
            if (const char* linger = std::getenv("QARN_PROBE_LINGER_MS")) {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(linger)));
                std::printf("late-requests=%ld\n", process.fLateRequests.load());
                std::fflush(stdout);
            }
            status = 0;
        }
    }
    delete qarn::VObject::sCppMemMgr;
    qarn::VObject::sCppMemMgr = nullptr;
    return status;
}
