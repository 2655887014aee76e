/*
 * Writes log records as text lines to a numbered log file while registered as a listener of a
 * logger. Batches reach it through a small listener object, either as bags or as plain records,
 * and both forms end in one routine that builds and appends the line. One lock guards the file and
 * the line buffers, whereas registration is done outside it. Start must succeed before anything is
 * written, and Stop undoes it.
 */
#include "toolbox/errors/VLog4jMsgFileLogger.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "toolbox/errors/ILogger.h"
#include "toolbox/errors/ILoggerBagKeys.h"
#include "toolbox/errors/VLogRecord.h"
#include "toolbox/errors/VSplitableLogFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/IProcessHost.h"
#include "XErrorsPlatform.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

namespace {

ILogger* ProcessLogger()
{
    IProcessHost* host = IProcessHost::Get();
    return host == nullptr ? nullptr : host->GetProcessLogger();
}

// Example: ", sent ", 12 and " byte(s)" append ", sent 12 byte(s)".
void AppendNumber(VString& out, const char* prefix, int64 number, const char* suffix = "")
{
    out.AppendCString(prefix);
    out.AppendLong8(number);
    out.AppendCString(suffix);
}

}  // namespace

// The logger's listener: hands each batch to the logger it belongs to.
class VLog4jMsgFileLogger::VLog4jLogListener : public VObject, public ILogListener {
public:
    explicit VLog4jLogListener(VLog4jMsgFileLogger* owner) : fOwner(owner) {}
    void Put(std::vector<const VValueBag*>& records) override { fOwner->_Put(records); }
    bool PutRecords(const VLogRecord* records, size_t count) override
    {
        fOwner->_PutRecords(records, count);
        return true;
    }

private:
    // A plain pointer without a reference: the owner has to unregister this listener before it
    // goes away, which its destructor does through Stop.
    VLog4jMsgFileLogger* fOwner;
};

VLog4jMsgFileLogger::VLog4jMsgFileLogger(const VFolder& folder, const VString& name, ILogger* logger)
    : fFolderPath(folder.GetPath()),
      fName(name),
      fLevelMask(kLog4jDefaultLevelMask),
      fListener(new VLog4jLogListener(this)),
      fLogger(logger)
{
    // A null start time stands for a logger that is not running; Stop restores it.
    fStartTime.SetNull(true);
}

VLog4jMsgFileLogger::~VLog4jMsgFileLogger()
{
    // Has to come first: it unregisters the listener, so no delivery can reach this object while
    // it is being torn down.
    Stop();
    fListener->Release();
}

// Checked at each start and not at construction, so a folder created in between is accepted.
bool VLog4jMsgFileLogger::_IsUsable() const
{
    return fFolderPath.IsValid() && fFolderPath.IsFolder() && !fName.IsEmpty();
}

// Carries on with the highest part already present, where the overload with a number opens exactly
// that part.
bool VLog4jMsgFileLogger::Start()
{
    return _Start(1, true);
}

bool VLog4jMsgFileLogger::Start(int32 logNumber)
{
    return _Start(logNumber, false);
}

// Both values are read under the lock so that they belong to the same attempt. A failed start that
// reports VE_OK means the folder or the name was unusable and no file was tried.
VError VLog4jMsgFileLogger::GetStartError(VFilePath& outItem) const
{
    StCriticalSectionLocker lock(fLock);
    outItem = fStartErrorItem;
    return fStartError;
}

bool VLog4jMsgFileLogger::_Start(int32 logNumber, bool continueHighest)
{
    {
        StCriticalSectionLocker lock(fLock);
        // A running logger counts as success and keeps its current part, whatever number was asked
        // for.
        if (fFile != nullptr)
            return true;
        fStartError = VE_OK;
        if (!_IsUsable())
            return false;
        VRefPtr<VFolder> folder(new VFolder(fFolderPath), true);
        std::unique_ptr<VSplitableLogFile> file(new VSplitableLogFile(*folder, fName, logNumber, false));
        // The search looks in the folder the part is then opened in.
        if (continueHighest) {
            // The part before the first free one is the last in use: 4 free means part 3 is
            // continued. With 1 free there is none yet, and part 1 is started.
            int32 free = file->FindFreeNumber(1);
            logNumber = free < 2 ? 1 : free - 1;
        }
        if (!file->Open(logNumber, false)) {
            fStartError = file->GetOpenError(fStartErrorItem);
            return false;
        }
        // Ownership moves to fFile only after a successful open; on the failing path above the
        // unique_ptr deletes the file.
        fFile = file.release();
        VTime::Now(fStartTime);
        // Set last, when the file and the start time are in place, because ShouldLog consults the
        // started state without taking the lock.
        fStarted.store(true, std::memory_order_release);
    }
    // Registered outside this logger's lock: deliveries take the process logger's lock and then
    // this one, so taking them the other way round could deadlock against a delivery.
    ILogger* logger = fLogger != nullptr ? fLogger : ProcessLogger();
    // The logger is remembered so that Stop unregisters from the same one. If there is none, or it
    // refuses, the file stays open and the start still succeeds, but no records are delivered.
    if (logger != nullptr && logger->AddLogListener(fListener)) {
        fLogger = logger;
        fListening = true;
    }
    return true;
}

