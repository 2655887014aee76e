/*
 * Writes log parts into temporary folders and compares their names, bytes, sizes and modes with
 * what is expected. Tests of whole records attach a VLog4jMsgFileLogger to a started VLogger, log
 * through that logger, flush it, and only then stop the file logger and read the part back. Tests
 * of splitting and of header text drive VSplitableLogFile directly. Plant, HangGuard and
 * ExpectUntouched work in that order: an obstacle is put at a part's path, the open that meets it
 * runs under a time limit, and the obstacle is examined afterwards.
 */
#include "toolbox/errors/VLog4jMsgFileLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/errors/LoggerTestSupport.h"
#include "tests/kernel/TaskTestSupport.h"
#include "tests/support/FileObjects.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFiles.h"
#include "toolbox/errors/ILoggerBagKeys.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/errors/VLogger.h"
#include "toolbox/errors/VSplitableLogFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/IProcessHost.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

using test::FolderAt;
using test::ReadAll;
using test::ReadLines;

void WriteFile(const fs::path& path, const std::string& text)
{
    // The stream is a temporary, so it is flushed and closed at the end of the statement and
    // whatever reads the file next sees the whole text. Opening it this way also empties a file
    // that was already there.
    std::ofstream(path, std::ios::binary) << text;
}

// A part of the given size without writing its bytes.
void MakePartOfSize(const fs::path& path, uintmax_t size)
{
    // resize_file needs an existing file, so an empty one is made first.
    std::ofstream(path, std::ios::binary).flush();
    fs::resize_file(path, size);
}

// Source and component together come out as "updater.ORUP" in the brackets of a line.
VRefPtr<VValueBag> Record(const char* message, int32 level = eL4JML_Information)
{
    VRefPtr<VValueBag> record(new VValueBag(), true);
    ILoggerBagKeys::message.Set(*record, VString(message));
    // Information is left out of the bag instead of being stored, so these records also check that
    // a missing level is written as INFO.
    if (level != eL4JML_Information)
        ILoggerBagKeys::level.Set(*record, level);
    ILoggerBagKeys::source.Set(*record, VString("updater"));
    ILoggerBagKeys::component_signature.Set(*record, static_cast<int32>(FourCC("ORUP")));
    return record;
}

// What someone who can write the log folder plants under the name of the coming part.
enum class Planted { kLinkToFile, kDanglingLink, kFifo, kFolder, kHardLinkedFile, kOtherOwnersFile };

// One kind of obstacle, the words that name it in failure messages, and the errno value its
// refusal must carry.
struct PlantedRow {
    Planted kind;
    const char* what;
    int reason;
};

// Both link rows expect ELOOP, so the link itself has to be refused: following the dangling one
// would give a missing file or a new one instead. The start test and the split test share these
// rows, but only the start test compares the reason.
const PlantedRow kPlantedRows[] = {
    {Planted::kLinkToFile, "a link to a file", ELOOP},
    {Planted::kDanglingLink, "a dangling link", ELOOP},
    {Planted::kFifo, "a FIFO", EINVAL},
    {Planted::kFolder, "a folder", EISDIR},
    {Planted::kHardLinkedFile, "a hard-linked file", EMLINK},
    {Planted::kOtherOwnersFile, "a file of another user", EPERM},
};

// Compared in full afterwards, so an append, a truncation or a replacement all show up.
const char kVictimText[] = "not the log's\n";

