#ifndef QARN_TOOLBOX_ERRORS_VLOG4JMSGFILELOGGER_H
#define QARN_TOOLBOX_ERRORS_VLOG4JMSGFILELOGGER_H

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "toolbox/errors/ILogListener.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/kernel/VCriticalSection.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"
#include "toolbox/values/VTime.h"

namespace qarn {

class ILogger;
class VFolder;
class VSplitableLogFile;
class VValueBag;
struct VLogRecord;

// Writes the records of the process logger into a log file of numbered parts, one line each in a
// log4j-like layout:
//   <sequence> <yyyy-mm-dd hh:mm:ss> [<source>] <LEVEL> - <message>
// Started, it continues the highest part that exists, or starts part 1.
class VLog4jMsgFileLogger : public VObject {
public:
    class VLog4jLogListener;

    // logger is the logger to listen to; null means the process logger.
    VLog4jMsgFileLogger(const VFolder& folder, const VString& name, ILogger* logger = nullptr);
    VLog4jMsgFileLogger(const VLog4jMsgFileLogger&) = delete;
    VLog4jMsgFileLogger& operator=(const VLog4jMsgFileLogger&) = delete;
    ~VLog4jMsgFileLogger() override;

    virtual bool Start();
    virtual void Stop();
    virtual bool IsStarted() const { return fStarted.load(std::memory_order_acquire); }
    bool Start(int32 logNumber);
    // Why the last start could not open its log (the system's code; VE_OK when it started or had
    // nothing to open) and the item it could not open. Starting leaves no error on the task.
    VError GetStartError(VFilePath& outItem) const;

    bool ShouldLog(uint32 level) const;
    void Flush();
    void GetLogFolderPath(VFilePath& out) const { out = fFolderPath; }
    void GetLogName(VString& out) const { out = fName; }
    void SetLogMaxNumberToKeep(int32 count);
    int32 GetLogMaxNumberToKeep() const;
    // Its own mask of levels, at first every level but DUMP and TRACE.
    void SetLevelMask(uint32 mask) { fLevelMask.store(mask, std::memory_order_relaxed); }

    static void BuildLogFileName(const VString& name, int32 number, VString& out);
    // The source, level and message of a line, from a record (see the line layout).
    static void GetLogInfosFromBag(const VValueBag* record, VString& outSource, uint32& outLevel,
                                   VString& outMessage);
    // "DUMP" ... "FATAL"; "INFO" for any level above 7.
    static const char* GetLevelName(uint32 level);

private:
    friend class VLog4jLogListener;

    bool _IsUsable() const;
    // With continueHighest, logging goes on in the highest part there is, or starts part 1.
    bool _Start(int32 logNumber, bool continueHighest);
    void _Put(std::vector<const VValueBag*>& records);
    void _PutRecords(const VLogRecord* records, size_t count);
    void _WriteLine(const VValueBag* record);
    void _WriteRecord(const VLogRecord& record);
    // The source of a record without one: the process's identifier, with the component.
    const std::string& _DefaultSource(OsType component);
    // Writes one line of the layout; the texts are UTF-8.
    void _WriteLine(std::string_view source, uint32 level, std::string_view message);

    mutable VCriticalSection fLock;
    VTime fStartTime;
    VFilePath fFolderPath;
    VString fName;
    VSplitableLogFile* fFile = nullptr;
    std::atomic<bool> fStarted{false};
    std::atomic<uint32> fLevelMask;
    VLog4jLogListener* fListener;
    ILogger* fLogger;
    bool fListening = false;
    VError fStartError = VE_OK;
    VFilePath fStartErrorItem;

    // The date and time text of the current second, made once per second.
    int64 fLineSecond = -1;
    char fLineTime[32] = {};
    std::string fLine;
    // The default source of the batch being written, for one component; cleared per batch, since
    // the process's identifier may change between batches.
    bool fHasDefaultSource = false;
    OsType fDefaultSourceComponent = 0;
    std::string fDefaultSource;
};

}  // namespace qarn

#endif
