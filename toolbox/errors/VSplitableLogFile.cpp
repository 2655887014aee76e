/*
 * Writes log text to a stdio stream and goes on in the next numbered file once the current one has
 * grown too large. Appends pass through _BeforeAppend, which lets CheckLogSize split first and
 * then writes the separator; the bytes that follow are added to fPosition, the count the size
 * check reads. fNumber selects the file name, and a null fStream means closed, a state in which
 * appends do nothing. The header goes out inside Open, so it must be set before Open to reach the
 * first part.
 */
#include "toolbox/errors/VSplitableLogFile.h"

#include <cstdarg>
#include <string>

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"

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

// The extension is appended as given, so it must bring its own dot: "run", 3 and ".log" give
// run_3.log.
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
    VFilePath path(fFolderPath);
    path.ToSubFile(fileName);
    return path;
}

bool VSplitableLogFile::Open(bool truncate, bool findFreeNumber)
{
    if (fStream != nullptr)
        return true;
    // Nothing here may leave an error on the task: the log is a witness of the run, not a step
    // of it.
    StErrorContextInstaller quiet(false, true);
    if (findFreeNumber) {
        // With parts 1 and 2 on disk and fNumber at 1, the loop stops at 3, and later splits count
        // on from there.
        while (VRefPtr<VFile>(new VFile(_GetPartPath(fNumber)), true)->Exists())
            ++fNumber;
    }
    VRefPtr<VFolder> folder(new VFolder(fFolderPath), true);
    if (!folder->Exists())
        folder->CreateRecursive(false);

    VRefPtr<VFile> part(new VFile(_GetPartPath(fNumber)), true);
    const std::string& posixPath = part->GetPosixPathBytes();
    bool append = !truncate && part->Exists();
    const char* mode = append ? (fBinary ? "ab" : "a") : (fBinary ? "wb" : "w");
    fStream = std::fopen(posixPath.c_str(), mode);
    if (fStream == nullptr)
        return false;
    // Lines go out in batches, each flushed at its end: a larger buffer makes a batch a few
    // writes rather than one per few lines.
    std::setvbuf(fStream, nullptr, _IOFBF, kStreamBufferSize);
    // The size check counts from the end of an existing part.
    fPosition = 0;
    // The seek has to follow setvbuf, which must come before any other operation on the stream.
    if (append && std::fseek(fStream, 0, SEEK_END) == 0) {
        long end = std::ftell(fStream);
        fPosition = end < 0 ? 0 : end;
    }
    // The header is written on each opening, also when appending to an existing part, and its
    // bytes count towards the part's size.
    if (!fHeader.IsEmpty()) {
        std::string header = ToUTF8(fHeader);
        _Write(header.data(), header.size());
    }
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
    // A closed log just remembers the number for its next opening.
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
    // A part of exactly kMaxPartSize bytes is still kept open; the split needs one byte more.
    if (fStream == nullptr || fPosition <= kMaxPartSize)
        return 0;
    Close();
    int32 old = fNumber;
    fNumber = old + 1;
    // With 50 parts to keep, leaving part 50 opens 51 and deletes 51 - 50 = 1, so parts 2 to 51
    // remain. One part is removed per split, so lowering the limit does not clear older ones.
    if (fMaxToKeep > 0 && old >= fMaxToKeep) {
        StErrorContextInstaller quiet(false, true);
        VRefPtr<VFile> oldest(new VFile(_GetPartPath(fNumber - fMaxToKeep)), true);
        if (oldest->Exists())
            oldest->Delete();
    }
    // Truncating discards what an earlier run may have left under this number.
    Open(true, false);
    return fNumber;
}

void VSplitableLogFile::_Write(const char* bytes, size_t count)
{
    if (count > 0)
        fPosition += static_cast<int64>(std::fwrite(bytes, 1, count, fStream));
}

void VSplitableLogFile::_BeforeAppend()
{
    // Checking before the write keeps a text whole in one part, so a part can pass the limit by
    // its last text and the footer.
    CheckLogSize();
    // The split may have failed to open the next part, so the stream is tested again after it.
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
    // vfprintf returns the bytes written, or a negative value on failure, which must not reach
    // fPosition.
    int written = std::vfprintf(fStream, format, args);
    va_end(args);
    if (written > 0)
        fPosition += written;
}

}  // namespace qarn