// May be called again or without a start: each half checks its own state first. The listener goes
// before the file, so deliveries end while there is still a file to write to.
void VLog4jMsgFileLogger::Stop()
{
    // Outside the lock, for the reason given in Start. Once this returns no delivery is running
    // or will run.
    if (fListening) {
        fLogger->RemoveLogListener(fListener);
        fListening = false;
    }
    StCriticalSectionLocker lock(fLock);
    if (fFile != nullptr) {
        delete fFile;
        fFile = nullptr;
        fStarted.store(false, std::memory_order_release);
    }
    fStartTime.SetNull(true);
}

bool VLog4jMsgFileLogger::ShouldLog(uint32 level) const
{
    // The test for 32 comes before the shift, which would be undefined for larger values. Level 5
    // tests bit 32 of the mask. Relaxed order is enough because no other data depends on the mask.
    return IsStarted() && level < 32 && (fLevelMask.load(std::memory_order_relaxed) & (1u << level)) != 0;
}

void VLog4jMsgFileLogger::Flush()
{
    StCriticalSectionLocker lock(fLock);
    if (fFile != nullptr)
        fFile->Flush();
}

// Has an effect only while the file is open, so call it after Start; the count is not stored for a
// later file.
void VLog4jMsgFileLogger::SetLogMaxNumberToKeep(int32 count)
{
    StCriticalSectionLocker lock(fLock);
    if (fFile != nullptr)
        fFile->SetLogMaxNumberToKeep(count);
}

int32 VLog4jMsgFileLogger::GetLogMaxNumberToKeep() const
{
    StCriticalSectionLocker lock(fLock);
    return fFile == nullptr ? 0 : fFile->GetLogMaxNumberToKeep();
}

void VLog4jMsgFileLogger::BuildLogFileName(const VString& name, int32 number, VString& out)
{
    VSplitableLogFile::BuildLogFileName(name, number, out);
}

