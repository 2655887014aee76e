/*
 * Writes text to one open part at a time and counts the bytes that go out. An append first passes
 * through _BeforeAppend, which moves on to the next part when the count is past the limit and
 * writes the separator; then the text goes to the stream. Open has to succeed first: when it
 * fails, also during a split, the stream stays null and texts are dropped until a later Open. The
 * folder handle, once open, serves the parts that follow.
 */
#include "toolbox/errors/VSplitableLogFile.h"

#include <cstdarg>
#include <string>

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFolder.h"
#include "XErrorsPlatform.h"

namespace qarn {

namespace {

constexpr size_t kStreamBufferSize = 64 * 1024;

}  // namespace

VSplitableLogFile::VSplitableLogFile(const VFolder& folder, const VString& name, int32 number, bool binary)
    : fFolderPath(folder.GetPath()), fName(name), fNumber(number), fBinary(binary)
{
}

VSplitableLogFile::~VSplitableLogFile() { Close(); }

void VSplitableLogFile::BuildLogFileName(const VString& name, int32 number, VString& out)
{
    BuildLogFileNameWithExt(name, number, VString(), out);
}

// The extension brings its own dot: "app" and 3 give app_3.txt, or app_3.log with the extension
// ".log".
void VSplitableLogFile::BuildLogFileNameWithExt(const VString& name, int32 number, const VString& extension,
                                                VString& out)
{
    out = name;
    out.AppendUniChar(u'_');
    out.AppendLong(number);
    if (extension.IsEmpty())
        out.AppendCString(".txt");
    else
        out.AppendString(extension);
}

void VSplitableLogFile::GetCurrentFileName(VString& out) const
{
    BuildLogFileNameWithExt(fName, fNumber, fExtension, out);
}

VFilePath VSplitableLogFile::_GetPartPath(int32 number) const
{
    VString fileName;
    BuildLogFileNameWithExt(fName, number, fExtension, fileName);
    // The name is the one the system holds; in the path's own notation its ':' is written '/'.
    fileName.Exchange(u':', u'/');
    VFilePath path(fFolderPath);
    path.ToSubFile(fileName);
    return path;
}

bool VSplitableLogFile::_OpenFolder()
{
    if (fFolder != nullptr)
        return true;
    // Nothing here may leave an error on the task: the log is a witness of the run, not a step
    // of it.
    StErrorContextInstaller quiet(false, true);
    VRefPtr<VFolder> folder(new VFolder(fFolderPath), true);
    if (!folder->Exists())
        folder->CreateRecursive(false);
    // Kept local until it opens, so fFolder is never set to a folder that failed to open. The
    // result of the creation above is not checked, because a folder still missing shows up here as
    // the open error.
    auto opened = std::make_unique<XLogFolder>();
    fOpenError = opened->Open(folder->GetPosixPathBytes());
    if (fOpenError != VE_OK) {
        fOpenErrorItem = fFolderPath;
        return false;
    }
    fFolder = std::move(opened);
    return true;
}

int32 VSplitableLogFile::FindFreeNumber(int32 from)
{
    int32 number = from;
    if (!_OpenFolder())
        return number;
    // Takes the first gap, not the number after the highest: with parts 1, 2 and 4, a search from
    // 1 gives 3.
    for (VString fileName;; ++number) {
        BuildLogFileNameWithExt(fName, number, fExtension, fileName);
        if (!fFolder->HasItem(ToUTF8(fileName)))
            return number;
    }
}

bool VSplitableLogFile::Open(bool truncate, bool findFreeNumber)
{
    if (fStream != nullptr)
        return true;
    fOpenError = VE_OK;
    if (!_OpenFolder())
        return false;
    if (findFreeNumber)
        fNumber = FindFreeNumber(fNumber);
    VString fileName;
    GetCurrentFileName(fileName);
    int64 size = 0;
    fOpenError = fFolder->OpenPart(ToUTF8(fileName), truncate, fBinary, fStream, size);
    if (fOpenError != VE_OK) {
        fOpenErrorItem = _GetPartPath(fNumber);
        return false;
    }
    // Lines go out in batches, each flushed at its end: a larger buffer makes a batch a few
    // writes rather than one per few lines.
    std::setvbuf(fStream, nullptr, _IOFBF, kStreamBufferSize);
    // The size check counts from the end of an existing part.
    fPosition = size;
    // The header goes out on each opening, also when appending to an existing part, and its bytes
    // count toward the size.
    if (!fHeader.IsEmpty()) {
        std::string header = ToUTF8(fHeader);
        _Write(header.data(), header.size());
    }
    // Set after the header, so the first text follows it without a separator.
    fJustOpened = true;
    return true;
}

bool VSplitableLogFile::Open(int32 number, bool truncate)
{
    fNumber = number;
    return Open(truncate, false);
}

void VSplitableLogFile::SetLogNumber(int32 number, bool truncate)
{
    fNumber = number;
    if (fStream != nullptr) {
        Close();
        Open(truncate, false);
    }
}

void VSplitableLogFile::Close()
{
    if (fStream == nullptr)
        return;
    if (!fFooter.IsEmpty()) {
        std::string footer = ToUTF8(fFooter);
        _Write(footer.data(), footer.size());
    }
    if (fStream != stdout)
        std::fclose(fStream);
    fStream = nullptr;
}

void VSplitableLogFile::Flush()
{
    if (fStream != nullptr)
        std::fflush(fStream);
}

int32 VSplitableLogFile::CheckLogSize()
{
    // Strictly past the limit: a part of exactly 10485760 bytes is still written to.
    if (fStream == nullptr || fPosition <= kMaxPartSize)
        return 0;
    Close();
    int32 old = fNumber;
    fNumber = old + 1;
    // A part that is not there, or a folder under its name, stays as it is.
    if (fMaxToKeep > 0 && old >= fMaxToKeep) {
        VString oldest;
        // With 50 to keep, leaving part 50 opens 51 and removes 51 - 50 = 1, so parts 2 to 51
        // remain. One part goes per split, so lowering the limit does not clear out older ones.
        BuildLogFileNameWithExt(fName, fNumber - fMaxToKeep, fExtension, oldest);
        fFolder->RemoveItem(ToUTF8(oldest));
    }
    Open(true, false);
    return fNumber;
}

void VSplitableLogFile::_Write(const char* bytes, size_t count)
{
    // Counts what fwrite accepted, so a short write does not inflate the position.
    if (count > 0)
        fPosition += static_cast<int64>(std::fwrite(bytes, 1, count, fStream));
}

void VSplitableLogFile::_BeforeAppend()
{
    // Checking before the write keeps a text whole: a part at 10485700 bytes takes a 200-byte line
    // to 10485900, and the next append splits.
    CheckLogSize();
    if (fStream == nullptr)
        return;
    if (fJustOpened) {
        fJustOpened = false;
    } else if (!fSeparator.IsEmpty()) {
        std::string separator = ToUTF8(fSeparator);
        _Write(separator.data(), separator.size());
    }
}

void VSplitableLogFile::AppendBytes(const char* bytes, size_t count)
{
    _BeforeAppend();
    if (fStream != nullptr)
        _Write(bytes, count);
}

void VSplitableLogFile::AppendString(const char* text)
{
    if (text != nullptr)
        AppendBytes(text, std::char_traits<char>::length(text));
}

void VSplitableLogFile::AppendString(const VString& text)
{
    std::string bytes = ToUTF8(text);
    AppendBytes(bytes.data(), bytes.size());
}

void VSplitableLogFile::AppendFormattedString(const char* format, ...)
{
    _BeforeAppend();
    if (fStream == nullptr)
        return;
    va_list args;
    va_start(args, format);
    int written = std::vfprintf(fStream, format, args);
    va_end(args);
    // vfprintf returns a negative number on failure, which must not reduce the position.
    if (written > 0)
        fPosition += written;
}

}  // namespace qarn
