/*
 * Exercises a started VLogger through both ways of getting records out: Read, which hands queued
 * records to the caller, and listeners, which receive them in batches from the reader task, from
 * Flush or from Stop. Producers log, the logger filters by level, and what passes waits in a ring
 * that holds 999 records. Tests that read directly take over the references and release them;
 * tests with a RecordingListener log, flush and then compare what it collected. A logger accepts
 * records only between Start and Stop, so the tests begin from a started one.
 */
#include "toolbox/errors/VLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/errors/LoggerTestSupport.h"
#include "tests/kernel/TaskTestSupport.h"
#include "toolbox/errors/ILoggerBagKeys.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {
namespace {

using test::RecordingListener;

// The second argument of VRefPtr makes it take over the reference that new created instead of
// adding one; the reference counts checked below (1 alone, 2 with the logger) rely on this.
VRefPtr<VLogger> StartedLogger()
{
    VRefPtr<VLogger> logger(new VLogger(), true);
    logger->Start();
    return logger;
}

VRefPtr<RecordingListener> NewListener()
{
    return VRefPtr<RecordingListener>(new RecordingListener(), true);
}

void Log(ILogger& logger, const std::string& message, uint32 level = eL4JML_Information)
{
    logger.LogMessage(level, FromUTF8(message), VString("test"));
}

// Empties the ring and returns the message texts, oldest first. Read passes a reference with each
// record, so each is released here once its text has been copied out.
std::vector<std::string> Drain(VLogger& logger)
{
    std::vector<const VValueBag*> records;
    logger.Read(records, false);
    std::vector<std::string> messages;
    for (const VValueBag* record : records) {
        VString message;
        ILoggerBagKeys::message.Get(*record, message);
        messages.push_back(ToUTF8(message));
        record->Release();
    }
    return messages;
}

TEST(VLoggerTest, LevelsPassTheMask)
{
    VRefPtr<VLogger> logger = StartedLogger();
    for (uint32 level = 0; level <= 7; ++level)
        Log(*logger, "level " + std::to_string(level), level);
    // Levels 0 and 1 are missing: the mask a new logger starts with passes 2 to 7.
    EXPECT_EQ(Drain(*logger), (std::vector<std::string>{"level 2", "level 3", "level 4", "level 5", "level 6",
                                                          "level 7"}));

    // Each With call returns the setting it replaces. That is why the first WithDebug(false) gives
    // true and the second, which changes nothing, gives false.
    EXPECT_FALSE(logger->WithTrace(true)) << "TRACE is off by default";
    EXPECT_TRUE(logger->WithDebug(false));
    EXPECT_FALSE(logger->WithDebug(false));
    EXPECT_TRUE(logger->WithTag(eL4JML_Warning, false));
    for (uint32 level = 0; level <= 7; ++level)
        Log(*logger, "level " + std::to_string(level), level);
    // Compared with the first round, level 1 (TRACE) has come in and levels 3 (DEBUG) and 5
    // (WARNING) have gone. Level 0 is still held back.
    EXPECT_EQ(Drain(*logger),
              (std::vector<std::string>{"level 1", "level 2", "level 4", "level 6", "level 7"}));

    // A record without "level" is INFO.
    VRefPtr<VValueBag> bare(new VValueBag(), true);
    ILoggerBagKeys::message.Set(*bare, VString("bare"));
    logger->LogBag(bare.Get());
    // With INFO masked out the same bag is refused, so only one "bare" comes back although it was
    // logged twice.
    logger->WithInfo(false);
    logger->LogBag(bare.Get());
    EXPECT_EQ(Drain(*logger), std::vector<std::string>{"bare"});

    // Outside Start and Stop even an error, which the mask would pass, is neither wanted nor
    // stored.
    VRefPtr<VLogger> stopped(new VLogger(), true);
    EXPECT_FALSE(stopped->ShouldLog(eL4JML_Error)) << "not started";
    Log(*stopped, "ignored", eL4JML_Error);
    EXPECT_TRUE(Drain(*stopped).empty());
    logger->Stop();
    Log(*logger, "after stop", eL4JML_Error);
    EXPECT_TRUE(Drain(*logger).empty());
}

TEST(VLoggerTest, WithoutListenersTheRingKeeps999AndDropsTheNext)
{
    VRefPtr<VLogger> logger = StartedLogger();
    // One record more than the ring holds. Nobody reads meanwhile, so number 1000 finds no room
    // and is the one lost; the older records are not overwritten, which is why the kept ones run
    // from "1" to "999".
    for (int i = 1; i <= 1000; ++i)
        Log(*logger, std::to_string(i));
    EXPECT_TRUE(logger->HasOverflowed());
    std::vector<std::string> kept = Drain(*logger);
    ASSERT_EQ(kept.size(), 999u);
    EXPECT_EQ(kept.front(), "1");
    EXPECT_EQ(kept.back(), "999");
}

TEST(VLoggerTest, ListenersAreAddedOnceAndGetEveryBatchInOrder)
{
    VRefPtr<VLogger> logger = StartedLogger();
    VRefPtr<RecordingListener> listener = NewListener();
    EXPECT_FALSE(logger->AddLogListener(nullptr));
    EXPECT_TRUE(logger->AddLogListener(listener.Get()));
    EXPECT_FALSE(logger->AddLogListener(listener.Get()));
    // One reference belongs to the test and one to the logger. The refused second add must not
    // leave a third behind.
    EXPECT_EQ(listener->GetRefCount(), 2) << "retained once";
    // The first listener starts the reader task, which tools listing the tasks can recognise.
    std::vector<VRefPtr<VTask>> tasks;
    VTaskMgr::Get()->GetTasks(tasks);
    int readers = 0;
    for (const VRefPtr<VTask>& task : tasks) {
        VString name;
        task->GetName(name);
        // The list may hold tasks of other kinds, so the reader is picked out by its kind and only
        // then checked by name. Three calls to AddLogListener, one of them successful, must leave
        // exactly one reader.
        if (task->GetKind() == FourCC("LOGG")) {
            ++readers;
            EXPECT_EQ(ToUTF8(name), "Logger");
        }
    }
    EXPECT_EQ(readers, 1);

    Log(*logger, "one");
    Log(*logger, "two", eL4JML_Error);
    // Flush returns only after the queued records have reached the listeners, so the lists can be
    // compared at once without waiting.
    logger->Flush();
    EXPECT_EQ(listener->Messages(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(listener->Levels(), (std::vector<int32>{4, 6}));

    // The reader task delivers on its own within a period.
    Log(*logger, "three");
    // No Flush here, because it would hide a reader task that never wakes. The 3 includes "one"
    // and "two" from before.
    EXPECT_TRUE(listener->WaitFor(3));

    EXPECT_TRUE(logger->RemoveLogListener(listener.Get()));
    EXPECT_FALSE(logger->RemoveLogListener(listener.Get()));
    // The logger has given its reference back, and "four", logged after the removal, must not
    // raise the listener's total above 3.
    EXPECT_EQ(listener->GetRefCount(), 1);
    Log(*logger, "four");
    logger->Flush();
    EXPECT_EQ(listener->Messages().size(), 3u);
}

TEST(VLoggerTest, ABurstLargerThanTheRingLosesNothing)
{
    VRefPtr<VLogger> logger = StartedLogger();
    VRefPtr<RecordingListener> listener = NewListener();
    logger->AddLogListener(listener.Get());
    // About 25 times what the ring holds, so the queue has to be emptied while this loop is still
    // logging. With a listener present a full ring may not drop records as it does without one.
    constexpr int kCount = 25000;
    for (int i = 0; i < kCount; ++i)
        Log(*logger, std::to_string(i));
    logger->Flush();
    std::vector<std::string> messages = listener->Messages();
    ASSERT_EQ(messages.size(), static_cast<size_t>(kCount));
    // The equal count alone would miss a swapped pair or a record delivered twice in place of
    // another; comparing each position catches both.
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(messages[static_cast<size_t>(i)], std::to_string(i));
    EXPECT_FALSE(logger->HasOverflowed());
    logger->Stop();
}

TEST(VLoggerTest, ManyTasksAndASlowListenerLoseNothing)
{
    VRefPtr<VLogger> logger = StartedLogger();
    VRefPtr<RecordingListener> listener = NewListener();
    // The hook runs once per batch, so every delivery takes at least 2 ms and the four producers
    // can fill the ring while a batch is still being handled.
    listener->fHook = [](std::vector<const VValueBag*>&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    logger->AddLogListener(listener.Get());

    constexpr int kTasks = 4;
    constexpr int kPerTask = 4000;
    std::vector<VRefPtr<VTask>> tasks;
    for (int t = 0; t < kTasks; ++t) {
        // The task number is captured by value because the loop changes it while earlier tasks are
        // already running. The logger is captured by reference, which holds as long as the tasks
        // are waited for before this function ends.
        tasks.push_back(test::MakeTask([&logger, t](VTask*) {
            for (int i = 0; i < kPerTask; ++i)
                Log(*logger, std::to_string(t) + ":" + std::to_string(i));
        }));
        ASSERT_TRUE(tasks.back()->Run());
    }
    // All producers must be finished before the Flush, otherwise records logged after it would be
    // missing from the count.
    for (VRefPtr<VTask>& task : tasks)
        ASSERT_TRUE(task->WaitForDeath(60000));
    logger->Flush();

    std::vector<std::string> messages = listener->Messages();
    ASSERT_EQ(messages.size(), static_cast<size_t>(kTasks * kPerTask));
    // Holds the index expected next from each task. Records of different tasks may mix freely, but
    // those of one task must stay in order: "2:17" passes only while next[2] is 17, which then
    // becomes 18. Together with the total of 16000 this rules out gaps and repeats.
    std::vector<int> next(kTasks, 0);
    for (const std::string& message : messages) {
        int task = std::stoi(message.substr(0, message.find(':')));
        int index = std::stoi(message.substr(message.find(':') + 1));
        ASSERT_EQ(index, next[static_cast<size_t>(task)]) << "task " << task << " out of order";
        ++next[static_cast<size_t>(task)];
    }
    EXPECT_FALSE(listener->Overlapped()) << "batches are delivered one at a time";
    EXPECT_FALSE(logger->HasOverflowed());
    logger->Stop();
}

TEST(VLoggerTest, AListenerThatLogsGetsItsRecordsInTheNextBatch)
{
    VRefPtr<VLogger> logger = StartedLogger();
    VRefPtr<RecordingListener> listener = NewListener();
    // A plain pointer, since a counted one inside the hook would make logger and listener hold
    // each other: the logger retains the listener, and the listener owns the hook.
    VLogger* raw = logger.Get();
    size_t echoingBatchSize = 0;
    listener->fHook = [raw, &echoingBatchSize](std::vector<const VValueBag*>& records) {
        // Zero means that no batch has arrived yet. The size is stored before logging, so later
        // batches, made up of echoes, do not echo again.
        if (echoingBatchSize == 0) {
            echoingBatchSize = records.size();
            // Enough to fill the ring: what does not fit is dropped instead of delivered from
            // inside this call.
            for (int i = 0; i < 1200; ++i)
                Log(*raw, "echo");
        }
    };
    logger->AddLogListener(listener.Get());
    Log(*logger, "first");
    // The Logger task may deliver either batch before these calls do; two flushes after the
    // first record deliver both batches whoever does it.
    logger->Flush();
    logger->Flush();
    std::vector<std::string> messages = listener->Messages();
    EXPECT_EQ(echoingBatchSize, 1u);
    // "first" plus the 999 echoes that fit into the ring; the other 201 of the 1200 are dropped,
    // which also sets the overflow flag.
    ASSERT_EQ(messages.size(), 1u + 999u);
    EXPECT_EQ(messages.front(), "first");
    EXPECT_EQ(messages.back(), "echo");
    EXPECT_GE(listener->Batches(), 2);
    EXPECT_TRUE(logger->HasOverflowed());
    EXPECT_FALSE(listener->Overlapped());
    logger->Stop();
}

TEST(VLoggerTest, RecordsWithoutABagReachBagListenersWithTheirProducersAttributes)
{
    VRefPtr<VLogger> logger = StartedLogger();
    VRefPtr<RecordingListener> listener = NewListener();
    std::vector<std::string> attributes;
    // Writes down the attribute names of each record in stored order, each followed by a space,
    // and then "= " and the source if there is one. Attributes are numbered from 1, so the loop
    // includes the count itself.
    listener->fHook = [&attributes](std::vector<const VValueBag*>& records) {
        for (const VValueBag* record : records) {
            std::string names;
            for (int32 i = 1; i <= record->GetAttributesCount(); ++i) {
                VString name;
                record->GetNthAttribute(i, &name);
                names += ToUTF8(name) + " ";
            }
            VString source;
            if (ILoggerBagKeys::source.Get(*record, source))
                names += "= " + ToUTF8(source);
            attributes.push_back(names);
        }
    };
    logger->AddLogListener(listener.Get());
    logger->LogText(eL4JML_Information, FourCC("ORUP"), "updater \xc3\xa9");
    logger->LogText(eL4JML_Error, 0, "no component");
    logger->LogMessage(eL4JML_Warning, VString("message"), VString("given"));
    logger->Flush();
    EXPECT_EQ(listener->Messages(), (std::vector<std::string>{"updater \xc3\xa9", "no component", "message"}));
    // The first record carries no level attribute, as the next check shows, and still counts as 4,
    // because a record without one is INFO.
    EXPECT_EQ(listener->Levels(), (std::vector<int32>{4, 6, 5}));
    // Only what the producer gave appears: a component of 0 leaves out component_signature, and a
    // level other than INFO is written out. The third entry is the names "source level message "
    // followed by "= given".
    EXPECT_EQ(attributes, (std::vector<std::string>{"message component_signature ", "message level ",
                                                    "source level message = given"}));
    logger->Stop();
}

TEST(VLoggerTest, StopDeliversWhatIsQueued)
{
    VRefPtr<VLogger> logger = StartedLogger();
    VRefPtr<RecordingListener> listener = NewListener();
    logger->AddLogListener(listener.Get());
    for (int i = 0; i < 500; ++i)
        Log(*logger, std::to_string(i));
    // No Flush before this. The 500 records fit into the ring, so some or all may still be queued,
    // and Stop has to deliver them before it returns.
    logger->Stop();
    EXPECT_EQ(listener->Messages().size(), 500u);
}

TEST(VLoggerTest, ErrorRecordsCarryTheSavedError)
{
    VRefPtr<VLogger> logger = StartedLogger();
    VRefPtr<VErrorBase> error(new VErrorBase(MakeVError(FourCC("qarn"), 600)), true);
    error->SetParameter("path", VString("/tmp/x"));
    logger->LogErrorIfNecessary(error.Get());
    std::vector<const VValueBag*> records;
    ASSERT_EQ(logger->Read(records, false), 1);
    const VValueBag& record = *records[0];
    EXPECT_EQ(ILoggerBagKeys::level.Get(record), 6);
    // The whole error code is kept, while the component signature is taken from the part of it
    // that was built from 'qarn'. The parameter set above shows up as the "parameters" element.
    EXPECT_EQ(ILoggerBagKeys::error_code.Get(record), static_cast<int64>(MakeVError(FourCC("qarn"), 600)));
    EXPECT_EQ(static_cast<OsType>(ILoggerBagKeys::component_signature.Get(record)), FourCC("qarn"));
    EXPECT_TRUE(record.AttributeExists(ILoggerBagKeys::source));
    EXPECT_TRUE(record.AttributeExists(ILoggerBagKeys::message));
    EXPECT_NE(record.GetElements("parameters"), nullptr);
    // The release comes last because record refers to this same object.
    records[0]->Release();

    logger->WithError(false);
    // With ERROR masked out the same error leaves no record at all.
    logger->LogErrorIfNecessary(error.Get());
    EXPECT_EQ(logger->Read(records, false), 0);
}

TEST(VLoggerTest, AssertRecordsNameThePlaceAndTheCallChain)
{
    VRefPtr<VLogger> logger = StartedLogger();
    logger->LogAssertIfNecessary("x > 0", "/src/toolbox/thing.cpp", 42);
    std::vector<const VValueBag*> records;
    ASSERT_EQ(logger->Read(records, false), 1);
    VString text;
    ILoggerBagKeys::file_name.Get(*records[0], text);
    // Only the last part of the path is stored. Level 2 lies within the default mask, so no
    // setting has to be changed before an assert is recorded.
    EXPECT_EQ(ToUTF8(text), "thing.cpp");
    EXPECT_EQ(ILoggerBagKeys::line_number.Get(*records[0]), 42);
    EXPECT_EQ(ILoggerBagKeys::level.Get(*records[0]), 2);
    EXPECT_TRUE(records[0]->AttributeExists(ILoggerBagKeys::stack_crawl));
    records[0]->Release();
}

// The counter is shared by all callers of the static method, so the exact step of 1 holds only if
// nobody else draws a number between the two calls.
TEST(VLoggerTest, SequenceNumbersIncrease)
{
    uint64 first = ILogger::GetSequenceNumber();
    uint64 second = ILogger::GetSequenceNumber();
    EXPECT_EQ(second, first + 1);
}

}  // namespace
}  // namespace qarn
