// Log records per second from the updater's log call to the log file, against spdlog's basic
// file sink doing the same in the same run: the same message with two paths and two numbers, a
// line with the date and time, the source and the level. Each iteration logs a batch of records
// and flushes it to the file, so the time counted is the whole way to the file, not only the
// queueing. Both write into a fresh temporary folder.
//
// The updater's side: LogInfo formats the message, queues it in the process logger's ring, and
// the batch goes to the file logger (by the Logger task, or by the producer that finds the ring
// full, or by the flush), which writes a line per record to a stream with a 64 KiB buffer,
// flushed after each batch, and splits the file past 10 MiB. spdlog's side: a synchronous logger
// whose sink formats and writes each line to its stream, flushed after each batch; it runs once
// with the stream's default buffer, as spdlog opens it, and once with the same 64 KiB buffer.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "toolbox/errors/VLog4jMsgFileLogger.h"
#include "toolbox/errors/VLogger.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/kernel/VProcess.h"
#include "updater/VUpdateEngine.h"

namespace {

namespace fs = std::filesystem;

using qarn::VString;

const char* const kFrom = "/home/someone/Downloads/Application Update/Application.app/Contents/Resources/data.bin";
const char* const kTo = "/opt/Applications/Application.app/Contents/Resources/data.bin";
// Larger than the logger's ring, so that producers also meet a full ring.
constexpr int kBatch = 5000;

// The toolbox as the updater brings it up: the memory manager, then the process with its logger.
qarn::VProcess* Process()
{
    static qarn::VProcess* process = [] {
        qarn::VObject::sCppMemMgr = new qarn::VCppMemMgr(qarn::eAllocatorSystem);
        auto* made = new qarn::VProcess();
        made->Init(qarn::kProcessInit_Logger);
        return made;
    }();
    return process;
}

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "qarn-bench-XXXXXX").string();
        fPath = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(fPath, ignored);
    }
    const fs::path& Path() const { return fPath; }

private:
    fs::path fPath;
};

void BM_UpdaterLogToFile(benchmark::State& state)
{
    qarn::VProcess* process = Process();
    TempFolder temp;
    qarn::VRefPtr<qarn::VFolder> folder(
        new qarn::VFolder(qarn::VFilePath(qarn::FromUTF8(temp.Path().string() + "/"), qarn::FPS_POSIX)), true);
    qarn::VLog4jMsgFileLogger fileLogger(*folder, VString("2024-03-07_14-05-09_log"));
    if (!fileLogger.Start()) {
        state.SkipWithError("the file logger did not start");
        return;
    }
    VString from(kFrom);
    VString to(kTo);
    for (auto _ : state) {
        for (int i = 1; i <= kBatch; ++i)
            qarn::LogInfo("Copying %S to %S (%d of %d)", &from, &to, i, kBatch);
        // Hands what is still queued to the file logger, which writes and flushes it.
        process->GetLogger()->Flush();
    }
    fileLogger.Stop();
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["file_bytes"] =
        static_cast<double>(fs::file_size(temp.Path() / "2024-03-07_14-05-09_log_1.txt"));
}

void BM_SpdlogBasicFileSink(benchmark::State& state)
{
    TempFolder temp;
    spdlog::file_event_handlers handlers;
    size_t bufferSize = static_cast<size_t>(state.range(0));
    if (bufferSize > 0) {
        handlers.after_open = [bufferSize](const spdlog::filename_t&, std::FILE* stream) {
            std::setvbuf(stream, nullptr, _IOFBF, bufferSize);
        };
    }
    auto logger = spdlog::basic_logger_mt("bench", (temp.Path() / "spdlog_log_1.txt").string(), true, handlers);
    logger->set_pattern("%Y-%m-%d %H:%M:%S [%n] %l - %v");
    std::string from(kFrom);
    std::string to(kTo);
    for (auto _ : state) {
        for (int i = 1; i <= kBatch; ++i)
            logger->info("Copying {} to {} ({} of {})", from, to, i, kBatch);
        logger->flush();
    }
    spdlog::drop("bench");
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(temp.Path() / "spdlog_log_1.txt"));
}

BENCHMARK(BM_UpdaterLogToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
// The argument is the stream's buffer size, 0 for the default.
BENCHMARK(BM_SpdlogBasicFileSink)->Arg(0)->Arg(64 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
