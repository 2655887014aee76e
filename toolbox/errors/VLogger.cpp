/*
 * Producers write records into a ring under a short lock; the reader task, a Flush caller or a
 * producer that finds the ring full takes them out in a batch and hands it to the listeners.
 * Records move by swapping between ring and batch, so their text buffers circulate instead of
 * being allocated anew. The delivery lock may be held while taking the ring lock, but the ring
 * lock is given up before the delivery lock is taken; reversing that could deadlock.
 */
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
// A delivered record's text buffer larger than this is given back rather than kept for reuse.
constexpr size_t kMaxKeptText = 4096;

uint32 LevelOf(const VValueBag& record)
{
    return static_cast<uint32>(ILoggerBagKeys::level.Get(record));
}

void AppendUTF8(std::string& out, const VString& text)
{
    const UniChar* units = text.GetCPointer();
    int32 count = text.GetLength();
    UniChar any = 0;
    // ORing the units shows in one pass whether the text is plain ASCII: 0x41 | 0xE9 gives 0xE9,
    // not below 0x80, so that text takes the full conversion. Pure ASCII is copied unit by unit
    // without a temporary string.
    for (int32 i = 0; i < count; ++i)
        any |= units[i];
    if (any < 0x80)
        out.append(units, units + count);
    else
        out += ToUTF8(text);
}

// Empties a delivered record for reuse, keeping its buffers unless they grew large.
void Recycle(VLogRecord& record)
{
    if (record.bag != nullptr) {
        record.bag->Release();
        record.bag = nullptr;
    }
    if (record.message.capacity() > kMaxKeptText)
        std::string().swap(record.message);
    if (record.source.capacity() > kMaxKeptText)
        std::string().swap(record.source);
}

}  // namespace

VLogger::VLogger() = default;

VLogger::~VLogger()
{
    {
        // With the listeners gone first, the flush inside Stop calls nobody and merely recycles
        // what is still queued.
        StCriticalSectionLocker delivery(fDeliveryLock);
        for (ILogListener* listener : fListeners)
            listener->Release();
        fListeners.clear();
    }
    Stop();
    // What was logged after Stop is never delivered.
    if (fRing != nullptr) {
        for (int32 i = 0; i < kRingSlots; ++i)
            Recycle(fRing[i]);
    }
}

bool VLogger::Start()
{
    fStarted.store(true, std::memory_order_release);
    return true;
}

void VLogger::Stop()
{
    // Cleared first, so that producers stop adding records before the final flush, which runs on
    // the calling task.
    fStarted.store(false, std::memory_order_release);
    _StopReader();
    Flush();
}