// The item at `at`; what it leads to (a file with kVictimText, or nothing) goes in `outside`.
// False when the item cannot be made here (another owner needs root).
bool Plant(Planted kind, const fs::path& at, const fs::path& outside)
{
    // Needed for the dangling link too: with its parent folder present, a creating open that
    // followed the link could really make "absent", which is what ExpectUntouched looks for.
    fs::create_directories(outside);
    switch (kind) {
    case Planted::kLinkToFile:
        WriteFile(outside / "victim", kVictimText);
        fs::create_symlink(outside / "victim", at);
        return true;
    case Planted::kDanglingLink:
        fs::create_symlink(outside / "absent", at);
        return true;
    case Planted::kFifo:
        return ::mkfifo(at.c_str(), 0644) == 0;
    case Planted::kFolder:
        fs::create_directory(at);
        return true;
    case Planted::kHardLinkedFile:
        WriteFile(outside / "victim", kVictimText);
        // The result is a regular file in every respect but its link count of two. Both names
        // share one content, so text written through the part's name would show up in "victim".
        fs::create_hard_link(outside / "victim", at);
        return true;
    case Planted::kOtherOwnersFile: {
        const struct passwd* nobody = ::getpwnam("nobody");
        // Only root can give a file away, and the account may not exist on this system; in both
        // cases the caller skips the row.
        if (::geteuid() != 0 || nobody == nullptr)
            return false;
        // The file is written first and handed over after. Root may open it whatever its
        // permission bits say, so the EPERM in the table has to come from a check of the owner.
        WriteFile(at, kVictimText);
        return ::chown(at.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
    }
    }
    // Every enumerator returns above, so this is reached only by a value outside the enum.
    return false;
}

// What was planted is as it was, and nothing was made through it.
void ExpectUntouched(Planted kind, const fs::path& at, const fs::path& outside, const std::string& what)
{
    // The content check depends on the kind; the type check after the switch applies to every
    // kind.
    switch (kind) {
    case Planted::kLinkToFile:
    case Planted::kHardLinkedFile:
        EXPECT_EQ(ReadAll(outside / "victim"), kVictimText) << what;
        break;
    case Planted::kDanglingLink:
        // symlink_status looks at the name itself, so this is true even if something other than a
        // regular file had been created there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "absent"))) << what << ": created through the link";
        break;
    case Planted::kOtherOwnersFile:
        EXPECT_EQ(ReadAll(at), kVictimText) << what;
        break;
    // Neither has content to compare, so the type check below is all that is asked of them.
    case Planted::kFifo:
    case Planted::kFolder:
        break;
    }
    // The status of the link itself is taken, since following it would report a regular file for
    // kLinkToFile and hide that the link had been replaced by one.
    EXPECT_EQ(fs::symlink_status(at).type(), kind == Planted::kLinkToFile || kind == Planted::kDanglingLink
                                                  ? fs::file_type::symlink
                                              : kind == Planted::kFifo   ? fs::file_type::fifo
                                              : kind == Planted::kFolder ? fs::file_type::directory
                                                                         : fs::file_type::regular)
        << what;
}

// Runs step on a thread of its own. A step that is still held after a long while (an open that
// waits for a FIFO's reader) is let go by opening the FIFO at `at` for reading, and is reported:
// the reader stays open until the returned guard goes, so that what follows cannot hit a closed
// pipe.
class HangGuard {
public:
    // The step has finished by the time the constructor returns, so callers can read the variables
    // it captured by reference straight away.
    HangGuard(const std::function<void()>& step, const fs::path& at)
    {
        std::packaged_task<void()> task(step);
        std::future<void> done = task.get_future();
        std::thread runner(std::move(task));
        // The future becomes ready as soon as the step returns, so the ten seconds are spent only
        // by a step that is stuck.
        fHeld = done.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
        // With O_NONBLOCK an open of a FIFO for reading returns at once even without a writer, and
        // the presence of this reader is what releases a writer blocked in its own open.
        if (fHeld)
            fReader = ::open(at.c_str(), O_RDONLY | O_NONBLOCK);
        // Joined before returning because the step refers to locals of the test.
        runner.join();
    }
    ~HangGuard()
    {
        // The descriptor is still -1 when the step was not held or the open failed.
        if (fReader >= 0)
            ::close(fReader);
    }
    // A copy would close the same descriptor a second time.
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

    bool WasHeld() const { return fHeld; }

private:
    bool fHeld = false;
    int fReader = -1;
};

// Gives each test an empty folder and a running logger. File loggers are locals of the test body
// and hold a plain pointer to this logger, so they are gone before TearDown stops it.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fLogger.Adopt(new VLogger());
        fLogger->Start();
    }
    void TearDown() override { fLogger->Stop(); }

    // The stem used with this folder is "S", so Part(2) is S_2.txt. Tests that loop over rows make
    // a folder per row and spell out the path instead.
    fs::path Part(int number) const { return fTemp.Path() / ("S_" + std::to_string(number) + ".txt"); }

    test::TempFolder fTemp;
    VRefPtr<VLogger> fLogger;
};

// The part number is written without padding, the extension is passed with its dot, and an empty
// extension falls back to ".txt".
TEST_F(LogFileTest, PartNames)
{
    VString name;
    VLog4jMsgFileLogger::BuildLogFileName(VString("2024-03-07_14-05-09_log"), 1, name);
    EXPECT_EQ(ToUTF8(name), "2024-03-07_14-05-09_log_1.txt");
    VSplitableLogFile::BuildLogFileNameWithExt(VString("S"), 12, VString(".log"), name);
    EXPECT_EQ(ToUTF8(name), "S_12.log");
    VSplitableLogFile::BuildLogFileNameWithExt(VString("S"), 3, VString(), name);
    EXPECT_EQ(ToUTF8(name), "S_3.txt");
}

// The part continued is the end of the unbroken run that starts at 1. With {1, 2, 4} the run stops
// at the missing 3, so part 2 is used; with {2} there is no part 1, so part 1 is started.
TEST_F(LogFileTest, StartContinuesTheHighestExistingPart)
{
    struct Row {
        std::vector<int> existing;
        int writtenTo;
    };
    const Row rows[] = {{{}, 1}, {{1}, 1}, {{1, 2}, 2}, {{1, 2, 4}, 2}, {{2}, 1}};
    for (const Row& row : rows) {
        test::TempFolder temp;
        for (int number : row.existing)
            WriteFile(temp.Path() / ("S_" + std::to_string(number) + ".txt"), "before\n");
        VLog4jMsgFileLogger fileLogger(*FolderAt(temp.Path()), VString("S"), fLogger.Get());
        ASSERT_TRUE(fileLogger.Start());
        EXPECT_TRUE(fileLogger.IsStarted());
        fLogger->LogBag(Record("line").Get());
        // Records may still be waiting in the logger when LogBag returns, so they are delivered
        // before the file logger stops.
        fLogger->Flush();
        fileLogger.Stop();
        std::vector<std::string> lines = ReadLines(temp.Path() / ("S_" + std::to_string(row.writtenTo) + ".txt"));
        ASSERT_FALSE(lines.empty()) << "part " << row.writtenTo;
        EXPECT_NE(lines.back().find(" - line"), std::string::npos) << "part " << row.writtenTo;
        // Only a part that held "before" can show that it was appended to. For {2} the part
        // written is a new one, and for {1, 2, 4} it is not the last listed, so the check is
        // passed over in both.
        if (!row.existing.empty() && row.writtenTo == row.existing.back()) {
            EXPECT_EQ(lines.front(), "before") << "appended, not replaced";
        }
    }
}

