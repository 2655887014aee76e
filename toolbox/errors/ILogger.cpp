/*
 * Builds the log records for errors and failed assertions and passes them to the concrete logger.
 * Both paths first ask ShouldLog about their level, so a filtered record costs no bag, then fill a
 * value bag through the typed keys and give it to LogBag, which retains what it queues. An error
 * record also takes its source and job id from the current task, with the process host as the
 * fallback for the source. An assertion record has the place and a one-line call chain instead.
 * The only shared state is the atomic counter behind the sequence numbers.
 */
#include "toolbox/errors/ILogger.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "toolbox/errors/ILoggerBagKeys.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/kernel/IProcessHost.h"
#include "toolbox/kernel/VTask.h"
#include "XErrorsPlatform.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

namespace {

std::atomic<uint64> sSequenceNumber{0};

// A property of the current task's bag; false when the task or the property is missing.
bool GetTaskProperty(const StBagKeyNoDefault<VString, VString>& key, VString& out)
{
    VTask* task = VTask::GetCurrent();
    if (task == nullptr)
        return false;
    VRefPtr<VValueBag> properties(task->RetainProperties(), true);
    return properties.Get() != nullptr && key.Get(*properties, out);
}

// "   {n} 0x... - name" lines, numbered down to 0.
VString FormatCallChain(const std::vector<VCallFrame>& frames)
{
    // The first frame gets the highest number: three frames are numbered 2, 1, 0. Function names
    // are appended outside the fixed buffer, so their length does not matter.
    VString text;
    for (size_t i = 0; i < frames.size(); ++i) {
        char line[64];
        std::snprintf(line, sizeof(line), "   {%zu} 0x%lx - ", frames.size() - 1 - i,
                      static_cast<unsigned long>(frames[i].address));
        text.AppendCString(line);
        text.AppendCString(frames[i].function.empty() ? "<inline>" : frames[i].function.c_str());
        text.AppendUniChar(u'\n');
    }
    return text;
}

void RemoveAll(std::string& text, const char* part)
{
    // The search resumes where the text was cut, so repeats in a row all go. part must not be
    // empty: an empty string is found everywhere and the loop would not end.
    size_t length = std::strlen(part);
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, length);
}

// The call chain as one line for a record: each frame's name without its argument list, the
// toolbox namespace, thunk prefixes or a trailing const, joined with " <- ".
VString CleanCallChain(const VString& chain)
{
    // The number and address of a frame stay: "   {1} 0x10 - qarn::VFile::Read(int) const" becomes
    // "{1} 0x10 - VFile::Read". Blank lines are skipped, so no arrow stands without a frame.
    std::string cleaned;
    std::string all = ToUTF8(chain);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? all.size() : end + 1;
        size_t first = line.find_first_not_of(" \t");
        size_t last = line.find_last_not_of(" \t");
        if (first == std::string::npos)
            continue;
        line = line.substr(first, last - first + 1);
        size_t open = line.find('(');
        if (open != std::string::npos) {
            size_t close = line.find(')', open);
            if (close != std::string::npos)
                line.erase(open, close - open + 1);
        }
        RemoveAll(line, "qarn::");
        RemoveAll(line, "non-virtual thunk to ");
        if (line.size() >= 6 && line.compare(line.size() - 6, 6, " const") == 0)
            line.erase(line.size() - 6);
        if (!cleaned.empty())
            cleaned += " <- ";
        cleaned += line;
    }
    return FromUTF8(cleaned);
}

}  // namespace

uint64 ILogger::GetSequenceNumber()
{
    // fetch_add returns the value before the addition, hence the + 1. Relaxed order is enough for
    // unique numbers but does not order any other memory between threads.
    return sSequenceNumber.fetch_add(1, std::memory_order_relaxed) + 1;
}

void ILogger::GetDefaultSource(VString& out)
{
    if (GetTaskProperty(ILoggerBagKeys::source, out))
        return;
    // Without a host, out is cleared rather than left alone: LogErrorIfNecessary passes in a
    // string that still holds the error's description, which would otherwise be logged as the
    // source.
    IProcessHost* host = IProcessHost::Get();
    if (host != nullptr)
        out = host->GetLogSourceIdentifier();
    else
        out.Clear();
}

void ILogger::LogErrorIfNecessary(const VErrorBase* error)
{
    if (error == nullptr || !ShouldLog(eL4JML_Error))
        return;
    VRefPtr<VValueBag> record(new VValueBag(), true);
    ILoggerBagKeys::level.Set(*record, eL4JML_Error);
    error->SaveToBag(*record);
    VString text;
    error->GetErrorDescription(text);
    ILoggerBagKeys::message.Set(*record, text);
    // A code without a component leaves the key out of the record instead of storing 0.
    OsType component = COMPONENT_FROM_VERROR(error->GetError());
    if (component != 0)
        ILoggerBagKeys::component_signature.Set(*record, static_cast<int32>(component));
    // text is reused from here on, so the message has to be in the record before this call.
    GetDefaultSource(text);
    ILoggerBagKeys::source.Set(*record, text);
    if (GetTaskProperty(ILoggerBagKeys::jobId, text))
        ILoggerBagKeys::jobId.Set(*record, text);
    LogBag(record.Get());
}

void ILogger::LogAssertIfNecessary(const char* message, const char* file, int32 line)
{
    if (!ShouldLog(eL4JML_Assert))
        return;
    VRefPtr<VValueBag> record(new VValueBag(), true);
    ILoggerBagKeys::level.Set(*record, eL4JML_Assert);
    // strrchr needs a real string, so a null file becomes an empty one. Only the part after the
    // last slash is kept: "src/base/a.cpp" is logged as "a.cpp".
    const char* fileName = file == nullptr ? "" : file;
    if (const char* slash = std::strrchr(fileName, '/'))
        fileName = slash + 1;
    ILoggerBagKeys::file_name.Set(*record, FromUTF8(fileName));
    ILoggerBagKeys::line_number.Set(*record, line);
    ILoggerBagKeys::message.Set(*record, FromUTF8(message == nullptr ? "" : message));
    // This function's frame and its caller's call into the logger; the chain starts above them.
    VString chain = FormatCallChain(XCallChain::Capture(2, 8));
    ILoggerBagKeys::stack_crawl.Set(*record, CleanCallChain(chain));
    LogBag(record.Get());
}

}  // namespace qarn
