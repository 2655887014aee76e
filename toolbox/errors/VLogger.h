#ifndef QARN_TOOLBOX_ERRORS_VLOGGER_H
#define QARN_TOOLBOX_ERRORS_VLOGGER_H

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "toolbox/errors/ILogger.h"
#include "toolbox/errors/VLogRecord.h"
#include "toolbox/kernel/VCriticalSection.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VTask;

// The process logger. Records wait in a ring of 1000 slots and a task named "Logger" hands them
// to the listeners every 100 ms, so a producer only pays for its record and a short lock. A slot
// holds a producer's bag, or the level, source, component and message of a record made without
// one (LogMessage, LogText): the bag is then made only for a listener that asks for it.
//
// When the ring is full and listeners are waiting for records, the producer that finds it full
// delivers the queued batch itself, then queues its record: a burst larger than the ring loses
// nothing. Only without a listener (or from inside a listener's own delivery) is a record dropped
// and the overflow flag set.
//
// Two locks: the ring lock, held for a slot update, and the delivery lock, held while listeners
// run and while the listener list changes. Listeners are therefore never called concurrently,
// and a producer waits for output only when the ring is full.
class VLogger : public VObject, public ILogger {
public:
    static constexpr int32 kRingSlots = 1000;
    static constexpr int32 kReaderPeriodMs = 100;

    VLogger();
    VLogger(const VLogger&) = delete;
    VLogger& operator=(const VLogger&) = delete;

    bool Start() override;
    // Stops the reader task, then delivers what is still queued; records logged afterwards are
    // ignored.
    void Stop() override;
    bool IsStarted() const override { return fStarted.load(std::memory_order_acquire); }
    bool ShouldLog(uint32 level) const override;
    void LogBag(const VValueBag* record) override;
    // The record is queued without a bag: its source is given as it is, not looked up.
    void LogMessage(uint32 level, const VString& message, const VString& source) override;
    // A record of a UTF-8 message at level from component (0 for none), without a source (the
    // process's log source identifier stands for it), queued without a bag. The message's buffer
    // goes into the ring without a copy; message is left with a spare buffer of the ring.
    void LogText(uint32 level, OsType component, std::string&& message);
    void Flush() override;

    bool WithTrace(bool enable) override { return WithTag(eL4JML_Trace, enable); }
    bool WithDump(bool enable) override { return WithTag(eL4JML_Dump, enable); }
    bool WithDebug(bool enable) override { return WithTag(eL4JML_Debug, enable); }
    bool WithWarning(bool enable) override { return WithTag(eL4JML_Warning, enable); }
    bool WithError(bool enable) override { return WithTag(eL4JML_Error, enable); }
    bool WithFatal(bool enable) override { return WithTag(eL4JML_Fatal, enable); }
    bool WithAssert(bool enable) override { return WithTag(eL4JML_Assert, enable); }
    bool WithInfo(bool enable) override { return WithTag(eL4JML_Information, enable); }
    bool WithTag(uint32 level, bool enable);

    bool AddLogListener(ILogListener* listener) override;
    bool RemoveLogListener(ILogListener* listener) override;

    // Moves the queued records into out as bags (made for the records that have none), in
    // order, and returns their count. With alreadyLocked the caller holds the ring lock.
    int32 Read(std::vector<const VValueBag*>& out, bool alreadyLocked);
    // Set once a record has been dropped.
    bool HasOverflowed() const { return fOverflow.load(std::memory_order_relaxed); }

protected:
    ~VLogger() override;

private:
    // Queues a record that fill writes into a free slot (under the ring lock), delivering first
    // when the ring is full and someone listens.
    template <typename Fill>
    void _Queue(const Fill& fill);
    // Swaps the queued records with the first entries of out (which has room for a full ring)
    // and returns their count; the caller holds the ring lock.
    size_t _Take(std::vector<VLogRecord>& out);
    // Delivers the ring's records under the delivery lock; the caller holds that lock.
    void _Deliver();
    void _StopReader();

    VCriticalSection fRingLock;
    // Made by the first record: a process that logs nothing (one asked for its version) does not
    // pay for a thousand slots.
    std::unique_ptr<VLogRecord[]> fRing;
    int32 fReadIndex = 0;
    int32 fWriteIndex = 0;
    std::atomic<bool> fOverflow{false};

    VCriticalSection fDeliveryLock;
    std::vector<ILogListener*> fListeners;
    // The records of the last batch, kept for their buffers (under the delivery lock).
    std::vector<VLogRecord> fDelivered;
    VTask* fReader = nullptr;
    // The task delivering now (0 when none), so that a listener that logs while it runs and
    // finds the ring full does not deliver again from inside its own call.
    std::atomic<int32> fDeliveringTask{0};

    std::atomic<uint32> fLevelMask{kLog4jDefaultLevelMask};
    std::atomic<bool> fStarted{false};
};

}  // namespace qarn

#endif
