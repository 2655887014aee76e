#ifndef QARN_TESTS_ERRORS_LOGGERTESTSUPPORT_H
#define QARN_TESTS_ERRORS_LOGGERTESTSUPPORT_H

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "toolbox/errors/ILogListener.h"
#include "toolbox/errors/ILoggerBagKeys.h"
#include "toolbox/values/VValueBag.h"

namespace qarn::test {

// A listener that keeps the messages and levels it receives, batch by batch; an optional hook
// runs inside each Put (to be slow, or to log from inside a delivery).
class RecordingListener : public ILogListener {
public:
    void Put(std::vector<const VValueBag*>& records) override
    {
        std::lock_guard<std::mutex> lock(fMutex);
        ++fBatches;
        if (fInside)
            fOverlapped = true;
        fInside = true;
        for (const VValueBag* record : records) {
            VString message;
            ILoggerBagKeys::message.Get(*record, message);
            fMessages.push_back(ToUTF8(message));
            fLevels.push_back(ILoggerBagKeys::level.Get(*record));
        }
        if (fHook)
            fHook(records);
        fInside = false;
    }

    std::vector<std::string> Messages() const
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return fMessages;
    }
    std::vector<int32> Levels() const
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return fLevels;
    }
    int Batches() const
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return fBatches;
    }
    bool Overlapped() const { return fOverlapped; }
    // Waits (polling, at most ten seconds) until count messages have arrived.
    bool WaitFor(size_t count) const
    {
        for (int i = 0; i < 1000; ++i) {
            if (Messages().size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::function<void(std::vector<const VValueBag*>&)> fHook;

private:
    mutable std::mutex fMutex;
    std::vector<std::string> fMessages;
    std::vector<int32> fLevels;
    int fBatches = 0;
    bool fInside = false;
    bool fOverlapped = false;
};

}  // namespace qarn::test

#endif
