// Copying an application bundle: VFolder::CopyTo (the tree copy of the Linux layer) against
// `cp -a` on the same generated bundle, on the same file system, in the same run; and removing
// a copy of it, as the updater does without a trash, against `rm -rf`.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolbox/files/VFolder.h"
#include "toolbox/platform/linux/XLinuxFileOps.h"

// Times two ways of copying one generated folder tree: the toolbox's folder copy, and a cp child
// process, which inherits this process's environment through environ. The tree is built once, on
// first use, and shared by both benchmarks; source and copies lie in one temporary folder that is
// removed at exit. Before a timed copy, the previous one is deleted and pending writes are flushed
// while the clock is stopped.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// About 5,000 files and 300 MB in some 300 folders: mostly small files, a good share of medium
// ones, a few large ones, and symbolic links among them, as an application bundle has.
class Bundle {
public:
    // The first call builds the whole tree, so the benchmarks call this before their loops,
    // outside the measured time.
    static Bundle& Get()
    {
        static Bundle sBundle;
        return sBundle;
    }
    const std::string& Source() const { return fSource; }
    std::string Destination(const char* name) const { return fWork + "/" + name; }
    uint64_t Bytes() const { return fBytes; }

private:
    Bundle()
    {
        // Beside the other temporary files, on the disk the system gives them.
        const char* base = std::getenv("QARN_BENCH_DIR");
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string.
        std::string pattern = std::string(base != nullptr ? base : "/var/tmp") + "/qarn-copy-bench-XXXXXX";
        fWork = ::mkdtemp(pattern.data());
        fSource = fWork + "/Source.app";
        // The fixed seed gives the same file sizes and contents in each run.
        std::mt19937_64 random(42);
        std::vector<char> chunk(1 << 20);
        for (char& c : chunk)
            c = static_cast<char>(random());
        std::vector<std::string> folders;
        for (int i = 0; i < 300; ++i) {
            std::string folder = fSource + "/Contents/Resources";
            // Nests one to four levels: i = 10 gives f3_0/f2_1/f1_2. Different i can give the same
            // path (0 and 28 both give f0_0), which create_directories accepts.
            for (int depth = 0; depth <= i % 4; ++depth)
                folder += "/f" + std::to_string(i % (7 + depth)) + "_" + std::to_string(depth);
            fs::create_directories(folder);
            folders.push_back(folder);
        }
        for (int i = 0; i < 5000; ++i) {
            size_t size;
            // Tested before the multiples of 5, which include the multiples of 100.
            if (i % 100 == 0)
                size = 800000 + random() % 800000;  // 50 large
            else if (i % 5 == 0)
                size = 64000 + random() % 320000;  // 950 medium
            else
                size = 1 + random() % 16000;  // 4,000 small
            std::string path = folders[static_cast<size_t>(i) % folders.size()] + "/file" + std::to_string(i);
            std::ofstream out(path, std::ios::binary);
            for (size_t written = 0; written < size;) {
                // Limits a piece to what is left of the chunk: a file of 1,200,000 bytes is
                // written as 1,048,576 and then 151,424.
                size_t piece = std::min(size - written, chunk.size() - (written % 4096));
                out.write(chunk.data() + (written % 4096), static_cast<std::streamsize>(piece));
                written += piece;
            }
            fBytes += size;
            // Makes 200 links. The target is relative to the link's own folder, so a copied link
            // points into the copy, not back to the source.
            if (i % 25 == 0)
                fs::create_symlink("file" + std::to_string(i), path + ".link");
        }
    }
    ~Bundle() { fs::remove_all(fWork); }

    std::string fWork;
    std::string fSource;
    uint64_t fBytes = 0;
};

void Prepare(const std::string& destination)
{
    // Needed for cp as well: if the target folder existed, cp would place the source inside it
    // instead of creating it under that name.
    qarn::XLinuxFileOps::DeleteTree(destination);
    // Both copies start with nothing left to write back from the one before.
    ::sync();
}

bool Spawn(std::vector<std::string> arguments)
{
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    return ::posix_spawnp(&child, pointers[0], nullptr, nullptr, pointers.data(), environ) == 0 &&
           ::waitpid(child, &status, 0) == child && status == 0;
}

// A fresh copy to remove, written back to disk before the removal is timed.
bool PrepareCopy(const Bundle& bundle, const std::string& destination)
{
    Prepare(destination);
    const bool copied = Spawn({"cp", "-a", bundle.Source(), destination});
    ::sync();
    return copied;
}

// Times one removal of a fresh copy of the bundle per iteration.
template <class Remove>
void TimeRemovals(benchmark::State& state, Remove remove, const char* failure)
{
    Bundle& bundle = Bundle::Get();
    const std::string destination = bundle.Destination("Old.app");
    for (auto _ : state) {
        state.PauseTiming();
        if (!PrepareCopy(bundle, destination))
            state.SkipWithError("cp -a failed");
        state.ResumeTiming();
        if (!remove(destination))
            state.SkipWithError(failure);
    }
}

void BM_DeleteTree(benchmark::State& state)
{
    TimeRemovals(
        state, [](const std::string& path) { return qarn::XLinuxFileOps::DeleteTree(path) == qarn::VE_OK; },
        "the removal failed");
}

void BM_RmRf(benchmark::State& state)
{
    TimeRemovals(state, [](const std::string& path) { return Spawn({"rm", "-rf", path}); }, "rm -rf failed");
}

void BM_VFolderCopyTo(benchmark::State& state)
{
    Bundle& bundle = Bundle::Get();
    const std::string destination = bundle.Destination("Copy.app");
    qarn::VRefPtr<qarn::VFolder> source(new qarn::VFolder(qarn::VString((bundle.Source() + "/").c_str()), qarn::FPS_POSIX), true);
    // CopyTo takes the parent folder and the new name separately, so the path is cut just after
    // its last slash.
    qarn::VRefPtr<qarn::VFolder> parent(
        new qarn::VFolder(qarn::VString((destination.substr(0, destination.rfind('/') + 1)).c_str()), qarn::FPS_POSIX), true);
    for (auto _ : state) {
        state.PauseTiming();
        Prepare(destination);
        state.ResumeTiming();
        if (source->CopyTo(*parent, qarn::VString("Copy.app"), nullptr, qarn::FCP_OVERWRITE) != qarn::VE_OK)
            state.SkipWithError("the copy failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(bundle.Bytes()) * state.iterations());
    Prepare(destination);
}

void BM_CpArchive(benchmark::State& state)
{
    Bundle& bundle = Bundle::Get();
    const std::string destination = bundle.Destination("Copy.app");
    for (auto _ : state) {
        state.PauseTiming();
        Prepare(destination);
        state.ResumeTiming();
        // The argument array needs writable char pointers, hence the local copies of the two
        // paths.
        std::string source = bundle.Source();
        std::string target = destination;
        char* arguments[] = {const_cast<char*>("cp"), const_cast<char*>("-a"), source.data(), target.data(), nullptr};
        pid_t child = 0;
        int status = 0;
        // waitpid runs only if the spawn succeeded, and keeps the clock running until cp has
        // ended. A nonzero status covers both an error exit and death by signal.
        if (::posix_spawnp(&child, "cp", nullptr, nullptr, arguments, environ) != 0 ||
            ::waitpid(child, &status, 0) != child || status != 0)
            state.SkipWithError("cp -a failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(bundle.Bytes()) * state.iterations());
    Prepare(destination);
}

BENCHMARK(BM_VFolderCopyTo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CpArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DeleteTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RmRf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