// Three starts that must fail: an empty stem, a folder object with an empty path, and a folder
// whose parent is a regular file.
TEST_F(LogFileTest, UnusableFolderOrNameLeavesTheLoggerStopped)
{
    VLog4jMsgFileLogger noName(*FolderAt(fTemp.Path()), VString(), fLogger.Get());
    EXPECT_FALSE(noName.Start());
    EXPECT_FALSE(noName.IsStarted());
    VRefPtr<VFolder> invalid(new VFolder(VFilePath()), true);
    VLog4jMsgFileLogger noFolder(*invalid, VString("S"), fLogger.Get());
    EXPECT_FALSE(noFolder.Start());
    // A folder the logger cannot create: below a regular file.
    WriteFile(fTemp.Path() / "plain", "x");
    VLog4jMsgFileLogger blocked(*FolderAt(fTemp.Path() / "plain" / "logs"), VString("S"), fLogger.Get());
    EXPECT_FALSE(blocked.Start());
    EXPECT_FALSE(blocked.IsStarted());
    EXPECT_EQ(VTask::GetLastError(), VE_OK) << "the log leaves no error on the task";
}

// Sends six records through one file and expects five lines, the last record being held back by
// the file's own mask.
TEST_F(LogFileTest, LinesFollowTheLayout)
{
    VLog4jMsgFileLogger fileLogger(*FolderAt(fTemp.Path()), VString("S"), fLogger.Get());
    ASSERT_TRUE(fileLogger.Start());
    // A level past FATAL is written only where a mask lets it through, and is named INFO.
    fileLogger.SetLevelMask(kLog4jDefaultLevelMask | (1u << 9));
    fLogger->LogBag(Record("Updater starting - 3/7/24 - 2:05 PM").Get());
    fLogger->LogBag(Record("a failure", eL4JML_Error).Get());
    VRefPtr<VValueBag> odd = Record("odd level");
    ILoggerBagKeys::level.Set(*odd, 9);
    // Two filters stand in the way of level 9: the file's mask, widened above with bit 9, and the
    // logger's own tag, switched on here. With either one shut the line would be missing.
    fLogger->WithTag(9, true);
    fLogger->LogBag(odd.Get());
    // With neither source nor component the brackets stay empty, and the missing level gives INFO.
    // The accented text shows that UTF-16 strings reach the file as UTF-8.
    VRefPtr<VValueBag> noSource(new VValueBag(), true);
    ILoggerBagKeys::message.Set(*noSource, VString(u"\u00e9t\u00e9"));
    fLogger->LogBag(noSource.Get());
    fLogger->LogBag(Record("debug", eL4JML_Debug).Get());
    // Flushed before the mask changes, so that the first debug record is judged by the mask that
    // lets it through.
    fLogger->Flush();
    fileLogger.SetLevelMask(kLog4jDefaultLevelMask & ~(1u << eL4JML_Debug));
    fLogger->LogBag(Record("debug filtered by the file", eL4JML_Debug).Get());
    fLogger->Flush();
    fileLogger.Stop();

    std::vector<std::string> lines = ReadLines(Part(1));
    ASSERT_EQ(lines.size(), 5u);
    // The groups are the sequence number, the date and time, the source, the level name and the
    // message.
    const std::regex layout(R"((\d+) (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) \[(.*)\] ([A-Z]+) - (.*))");
    const char* expected[][3] = {
        {"updater.ORUP", "INFO", "Updater starting - 3/7/24 - 2:05 PM"},
        {"updater.ORUP", "ERROR", "a failure"},
        {"updater.ORUP", "INFO", "odd level"},
        {"", "INFO", "\xc3\xa9t\xc3\xa9"},
        {"updater.ORUP", "DEBUG", "debug"},
    };
    unsigned long long previous = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, layout)) << lines[i];
        unsigned long long sequence = std::stoull(match[1]);
        // Only a rising order is asked for here; other tests in this fixture check that the
        // numbers have no gaps.
        EXPECT_GT(sequence, previous) << lines[i];
        previous = sequence;
        EXPECT_EQ(match[3], expected[i][0]) << lines[i];
        EXPECT_EQ(match[4], expected[i][1]) << lines[i];
        EXPECT_EQ(match[5], expected[i][2]) << lines[i];
    }
}