void VLogger::_StopReader()
{
    VTask* reader;
    {
        // The pointer is taken under the lock but the wait happens outside it: the reader's Flush
        // needs this same lock, and holding it here would keep a blocked reader from ending until
        // the wait ran out.
        StCriticalSectionLocker delivery(fDeliveryLock);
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
    // Levels above 31 are refused before the shift, since shifting a 32-bit value by 32 or more is
    // undefined.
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

template <typename Fill>
void VLogger::_Queue(const Fill& fill)
{
    for (;;) {
        {
            StCriticalSectionLocker ring(fRingLock);
            if (fRing == nullptr) [[unlikely]]
                fRing.reset(new VLogRecord[kRingSlots]);
            // One slot stays empty so that equal indexes can only mean an empty ring, which leaves
            // room for 999 records. With the read index at 0 and the write index at 999, next
            // wraps to 0 and the ring counts as full.
            int32 next = fWriteIndex + 1 == kRingSlots ? 0 : fWriteIndex + 1;
            if (next != fReadIndex) {
                fill(fRing[fWriteIndex]);
                fWriteIndex = next;
                return;
            }
        }
        // Full. Deliver the queued batch here unless nobody would receive it, or this task is
        // already delivering (a listener logging from inside its own call).
        StCriticalSectionLocker delivery(fDeliveryLock);
        if (fListeners.empty() || fDeliveringTask.load(std::memory_order_relaxed) == VTaskMgr::GetCurrentLockOwnerID()) {
            fOverflow.store(true, std::memory_order_relaxed);
            return;
        }
        _Deliver();
    }
}

void VLogger::LogBag(const VValueBag* record)
{
    if (record == nullptr)
        return;
    uint32 level = LevelOf(*record);
    if (!ShouldLog(level))
        return;
    _Queue([record, level](VLogRecord& slot) {
        // The queue holds its own reference, which Recycle gives back after delivery.
        record->Retain();
        slot.bag = record;
        slot.level = level;
    });
}

void VLogger::LogMessage(uint32 level, const VString& message, const VString& source)
{
    if (!ShouldLog(level))
        return;
    VString defaultSource;
    if (source.IsEmpty())
        GetDefaultSource(defaultSource);
    const VString& recordSource = source.IsEmpty() ? defaultSource : source;
    _Queue([&](VLogRecord& slot) {
        slot.level = level;
        slot.component = 0;
        slot.hasSource = true;
        slot.source.clear();
        AppendUTF8(slot.source, recordSource);
        slot.message.clear();
        AppendUTF8(slot.message, message);
    });
}

void VLogger::LogText(uint32 level, OsType component, std::string&& message)
{
    if (!ShouldLog(level))
        return;
    _Queue([&](VLogRecord& slot) {
        slot.level = level;
        slot.component = component;
        slot.hasSource = false;
        // Runs only once a slot is free: if the record is dropped, message keeps its text.
        slot.message.swap(message);
    });
}

size_t VLogger::_Take(std::vector<VLogRecord>& out)
{
    // The entries of out must be recycled ones: they end up in the ring, and a bag left in one
    // would stand for the next text record put there. With read index 998 and write index 2, slots
    // 998, 999, 0 and 1 are taken, in that order.
    size_t count = 0;
    while (fReadIndex != fWriteIndex) {
        out[count++].Swap(fRing[fReadIndex]);
        fReadIndex = fReadIndex + 1 == kRingSlots ? 0 : fReadIndex + 1;
    }
    return count;
}

int32 VLogger::Read(std::vector<const VValueBag*>& out, bool alreadyLocked)
{
    out.clear();
    std::vector<VLogRecord> records(kRingSlots);
    if (!alreadyLocked)
        fRingLock.Lock();
    size_t count = _Take(records);
    if (!alreadyLocked)
        fRingLock.Unlock();
    for (size_t i = 0; i < count; ++i) {
        // The caller gets one reference per bag and has to release it; Recycle drops only the
        // record's own.
        out.push_back(records[i].RetainBag());
        Recycle(records[i]);
    }
    return static_cast<int32>(out.size());
}

void VLogger::Flush()
{
    StCriticalSectionLocker delivery(fDeliveryLock);
    _Deliver();
}

void VLogger::_Deliver()
{
    {
        // Nothing queued: no batch to make room for.
        StCriticalSectionLocker ring(fRingLock);
        if (fReadIndex == fWriteIndex)
            return;
    }
    // A listener that flushes from inside its own call delivers with a fresh vector: the batch
    // in hand stays as it is.
    std::vector<VLogRecord> records;
    records.swap(fDelivered);
    if (records.size() < static_cast<size_t>(kRingSlots))
        records.resize(kRingSlots);
    size_t count;
    {
        StCriticalSectionLocker ring(fRingLock);
        count = _Take(records);
    }
    if (count > 0) {
        // The previous value is put back afterwards, so a nested delivery does not erase the mark
        // of the outer one.
        int32 previous = fDeliveringTask.exchange(VTaskMgr::GetCurrentLockOwnerID(), std::memory_order_relaxed);
        std::vector<const VValueBag*> bags;
        for (ILogListener* listener : fListeners) {
            if (listener->PutRecords(records.data(), count))
                continue;
            // Made once for every listener that reads bags; a record keeps the bag made for it.
            if (bags.empty()) {
                bags.reserve(count);
                for (size_t i = 0; i < count; ++i) {
                    // Stored in the record, the new bag is released by Recycle below. The vector
                    // only borrows it, so a listener that keeps a bag past the call needs its own
                    // reference.
                    if (records[i].bag == nullptr)
                        records[i].bag = records[i].RetainBag();
                    bags.push_back(records[i].bag);
                }
            }
            listener->Put(bags);
        }
        fDeliveringTask.store(previous, std::memory_order_relaxed);
        for (size_t i = 0; i < count; ++i)
            Recycle(records[i]);
    }
    fDelivered.swap(records);
}

bool VLogger::AddLogListener(ILogListener* listener)
{
    if (listener == nullptr)
        return false;
    StCriticalSectionLocker delivery(fDeliveryLock);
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
        fReader->SetKind(FourCC("LOGG"));
        // Without a running reader the listener stays registered and gets its records from Flush
        // or from a full ring; the next listener added tries to start the task again.
        if (!fReader->Run()) {
            fReader->Release();
            fReader = nullptr;
        }
    }
    return true;
}

bool VLogger::RemoveLogListener(ILogListener* listener)
{
    // Taking the delivery lock waits for a batch in progress on another task, so no such call into
    // the listener is still running when it is released.
    StCriticalSectionLocker delivery(fDeliveryLock);
    auto found = std::find(fListeners.begin(), fListeners.end(), listener);
    if (found == fListeners.end())
        return false;
    fListeners.erase(found);
    listener->Release();
    return true;
}

}  // namespace qarn