// The level is the index into the table, so the order of the names matters: 5 gives "WARN".
// Anything from 8 up is shown as "INFO".
const char* VLog4jMsgFileLogger::GetLevelName(uint32 level)
{
    static const char* const kNames[8] = {"DUMP", "TRACE", "ASSERT", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
    return level < 8 ? kNames[level] : "INFO";
}

// Turns a bag into the three variable parts of a line. The source gets the component as a suffix,
// and the message gets the error number in front and the remaining context behind.
void VLog4jMsgFileLogger::GetLogInfosFromBag(const VValueBag* record, VString& outSource, uint32& outLevel,
                                             VString& outMessage)
{
    namespace keys = ILoggerBagKeys;
    outMessage.Clear();
    outSource.Clear();
    outLevel = eL4JML_Information;
    IProcessHost* host = IProcessHost::Get();
    // A null record still gives usable output: an empty message at information level from the
    // default source.
    if (record == nullptr) {
        if (host != nullptr)
            outSource = host->GetLogSourceIdentifier();
        return;
    }
    // The attributes every record may have; the rest are looked up only when the record holds
    // more than these, which most records do not.
    int32 found = 0;
    if (const VValueSingle* message = record->GetAttribute(keys::message)) {
        message->GetString(outMessage);
        ++found;
    }
    int64 errorCode = 0;
    found += keys::error_code.Get(*record, errorCode) ? 1 : 0;
    int32 level = 0;
    if (keys::level.Get(*record, level)) {
        // A negative level becomes a very large unsigned one (-1 gives 4294967295), which
        // ShouldLog then rejects.
        outLevel = static_cast<uint32>(level);
        ++found;
    }
    if (const VValueSingle* source = record->GetAttribute(keys::source)) {
        source->GetString(outSource);
        ++found;
    } else if (host != nullptr) {
        outSource = host->GetLogSourceIdentifier();
    }

    int32 signature = 0;
    bool hasSignature = keys::component_signature.Get(*record, signature);
    found += hasSignature ? 1 : 0;
    // An explicit signature wins over the component held in the error code; without either the
    // component is 0 and no suffix is added.
    OsType component = hasSignature ? static_cast<OsType>(signature)
                                    : COMPONENT_FROM_VERROR(static_cast<VError>(errorCode));
    if (component != 0) {
        // The dot is a separator, so it is left out when there is no source: "app" with POSX gives
        // "app.POSX", an empty source just "POSX".
        if (!outSource.IsEmpty())
            outSource.AppendUniChar(u'.');
        outSource.AppendOsType(component);
    }
    if (errorCode != 0) {
        // The longest case, "[-2147483648] ", takes 14 characters and a terminator, so 24 is
        // enough.
        char prefix[24];
        std::snprintf(prefix, sizeof(prefix), "[%d] ",
                      static_cast<int32>(ERRCODE_FROM_VERROR(static_cast<VError>(errorCode))));
        outMessage.Insert(VString(prefix), 1);
    }
    // Example: a record with just a message and a level has 2 attributes and found is 2, so the
    // work ends here. A task id besides them makes 3, and the lookups below run. An attribute read
    // above without raising found would defeat this shortcut.
    if (record->GetAttributesCount() <= found)
        return;

    // The context a record may carry, always in this order.
    int64 number = 0;
    bool flag = false;
    VString text;
    int32 small = 0;
    if (keys::task_id.Get(*record, small))
        AppendNumber(outMessage, ", task #", small);
    if (keys::task_name.Get(*record, text) && !text.IsEmpty()) {
        outMessage.AppendCString(", task name is ");
        outMessage.AppendString(text);
    }
    if (keys::socket.Get(*record, number))
        AppendNumber(outMessage, ", socket ", number);
    if (keys::local_addr.Get(*record, text)) {
        outMessage.AppendCString(", local addr is ");
        outMessage.AppendString(text);
    }
    if (keys::peer_addr.Get(*record, text)) {
        outMessage.AppendCString(", peer addr is ");
        outMessage.AppendString(text);
    }
    if (keys::local_port.Get(*record, number))
        AppendNumber(outMessage, ", local port is ", number);
    if (keys::peer_port.Get(*record, number))
        AppendNumber(outMessage, ", peer port is ", number);
    // The flags have three outcomes: true and false each have their own wording, and an absent
    // flag adds nothing.
    if (keys::exchange_id.Get(*record, flag))
        outMessage.AppendCString(flag ? ", exchange endpoint id" : ", do not exchange endpoint id");
    if (keys::is_blocking.Get(*record, flag))
        outMessage.AppendCString(flag ? ", is blocking" : ", is not blocking");
    if (keys::is_ssl.Get(*record, flag))
        outMessage.AppendCString(flag ? ", with SSL" : ", without SSL");
    if (keys::is_select_io.Get(*record, flag))
        outMessage.AppendCString(flag ? ", with SelectIO" : ", without SelectIO");
    if (keys::ms_timeout.Get(*record, number))
        AppendNumber(outMessage, ", with ", number, "ms timeout");
    if (keys::count_bytes_asked.Get(*record, number))
        AppendNumber(outMessage, ", asked for ", number, " byte(s)");
    if (keys::count_bytes_sent.Get(*record, number))
        AppendNumber(outMessage, ", sent ", number, " byte(s)");
    if (keys::count_bytes_received.Get(*record, number))
        AppendNumber(outMessage, ", received ", number, " byte(s)");
    if (keys::ms_spent.Get(*record, number))
        AppendNumber(outMessage, ", done in ", number, "ms");
    if (keys::dump_offset.Get(*record, number))
        AppendNumber(outMessage, ", offset ", number);
    if (keys::dump_buffer.Get(*record, text)) {
        outMessage.AppendCString(", data : ");
        outMessage.AppendString(text);
    }
    if (keys::file_name.Get(*record, text)) {
        outMessage.AppendCString(", ");
        outMessage.AppendString(text);
    }
    if (keys::line_number.Get(*record, small))
        AppendNumber(outMessage, ", ", small);
    if (keys::stack_crawl.Get(*record, text)) {
        // A stack crawl spans several lines, and its breaks are replaced so that the record stays
        // on one line of the log.
        text.ExchangeRawString(VString("\n"), VString(" ; "));
        outMessage.AppendCString(", {");
        outMessage.AppendString(text);
        outMessage.AppendUniChar(u'}');
    }
}

void VLog4jMsgFileLogger::_Put(std::vector<const VValueBag*>& records)
{
    StCriticalSectionLocker lock(fLock);
    // A delivery can find the file already closed or not yet open, so this is tested under the
    // lock.
    if (fFile == nullptr)
        return;
    for (const VValueBag* record : records)
        _WriteLine(record);
    // Flushed once for each batch and not for each line, which keeps large batches cheap.
    fFile->Flush();
}

void VLog4jMsgFileLogger::_PutRecords(const VLogRecord* records, size_t count)
{
    StCriticalSectionLocker lock(fLock);
    if (fFile == nullptr)
        return;
    // The cached default source lasts for one batch, so a changed host identifier shows from the
    // next batch on.
    fHasDefaultSource = false;
    for (size_t i = 0; i < count; ++i) {
        // A record that carries a bag is written from the bag, and its other fields are ignored.
        if (records[i].bag != nullptr)
            _WriteLine(records[i].bag);
        else
            _WriteRecord(records[i]);
    }
    fFile->Flush();
}

void VLog4jMsgFileLogger::_WriteLine(const VValueBag* record)
{
    VString source;
    VString message;
    uint32 level = eL4JML_Information;
    GetLogInfosFromBag(record, source, level, message);
    // The level is known only after the bag has been read, so rejected bags still cost the
    // formatting above.
    if (!ShouldLog(level))
        return;
    _WriteLine(ToUTF8(source), level, ToUTF8(message));
}

// The line a record's bag would give (see GetLogInfosFromBag), made from its fields.
void VLog4jMsgFileLogger::_WriteRecord(const VLogRecord& record)
{
    // Here the level is a plain field, so a rejected record is dropped before any text is built.
    if (!ShouldLog(record.level))
        return;
    if (!record.hasSource) {
        _WriteLine(_DefaultSource(record.component), record.level, record.message);
    } else if (record.component == 0) {
        // With no component to append, the source goes through as it is and the conversion to
        // VString and back is avoided.
        _WriteLine(record.source, record.level, record.message);
    } else {
        VString source = FromUTF8(record.source);
        if (!source.IsEmpty())
            source.AppendUniChar(u'.');
        source.AppendOsType(record.component);
        _WriteLine(ToUTF8(source), record.level, record.message);
    }
}

// Remembers the text for the last component asked for, which helps when a batch repeats it. The
// result refers to a member that the next call may overwrite, so use it at once. The caller must
// hold the lock.
const std::string& VLog4jMsgFileLogger::_DefaultSource(OsType component)
{
    if (fHasDefaultSource && fDefaultSourceComponent == component)
        return fDefaultSource;
    VString source;
    if (IProcessHost* host = IProcessHost::Get())
        source = host->GetLogSourceIdentifier();
    if (component != 0) {
        if (!source.IsEmpty())
            source.AppendUniChar(u'.');
        source.AppendOsType(component);
    }
    fDefaultSource = ToUTF8(source);
    fDefaultSourceComponent = component;
    fHasDefaultSource = true;
    return fDefaultSource;
}

// Expects the lock to be held and the file to be open, since it uses the shared line and time
// buffers and does not test fFile.
void VLog4jMsgFileLogger::_WriteLine(std::string_view source, uint32 level, std::string_view message)
{
    int64 second = XTime::GetUnixSeconds();
    // The local time text is rebuilt only when the second changes; lines within the same second
    // reuse it.
    if (second != fLineSecond) {
        VTimeFields now = XTime::LocalTimeFromUnixSeconds(second);
        std::snprintf(fLineTime, sizeof(fLineTime), "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                      now.hour, now.minute, now.second);
        fLineSecond = second;
    }
    // A 64-bit number in decimal takes at most 20 characters. to_chars adds no terminator, hence
    // the length worked out from the end pointer.
    char sequence[24];
    char* sequenceEnd = std::to_chars(sequence, sequence + sizeof(sequence), ILogger::GetSequenceNumber()).ptr;
    // The result is the sequence number, the time, the source in brackets, the level and the
    // message, such as "[app.POSX] ERROR - [2] open failed" after the first two.
    std::string_view pieces[] = {std::string_view(sequence, static_cast<size_t>(sequenceEnd - sequence)),
                                 " ",
                                 fLineTime,
                                 " [",
                                 source,
                                 "] ",
                                 GetLevelName(level),
                                 " - ",
                                 message,
                                 "\n"};
    size_t length = 0;
    for (std::string_view piece : pieces)
        length += piece.size();
    // The pieces are measured first, so the buffer is sized once and the copy loop fills it
    // exactly. Being a member, it can reuse its memory from line to line.
    fLine.resize(length);
    char* to = fLine.data();
    for (std::string_view piece : pieces) {
        std::memcpy(to, piece.data(), piece.size());
        to += piece.size();
    }
    // The whole line goes to the file in one call, not piece by piece.
    fFile->AppendBytes(fLine.data(), fLine.size());
}

}  // namespace qarn