// A process that names itself in the records that give no source.
class NamedHost : public IProcessHost {
public:
    ILogger* GetProcessLogger() const override { return nullptr; }
    VString GetLogSourceIdentifier() const override { return VString("Updater"); }
    IRefCountable* RetainActivityToken(const VString&) override { return nullptr; }
};

// Logs each row twice, once without a bag and once as a bag, and expects the two lines to match
// byte for byte after the sequence number and time.
TEST_F(LogFileTest, RecordsWithoutABagWriteTheLinesTheirBagsWould)
{
    NamedHost host;
    // The installed host is global and the one used here is a local, so the previous host is kept
    // and put back before the test ends.
    IProcessHost* previousHost = IProcessHost::Get();
    IProcessHost::Install(&host);
    VLog4jMsgFileLogger fileLogger(*FolderAt(fTemp.Path()), VString("S"), fLogger.Get());
    ASSERT_TRUE(fileLogger.Start());
    fileLogger.SetLevelMask(kLog4jDefaultLevelMask | (1u << 9));
    fLogger->WithTag(9, true);

    // Each record logged without a bag, then as the bag its producer would have made.
    struct Row {
        // A component of 0 means none, and the expected brackets then hold the source alone, with
        // no dot.
        uint32 level;
        OsType component;
        const char* source;  // null: none given
        const char* message;
        const char* line;  // after the sequence number and the date and time
    };
    const Row rows[] = {
        {eL4JML_Information, FourCC("ORUP"), nullptr, "Copying /a b/c to /d (1 of 2)",
         "[Updater.ORUP] INFO - Copying /a b/c to /d (1 of 2)"},
        {eL4JML_Error, FourCC("ORUP"), nullptr, "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80",
         "[Updater.ORUP] ERROR - \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"},
        {eL4JML_Debug, 0, nullptr, "no component", "[Updater] DEBUG - no component"},
        {9, FourCC("ORUP"), nullptr, "odd level", "[Updater.ORUP] INFO - odd level"},
        {eL4JML_Warning, 0, "caf\xc3\xa9", "", "[caf\xc3\xa9] WARN - "},
    };
    std::string expected;
    for (const Row& row : rows) {
        VRefPtr<VValueBag> bag(new VValueBag(), true);
        // LogMessage takes a source but no component, and LogText a component but no source, which
        // is why the row with a source of its own has component 0.
        if (row.source != nullptr) {
            fLogger->LogMessage(row.level, FromUTF8(row.message), FromUTF8(row.source));
            ILoggerBagKeys::source.Set(*bag, FromUTF8(row.source));
        } else {
            fLogger->LogText(row.level, row.component, row.message);
        }
        ILoggerBagKeys::message.Set(*bag, FromUTF8(row.message));
        // Defaults are left out of the bag: no level for Information and, below, no component when
        // it is 0.
        if (row.level != eL4JML_Information)
            ILoggerBagKeys::level.Set(*bag, static_cast<int32>(row.level));
        if (row.component != 0)
            ILoggerBagKeys::component_signature.Set(*bag, static_cast<int32>(row.component));
        fLogger->LogBag(bag.Get());
        // The line is expected twice in a row, for the record without a bag and for its bag.
        expected += std::string(row.line) + "\n" + row.line + "\n";
    }
    // The file's own mask applies to them as to any record.
    fLogger->Flush();
    fileLogger.SetLevelMask(kLog4jDefaultLevelMask & ~(1u << eL4JML_Debug));
    // This text is not added to the expected lines, so the comparison at the end fails if the mask
    // lets it through.
    fLogger->LogText(eL4JML_Debug, FourCC("ORUP"), "filtered by the file");
    fLogger->Flush();
    fileLogger.Stop();
    IProcessHost::Install(previousHost);

    // The whole file, each line's sequence number and date and time aside.
    std::string text = ReadAll(Part(1));
    const std::regex head(R"((\d+) \d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
    std::string rest;
    unsigned long long previous = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
        // The line feed is kept in the line, so that the final comparison covers line endings as
        // well.
        std::string line = text.substr(start, end + 1 - start);
        std::smatch match;
        // match_continuous ties the match to the start of the line; otherwise digits further on
        // could pass for the head.
        ASSERT_TRUE(std::regex_search(line, match, head, std::regex_constants::match_continuous)) << line;
        unsigned long long sequence = std::stoull(match[1]);
        // Zero marks the first line, whose number is not fixed. From then on the numbers rise by
        // exactly one, so both ways of logging draw on one sequence.
        if (previous != 0) {
            EXPECT_EQ(sequence, previous + 1) << line;
        }
        previous = sequence;
        rest += line.substr(static_cast<size_t>(match.length(0)));
        start = end + 1;
    }
    EXPECT_EQ(rest, expected);
}

