#include "toolbox/errors/VLogger.h"

#include <algorithm>

#include "toolbox/errors/ILogListener.h"
#include "toolbox/errors/ILoggerBagKeys.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

namespace {

constexpr size_t kReaderStackSize = 64000;
constexpr int32 kStopWaitMs = 3000;

class StLock {
public:
    explicit StLock(VCriticalSection& lock) : fLock(lock) { fLock.Lock(); }
    ~StLock() { fLock.Unlock(); }
    StLock(const StLock&) = delete;
    StLock& operator=(const StLock&) = delete;

private:
    VCriticalSection& fLock;
};

uint32 LevelOf(const VValueBag& record)
{
    return static_cast<uint32>(ILoggerBagKeys::level.Get(record));
}

}  // namespace

VLogger::VLogger() = default;

VLogger::~VLogger()
{
    {
        StLock delivery(fDeliveryLock);
        for (ILogListener* listener : fListeners)
            listener->Release();
        fListeners.clear();
    }
    Stop();
    std::vector<const VValueBag*> left;
    Read(left, false);
    for (const VValueBag* record : left)
        record->Release();
}

bool VLogger::Start()
{
    fStarted.store(true, std::memory_order_release);
    return true;
}

void VLogger::Stop()
{
    fStarted.store(false, std::memory_order_release);
    _StopReader();
    Flush();
}

void VLogger::_StopReader()
{
    VTask* reader;
    {
        StLock delivery(fDeliveryLock);
        reader = fReader;
        fReader = nullptr;
    }
    if (reader == nullptr)
        return;
    reader->Kill();
    reader->WaitForDeath(kStopWaitMs);
    reader->Release();
}

bool VLogger::ShouldLog(uint32 level) const
{
    if (!IsStarted() || level > 31)
        return false;
    return (fLevelMask.load(std::memory_order_relaxed) & (1u << level)) != 0;
}

bool VLogger::WithTag(uint32 level, bool enable)
{
    if (level > 31)
        return false;
    uint32 bit = 1u << level;
    uint32 previous = enable ? fLevelMask.fetch_or(bit) : fLevelMask.fetch_and(~bit);
    return (previous & bit) != 0;
}

void VLogger::LogBag(const VValueBag* record)
{
    if (record == nullptr || !ShouldLog(LevelOf(*record)))
        return;
    for (;;) {
        {
            StLock ring(fRingLock);
            int32 next = fWriteIndex + 1 == kRingSlots ? 0 : fWriteIndex + 1;
            if (next != fReadIndex) {
                record->Retain();
                fRing[fWriteIndex] = record;
                fWriteIndex = next;
                return;
            }
        }
        // Full. Deliver the queued batch here unless nobody would receive it, or this task is
        // already delivering (a listener logging from inside its own call).
        StLock delivery(fDeliveryLock);
        if (fListeners.empty() || fDeliveringTask.load(std::memory_order_relaxed) == VTaskMgr::GetCurrentLockOwnerID()) {
            fOverflow.store(true, std::memory_order_relaxed);
            return;
        }
        _Deliver();
    }
}

void VLogger::LogMessage(uint32 level, const VString& message, const VString& source)
{
    if (!ShouldLog(level))
        return;
    VRefPtr<VValueBag> record(new VValueBag(), true);
    VString recordSource(source);
    if (recordSource.IsEmpty())
        GetDefaultSource(recordSource);
    ILoggerBagKeys::source.Set(*record, recordSource);
    if (level != static_cast<uint32>(ILoggerBagKeys::level.GetDefault()))
        ILoggerBagKeys::level.Set(*record, static_cast<int32>(level));
    ILoggerBagKeys::message.Set(*record, message);
    LogBag(record.Get());
}

int32 VLogger::Read(std::vector<const VValueBag*>& out, bool alreadyLocked)
{
    out.clear();
    if (!alreadyLocked)
        fRingLock.Lock();
    while (fReadIndex != fWriteIndex) {
        out.push_back(fRing[fReadIndex]);
        fRing[fReadIndex] = nullptr;
        fReadIndex = fReadIndex + 1 == kRingSlots ? 0 : fReadIndex + 1;
    }
    if (!alreadyLocked)
        fRingLock.Unlock();
    return static_cast<int32>(out.size());
}

void VLogger::Flush()
{
    StLock delivery(fDeliveryLock);
    _Deliver();
}

void VLogger::_Deliver()
{
    std::vector<const VValueBag*> records;
    if (Read(records, false) == 0)
        return;
    int32 previous = fDeliveringTask.exchange(VTaskMgr::GetCurrentLockOwnerID(), std::memory_order_relaxed);
    for (ILogListener* listener : fListeners)
        listener->Put(records);
    fDeliveringTask.store(previous, std::memory_order_relaxed);
    for (const VValueBag* record : records)
        record->Release();
}

bool VLogger::AddLogListener(ILogListener* listener)
{
    if (listener == nullptr)
        return false;
    StLock delivery(fDeliveryLock);
    if (std::find(fListeners.begin(), fListeners.end(), listener) != fListeners.end())
        return false;
    listener->Retain();
    fListeners.push_back(listener);
    if (fReader == nullptr) {
        fReader = new VTask(kReaderStackSize, eTaskStylePreemptive, [this](VTask* self) {
            self->GiveUpActivityToken();
            while (!self->IsDying()) {
                Flush();
                VTask::Sleep(kReaderPeriodMs);
            }
        });
        fReader->SetName(VString("Logger"));
        if (!fReader->Run()) {
            fReader->Release();
            fReader = nullptr;
        }
    }
    return true;
}

bool VLogger::RemoveLogListener(ILogListener* listener)
{
    StLock delivery(fDeliveryLock);
    auto found = std::find(fListeners.begin(), fListeners.end(), listener);
    if (found == fListeners.end())
        return false;
    fListeners.erase(found);
    listener->Release();
    return true;
}

}  // namespace qarn
