#ifndef QARN_TOOLBOX_ERRORS_VSPLITABLELOGFILE_H
#define QARN_TOOLBOX_ERRORS_VSPLITABLELOGFILE_H

#include <cstdio>
#include <memory>

#include "toolbox/files/VFilePath.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"
#include "XErrorsPlatformFwd.h"

namespace qarn {

class VFolder;

// A text log in numbered parts, name_1.txt, name_2.txt...: once a part grows past 10 MiB it is
// closed and writing goes on in the next one, and only the newest parts are kept. Text is written
// as UTF-8. The folder is opened once and every part is reached through it: an item planted under
// a part's name (a link, a FIFO, a folder, another user's or a hard-linked file) is refused, never
// written through. Used by one task at a time.
class VSplitableLogFile : public VObject {
public:
    static constexpr int32 sDefaultMaxLogsToKeep = 50;
    // A part is split once its size is past this.
    static constexpr int64 kMaxPartSize = 10 * 1024 * 1024;

    VSplitableLogFile(const VFolder& folder, const VString& name, int32 number, bool binary);
    VSplitableLogFile(const VSplitableLogFile&) = delete;
    VSplitableLogFile& operator=(const VSplitableLogFile&) = delete;
    ~VSplitableLogFile() override;

    // Opens the current part, appending to it unless truncate; with findFreeNumber, the first
    // part from the current number on that does not exist. The folder is created when missing.
    // A failure leaves no error on the task: GetOpenError tells why.
    bool Open(bool truncate, bool findFreeNumber);
    bool Open(int32 number, bool truncate);
    void SetLogNumber(int32 number, bool truncate);
    void Close();
    void Flush();
    bool IsOpen() const { return fStream != nullptr; }

    // Each checks the size first (and splits), then writes the separator unless the part was
    // just opened, then the text. Without an open part the text is dropped.
    void AppendString(const char* text);
    void AppendString(const VString& text);
    void AppendFormattedString(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same with the bytes of a text already in UTF-8.
    void AppendBytes(const char* bytes, size_t count);

    // Splits when the current part is past the limit; returns the new part's number, else 0.
    int32 CheckLogSize();

    // The first number from `from` on whose name nothing in the folder has.
    int32 FindFreeNumber(int32 from);
    // Why the last Open failed (the system's code, VE_OK when it did not) and the item it could
    // not open: the folder or the part.
    VError GetOpenError(VFilePath& outItem) const
    {
        outItem = fOpenErrorItem;
        return fOpenError;
    }

    int32 GetLogNumber() const { return fNumber; }
    // 0 or less keeps every part.
    void SetLogMaxNumberToKeep(int32 count) { fMaxToKeep = count; }
    int32 GetLogMaxNumberToKeep() const { return fMaxToKeep; }
    void SetHeader(const VString& text) { fHeader = text; }
    void SetFooter(const VString& text) { fFooter = text; }
    void SetSeparator(const VString& text) { fSeparator = text; }
    // ".txt" when empty.
    void SetExtension(const VString& extension) { fExtension = extension; }
    void GetCurrentFileName(VString& out) const;

    // name + "_" + number + ".txt", or the given extension.
    static void BuildLogFileName(const VString& name, int32 number, VString& out);
    static void BuildLogFileNameWithExt(const VString& name, int32 number, const VString& extension, VString& out);

private:
    VFilePath _GetPartPath(int32 number) const;
    bool _OpenFolder();
    void _Write(const char* bytes, size_t count);
    void _BeforeAppend();

    FILE* fStream = nullptr;
    VFilePath fFolderPath;
    std::unique_ptr<XLogFolder> fFolder;
    VError fOpenError = VE_OK;
    VFilePath fOpenErrorItem;
    VString fName;
    int32 fNumber;
    int32 fMaxToKeep = sDefaultMaxLogsToKeep;
    VString fHeader;
    VString fFooter;
    VString fSeparator;
    VString fExtension;
    bool fBinary;
    bool fJustOpened = false;
    // The stream's position, counted as bytes go out: asking the stream for it costs a system
    // call per line on a file opened for appending.
    int64 fPosition = 0;
};

}  // namespace qarn

#endif