// Checks the conversion of a bag into source, level and message without any file. Fields that are
// set are appended to the message as phrases, in a fixed order that differs from the order they
// are set in here.
TEST_F(LogFileTest, RecordsBecomeSourceAndMessage)
{
    VRefPtr<VValueBag> error(new VValueBag(), true);
    ILoggerBagKeys::message.Set(*error, VString("Cannot open the file."));
    // The code is split in two: its component ends up after the source as "updater.qarn", and its
    // number leads the message as "[600]".
    ILoggerBagKeys::error_code.Set(*error, static_cast<int64>(MakeVError(FourCC("qarn"), 600)));
    ILoggerBagKeys::source.Set(*error, VString("updater"));
    ILoggerBagKeys::level.Set(*error, eL4JML_Error);
    ILoggerBagKeys::task_id.Set(*error, 3);
    ILoggerBagKeys::task_name.Set(*error, VString("Main"));

    VRefPtr<VValueBag> network(new VValueBag(), true);
    ILoggerBagKeys::message.Set(*network, VString("m"));
    // The expected source is empty, although the error code of this bag carries a component too.
    ILoggerBagKeys::component_signature.Set(*network, 0);
    // The number is shown as a signed 32-bit value, so 0xFFFFFFFF becomes "[-1]".
    ILoggerBagKeys::error_code.Set(*network, static_cast<int64>(MakeVError(FourCC("qarn"), 0xFFFFFFFFu)));
    ILoggerBagKeys::socket.Set(*network, 7);
    ILoggerBagKeys::local_addr.Set(*network, VString("10.0.0.1"));
    ILoggerBagKeys::peer_addr.Set(*network, VString("10.0.0.2"));
    ILoggerBagKeys::local_port.Set(*network, 80);
    ILoggerBagKeys::peer_port.Set(*network, 5000);
    // A flag that is set to false still adds words, here "do not exchange endpoint id" and further
    // on "without SSL".
    ILoggerBagKeys::exchange_id.Set(*network, false);
    ILoggerBagKeys::is_blocking.Set(*network, true);
    ILoggerBagKeys::is_ssl.Set(*network, false);
    ILoggerBagKeys::is_select_io.Set(*network, true);
    ILoggerBagKeys::ms_timeout.Set(*network, 30);
    ILoggerBagKeys::count_bytes_asked.Set(*network, 10);
    ILoggerBagKeys::count_bytes_sent.Set(*network, 9);
    ILoggerBagKeys::count_bytes_received.Set(*network, 8);
    ILoggerBagKeys::ms_spent.Set(*network, 12);
    ILoggerBagKeys::dump_offset.Set(*network, 4);
    ILoggerBagKeys::dump_buffer.Set(*network, VString("00 01"));
    ILoggerBagKeys::file_name.Set(*network, VString("a.cpp"));
    ILoggerBagKeys::line_number.Set(*network, 42);
    // The line feed is turned into " ; " and the text put in braces, giving "{f ; g}", so that a
    // stack still fits on the record's one line.
    ILoggerBagKeys::stack_crawl.Set(*network, VString("f\ng"));

    struct Row {
        const VValueBag* record;
        const char* source;
        uint32 level;
        const char* message;
    };
    // The last row passes no bag at all and expects empty texts with the default level 4.
    const Row rows[] = {
        {error.Get(), "updater.qarn", 6, "[600] Cannot open the file., task #3, task name is Main"},
        {network.Get(), "", 4,
         "[-1] m, socket 7, local addr is 10.0.0.1, peer addr is 10.0.0.2, local port is 80, peer port is 5000, do "
         "not exchange endpoint id, is blocking, without SSL, with SelectIO, with 30ms timeout, asked for 10 "
         "byte(s), sent 9 byte(s), received 8 byte(s), done in 12ms, offset 4, data : 00 01, a.cpp, 42, {f ; g}"},
        {nullptr, "", 4, ""},
    };
    for (const Row& row : rows) {
        VString source, message;
        // Starts at a value no row expects, so a level that was never assigned is noticed.
        uint32 level = 99;
        VLog4jMsgFileLogger::GetLogInfosFromBag(row.record, source, level, message);
        EXPECT_EQ(ToUTF8(source), row.source) << row.message;
        EXPECT_EQ(level, row.level) << row.message;
        EXPECT_EQ(ToUTF8(message), row.message);
    }
    EXPECT_STREQ(VLog4jMsgFileLogger::GetLevelName(2), "ASSERT");
    // 8 has no name of its own and is reported as INFO.
    EXPECT_STREQ(VLog4jMsgFileLogger::GetLevelName(8), "INFO");
}

// The size is compared before a line is written, without counting that line. At exactly 10485760
// bytes (10 * 1024 * 1024) the line still goes into part 1; at 10485761 it goes into part 2.
TEST_F(LogFileTest, APartPastTenMebibytesSplitsBeforeTheNextLine)
{
    struct Row {
        uintmax_t size;
        int partOfNextLine;
    };
    const Row rows[] = {{10485760, 1}, {10485761, 2}, {20000000, 2}};
    for (const Row& row : rows) {
        test::TempFolder temp;
        MakePartOfSize(temp.Path() / "S_1.txt", row.size);
        // A leftover from an earlier run: the split must empty it instead of appending to it.
        WriteFile(temp.Path() / "S_2.txt", "stale part\n");
        VSplitableLogFile file(*FolderAt(temp.Path()), VString("S"), 1, false);
        ASSERT_TRUE(file.Open(false, false));
        file.AppendString("next line\n");
        EXPECT_EQ(file.GetLogNumber(), row.partOfNextLine) << row.size;
        file.Close();
        if (row.partOfNextLine == 2) {
            EXPECT_EQ(ReadAll(temp.Path() / "S_2.txt"), "next line\n") << "the next part starts afresh";
            EXPECT_EQ(fs::file_size(temp.Path() / "S_1.txt"), row.size);
        } else {
            // "next line\n" is ten bytes long.
            EXPECT_EQ(fs::file_size(temp.Path() / "S_1.txt"), row.size + 10);
        }
    }
}

TEST_F(LogFileTest, ALogWrittenLineByLineSplitsOnceItsPartIsPastTenMebibytes)
{
    // Every part the other split tests start from is made to size beforehand: here the size comes
    // only from the lines written.
    const std::string line = std::string(99, 'x') + "\n";
    // 120000 lines of 100 bytes make 12000000 bytes, more than one full part and less than two, so
    // exactly one split is expected.
    constexpr int kLines = 120000;
    VSplitableLogFile file(*FolderAt(fTemp.Path()), VString("S"), 1, false);
    ASSERT_TRUE(file.Open(false, false));
    for (int i = 0; i < kLines; ++i)
        file.AppendBytes(line.data(), line.size());
    file.Close();

    EXPECT_EQ(file.GetLogNumber(), 2);
    EXPECT_FALSE(fs::exists(Part(3)));
    const uintmax_t first = fs::file_size(Part(1));
    // The size is checked before each line: the first part ends with the line that took it past
    // the limit.
    EXPECT_GT(first, static_cast<uintmax_t>(VSplitableLogFile::kMaxPartSize));
    // 104857 lines make 10485700 bytes, which is not past the limit, so one more is written and
    // part 1 ends at 10485800. The remaining 1514200 bytes go to part 2.
    EXPECT_LE(first, static_cast<uintmax_t>(VSplitableLogFile::kMaxPartSize) + line.size());
    EXPECT_EQ(first % line.size(), 0u) << "no line is cut between the parts";
    // The two sizes add up to everything written, so no line was lost or repeated at the split.
    EXPECT_EQ(first + fs::file_size(Part(2)), static_cast<uintmax_t>(kLines) * line.size());
}

TEST_F(LogFileTest, FlushedLinesAreInThePartWhileItIsStillOpen)
{
    // An updater killed after a flush leaves these lines behind: nothing waits for the close.
    VSplitableLogFile file(*FolderAt(fTemp.Path()), VString("S"), 1, false);
    ASSERT_TRUE(file.Open(false, false));
    file.AppendString("first line\n");
    file.AppendFormattedString("line %d\n", 2);
    file.Flush();
    // Read through a separate open of the same path, so it shows only what has already left the
    // writer's own buffer.
    EXPECT_EQ(ReadAll(Part(1)), "first line\nline 2\n");
    file.AppendString("third\n");
    file.Flush();
    // A second flush adds what is new and does not write the earlier lines again.
    EXPECT_EQ(ReadAll(Part(1)), "first line\nline 2\nthird\n");
    file.Close();
}

// A split from part n creates n + 1 and deletes n + 1 - keep. From 50 with 50 kept that is part 1;
// from 49 it is 0, so nothing goes; from 5 with 3 kept it is part 3, while the older 1 and 2 stay.
// Keeping 0 switches deletion off.
TEST_F(LogFileTest, SplittingKeepsTheNewestParts)
{
    struct Row {
        int keep;
        int current;
        std::vector<int> gone;
    };
    // One split deletes one part, the one that falls out of the kept range.
    const Row rows[] = {{50, 50, {1}}, {50, 49, {}}, {3, 5, {3}}, {0, 50, {}}};
    for (const Row& row : rows) {
        test::TempFolder temp;
        for (int n = 1; n < row.current; ++n)
            WriteFile(temp.Path() / ("S_" + std::to_string(n) + ".txt"), "old\n");
        // One byte past the limit, so the single line appended below causes exactly one split.
        MakePartOfSize(temp.Path() / ("S_" + std::to_string(row.current) + ".txt"), 10485761);
        VSplitableLogFile file(*FolderAt(temp.Path()), VString("S"), row.current, false);
        file.SetLogMaxNumberToKeep(row.keep);
        ASSERT_TRUE(file.Open(false, false));
        file.AppendString("x\n");
        file.Close();
        // Runs one past the starting part, to check that the newly created part exists as well.
        for (int n = 1; n <= row.current + 1; ++n) {
            bool gone = std::find(row.gone.begin(), row.gone.end(), n) != row.gone.end();
            EXPECT_EQ(fs::exists(temp.Path() / ("S_" + std::to_string(n) + ".txt")), !gone)
                << "keep " << row.keep << ", from part " << row.current << ", part " << n;
        }
    }
}

// The separator stands between entries only, not after the header or before the footer, so three
// entries give "[a,b,3]" whichever append call made them.
TEST_F(LogFileTest, HeaderFooterAndSeparator)
{
    VSplitableLogFile file(*FolderAt(fTemp.Path() / "made" / "here"), VString("S"), 1, true);
    // Set before Open so that the header can be the first thing in the part.
    file.SetHeader(VString("["));
    file.SetFooter(VString("]"));
    file.SetSeparator(VString(","));
    ASSERT_TRUE(file.Open(false, false)) << "the folder is created";
    file.AppendString(VString("a"));
    file.AppendString("b");
    file.AppendFormattedString("%d", 3);
    file.Close();
    // The footer is already in place once the file is closed, and a later append leaves no trace.
    file.AppendString("dropped");
    EXPECT_EQ(ReadAll(fTemp.Path() / "made" / "here" / "S_1.txt"), "[a,b,3]");
}

TEST_F(LogFileTest, ManyTasksLoggingEndInTheFileInSequenceOrder)
{
    // A burst many times the ring, with the file the only listener, then beside a slow one that
    // keeps each delivery waiting.
    for (bool slowListener : {false, true}) {
        test::TempFolder temp;
        // Each round has its own logger, so the overflow state checked at its end belongs to that
        // round alone.
        VRefPtr<VLogger> logger(new VLogger(), true);
        logger->Start();
        VRefPtr<test::RecordingListener> slow(new test::RecordingListener(), true);
        if (slowListener) {
            slow->fHook = [](std::vector<const VValueBag*>&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            };
            logger->AddLogListener(slow.Get());
        }
        VLog4jMsgFileLogger fileLogger(*FolderAt(temp.Path()), VString("S"), logger.Get());
        ASSERT_TRUE(fileLogger.Start());
        constexpr int kTasks = 3;
        constexpr int kPerTask = 3000;
        std::vector<VRefPtr<VTask>> tasks;
        for (int t = 0; t < kTasks; ++t) {
            // Records with their bags and records without, side by side.
            tasks.push_back(test::MakeTask([&logger, t](VTask*) {
                for (int i = 0; i < kPerTask; ++i) {
                    std::string message = std::to_string(t) + ":" + std::to_string(i);
                    // Tasks 0 and 2 log bags and task 1 logs plain text, so both kinds of record
                    // compete for places in the same sequence.
                    if (t % 2 == 0)
                        logger->LogBag(Record(message.c_str()).Get());
                    else
                        logger->LogText(eL4JML_Information, FourCC("ORUP"), std::move(message));
                }
            }));
            ASSERT_TRUE(tasks.back()->Run());
        }
        // The flush below can cover every record only once all tasks have finished logging.
        for (VRefPtr<VTask>& task : tasks)
            ASSERT_TRUE(task->WaitForDeath(60000));
        logger->Flush();
        fileLogger.Stop();
        logger->Stop();

        std::vector<std::string> lines = ReadLines(temp.Path() / "S_1.txt");
        ASSERT_EQ(lines.size(), static_cast<size_t>(kTasks * kPerTask)) << "slow listener: " << slowListener;
        // stoull stops at the first character that is not a digit, so it reads just the sequence
        // number. Starting one below it lets the first line pass the same check as the rest.
        unsigned long long previous = std::stoull(lines.front()) - 1;
        std::vector<int> next(kTasks, 0);
        for (const std::string& line : lines) {
            unsigned long long sequence = std::stoull(line);
            ASSERT_EQ(sequence, previous + 1) << line;
            previous = sequence;
            // The message itself, such as "1:42", holds no " - ", so the last one in the line is
            // the separator in front of it.
            std::string message = line.substr(line.rfind(" - ") + 3);
            int task = std::stoi(message.substr(0, message.find(':')));
            // Each task counts its own records from 0, so "1:42" is accepted only right after
            // "1:41" among the lines of task 1, however the tasks are interleaved.
            ASSERT_EQ(std::stoi(message.substr(message.find(':') + 1)), next[static_cast<size_t>(task)]++) << line;
        }
        EXPECT_FALSE(logger->HasOverflowed());
        if (slowListener) {
            EXPECT_EQ(slow->Messages().size(), lines.size());
        }
    }
}


// The part's path is taken before the logger first starts. Start has to fail at once, report the
// errno and the path, and leave the obstacle alone.
TEST_F(LogFileTest, AnItemPlantedUnderThePartsNameIsRefusedAtStart)
{
    for (const PlantedRow& row : kPlantedRows) {
        test::TempFolder temp;
        // The logs get a subfolder of their own, so that "outside" lies beside the log folder and
        // not within it.
        const fs::path logs = temp.Path() / "logs";
        const fs::path part = logs / "S_1.txt";
        fs::create_directories(logs);
        if (!Plant(row.kind, part, temp.Path() / "outside")) {
            std::cout << "[ SKIPPED  ] " << row.what << ": needs root\n";
            continue;
        }
        {
            VLog4jMsgFileLogger fileLogger(*FolderAt(logs), VString("S"), fLogger.Get());
            // Begins as true, so that only a result really returned by Start can count as a
            // refusal.
            bool started = true;
            HangGuard guard([&] { started = fileLogger.Start(); }, part);
            EXPECT_FALSE(guard.WasHeld()) << row.what << ": the open waited";
            EXPECT_FALSE(started) << row.what;
            EXPECT_FALSE(fileLogger.IsStarted()) << row.what;
            VFilePath item;
            EXPECT_EQ(fileLogger.GetStartError(item), MakePosixVError(row.reason)) << row.what;
            // The path reported is that of the part, not of whatever a link leads to.
            EXPECT_EQ(ToUTF8(item.GetPosixPath()), part.string()) << row.what;
            EXPECT_EQ(VTask::GetLastError(), VE_OK) << row.what << ": the log leaves no error on the task";
            // Logging after a failed start must write nothing; a line that got through would show
            // in ExpectUntouched.
            fLogger->LogBag(Record("line").Get());
            fLogger->Flush();
            // Before the guard lets go of a FIFO it had to open.
            fileLogger.Stop();
        }
        ExpectUntouched(row.kind, part, temp.Path() / "outside", row.what);
    }
}

// Part 1 opens normally and is already past the limit, so it is the first append that runs into
// the obstacle at part 2.
TEST_F(LogFileTest, TheSplitRefusesAnItemPlantedUnderTheNextPartAndDropsTheRestQuietly)
{
    for (const PlantedRow& row : kPlantedRows) {
        test::TempFolder temp;
        const fs::path next = temp.Path() / "S_2.txt";
        MakePartOfSize(temp.Path() / "S_1.txt", 10485761);
        if (!Plant(row.kind, next, temp.Path() / "outside")) {
            std::cout << "[ SKIPPED  ] " << row.what << ": needs root\n";
            continue;
        }
        {
            VSplitableLogFile file(*FolderAt(temp.Path()), VString("S"), 1, false);
            ASSERT_TRUE(file.Open(false, false)) << row.what;
            HangGuard guard([&] { file.AppendString("next line\n"); }, next);
            EXPECT_FALSE(guard.WasHeld()) << row.what << ": the open waited";
            EXPECT_FALSE(file.IsOpen()) << row.what;
            // The number has moved on to 2 even though nothing could be opened there.
            EXPECT_EQ(file.GetLogNumber(), 2) << row.what;
            file.AppendString("dropped\n");
            EXPECT_EQ(VTask::GetLastError(), VE_OK) << row.what;
            file.Close();
        }
        // Neither line went back into the full part: once the split is refused, the text is
        // dropped.
        EXPECT_EQ(fs::file_size(temp.Path() / "S_1.txt"), 10485761u) << row.what;
        ExpectUntouched(row.kind, next, temp.Path() / "outside", row.what);
    }
}

// A stem names one file in the log folder and nothing else: a ':' is part of the name, the
// file reported is the file written, and a '/' that would reach another folder is refused.
TEST_F(LogFileTest, AStemNamesOneFileOfTheLogFolder)
{
    // This folder makes "a/b" lead to a real place, so the refusal below is due to the slash and
    // not to a missing folder.
    fs::create_directories(fTemp.Path() / "a");
    {
        VSplitableLogFile file(*FolderAt(fTemp.Path()), VString("a:b"), 1, false);
        ASSERT_TRUE(file.Open(false, false));
        file.Close();
        EXPECT_TRUE(fs::is_regular_file(fTemp.Path() / "a:b_1.txt"));
    }
    // A part that cannot be opened is reported under the name it has in the folder.
    fs::create_directories(fTemp.Path() / "c:d_1.txt");
    {
        VSplitableLogFile file(*FolderAt(fTemp.Path()), VString("c:d"), 1, false);
        EXPECT_FALSE(file.Open(false, false));
        VFilePath item;
        // Any error will do here; what matters is that the path keeps the colon just as it stands
        // in the folder.
        EXPECT_NE(file.GetOpenError(item), VE_OK);
        EXPECT_EQ(ToUTF8(item.GetPosixPath()), (fTemp.Path() / "c:d_1.txt").string());
    }
    {
        VSplitableLogFile file(*FolderAt(fTemp.Path()), VString("a/b"), 1, false);
        EXPECT_FALSE(file.Open(false, true));
        VFilePath item;
        EXPECT_EQ(file.GetOpenError(item), MakePosixVError(EINVAL));
        EXPECT_FALSE(fs::exists(fTemp.Path() / "a" / "b_1.txt"));
    }
    EXPECT_EQ(VTask::GetLastError(), VE_OK) << "the log leaves no error on the task";
}

// The mode is requested by the code that opens the part and does not depend on the umask to take
// write permission from others.
TEST_F(LogFileTest, ANewPartIsWritableByItsOwnerAloneWhateverTheMask)
{
    // With an empty umask the requested bits reach the disk unchanged. The umask belongs to the
    // whole process, so it is restored right after the open, ahead of the assertion that could
    // leave the test.
    mode_t previous = ::umask(0);
    VSplitableLogFile file(*FolderAt(fTemp.Path()), VString("S"), 1, false);
    bool opened = file.Open(false, false);
    ::umask(previous);
    ASSERT_TRUE(opened);
    file.Close();
    struct stat info {};
    ASSERT_EQ(::stat(Part(1).c_str(), &info), 0);
    // 07777 drops the file type but keeps the set-id and sticky bits, so these must be clear too.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace qarn
