/*
 * Reads and writes a file through one memory buffer, which holds either bytes read ahead or
 * written bytes still waiting for the file. fBufferOffset and fBufferFill describe the single run
 * of file bytes in it. fLogicalSize is the size as the stream's user sees it and can be ahead of
 * the file while writes wait. Opening gets the descriptor, then the size, then the buffer. In
 * writing, _FlushWrites must come before the buffer is dropped or the file is resized.
 */
#include "toolbox/files/VFileStream.h"

#include <algorithm>
#include <cstring>

#include "toolbox/files/FileOptions.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileDesc.h"
#include "toolbox/kernel/VCppMemMgr.h"

namespace qarn {

namespace {

constexpr int32 kFileStreamBufferTag = static_cast<int32>(FourCC("fstr"));
// 2 GiB; from this size on DoOpenReading no longer fits the buffer to the file.
constexpr uint64 kHugeFile = uint64{2} << 30;

}  // namespace

VFileStream::VFileStream(const VFile* file, uint32 openOptions)
    : fFile(const_cast<VFile*>(file)), fOpenOptions(openOptions)
{
    if (fFile != nullptr)
        fFile->Retain();
}

// The stream is closed first, while the descriptor and buffer still exist, because DoCloseWriting
// needs both. The result is dropped here, so a caller that must know whether the last bytes were
// written has to close the stream itself.
VFileStream::~VFileStream()
{
    if (IsWriting())
        CloseWriting(true);
    else if (IsReading())
        CloseReading();
    _CloseDesc();
    _DropBuffer();
    if (fFile != nullptr)
        fFile->Release();
}

void VFileStream::_CloseDesc()
{
    delete fDesc;
    fDesc = nullptr;
}

// Discards whatever the buffer holds, waiting writes included, so writers flush first.
void VFileStream::_DropBuffer()
{
    VMemory::DisposePtr(fBuffer);
    fBuffer = nullptr;
    fAllocated = 0;
    fBufferFill = 0;
}

// Halves the request until an allocation succeeds and fails only when even one byte cannot be had.
// The buffer can thus be smaller than fBufferSize, which is why reads and writes compare with
// fAllocated.
VError VFileStream::_AllocateBuffer(uint64 wanted)
{
    _DropBuffer();
    // Short of memory, a smaller buffer still works.
    for (uint64 size = std::max<uint64>(wanted, 1); size > 0; size /= 2) {
        fBuffer = static_cast<uint8*>(VMemory::NewPtr(static_cast<size_t>(size), kFileStreamBufferTag));
        if (fBuffer != nullptr) {
            fAllocated = size;
            return VE_OK;
        }
    }
    return VE_MEMORY_FULL;
}

// On a closed stream only the size is remembered for the next opening. On an open one the buffer
// is replaced at once, after waiting writes have gone out; a failed flush leaves the size
// unchanged.
VError VFileStream::SetBufferSize(uint64 size)
{
    if (size == 0)
        return VE_INVALID_PARAMETER;
    if (IsWriting()) {
        VError error = _FlushWrites();
        if (error != VE_OK)
            return error;
    }
    fBufferSize = size;
    if (!IsReading() && !IsWriting())
        return VE_OK;
    fBufferFill = 0;
    return _AllocateBuffer(size);
}

VError VFileStream::_OpenFile(FileAccess access, uint32 options)
{
    if (fFile == nullptr)
        return VE_STREAM_NO_FILE;
    if (fDesc == nullptr) {
        VError error = fFile->Open(access, &fDesc, options);
        if (error != VE_OK)
            return error;
    }
    int64 size = 0;
    VError error = fDesc->GetSize(&size);
    if (error == VE_OK)
        fLogicalSize = size;
    return error;
}

VError VFileStream::DoOpenReading()
{
    VError error = _OpenFile(FA_READ, FO_SEQUENTIAL_SCAN);
    if (error != VE_OK)
        return error;
    const int64 size = fLogicalSize;
    // A small file needs no more buffer than its own length: 1000 bytes get a buffer of 1000 even
    // if fBufferSize is larger.
    uint64 wanted = (size == 0 || static_cast<uint64>(size) >= kHugeFile)
                        ? fBufferSize
                        : std::min<uint64>(static_cast<uint64>(size), fBufferSize);
    fBufferOffset = 0;
    return _AllocateBuffer(wanted);
}

VError VFileStream::DoOpenWriting()
{
    VError error = _OpenFile(FA_SHARED, fOpenOptions);
    if (error != VE_OK)
        return error;
    fBufferOffset = 0;
    return _AllocateBuffer(fBufferSize);
}

VError VFileStream::DoCloseReading()
{
    _DropBuffer();
    _CloseDesc();
    return VE_OK;
}

// The flush comes before SetSize so that the size is set after the last bytes are in place. Buffer
// and descriptor are released even after an error, and the first error is the one returned.
VError VFileStream::DoCloseWriting(bool setSize)
{
    VError error = _FlushWrites();
    if (error == VE_OK && setSize && fDesc != nullptr)
        error = fDesc->SetSize(fLogicalSize);
    _DropBuffer();
    _CloseDesc();
    return error;
}

// The fill is reset whatever PutData returns, so the same bytes are not sent twice and a failure
// shows only in the returned error.
VError VFileStream::_FlushWrites()
{
    if (fBufferFill == 0 || fDesc == nullptr)
        return VE_OK;
    uint64 written = 0;
    VError error = fDesc->PutData(fBuffer, fBufferFill, fBufferOffset, &written);
    fBufferFill = 0;
    return error;
}

VError VFileStream::DoFlush()
{
    VError error = _FlushWrites();
    if (error == VE_OK && fDesc != nullptr)
        error = fDesc->Flush();
    return error;
}

VError VFileStream::DoPutData(const void* buffer, uint64 size)
{
    const int64 pos = GetPos();
    if (size > fAllocated) {
        // Larger than the buffer: what waits goes first, then the data straight to the file.
        VError error = _FlushWrites();
        if (error == VE_OK)
            error = fDesc->PutData(buffer, size, pos);
        if (error == VE_OK)
            fLogicalSize = std::max(fLogicalSize, pos + static_cast<int64>(size));
        return error;
    }
    bool contiguous = fBufferFill > 0 && fBufferOffset + static_cast<int64>(fBufferFill) == pos;
    // The buffer holds one unbroken run. With 4096 allocated and 4000 waiting from offset 0, 200
    // bytes at 4000 would make 4200, so the 4000 go out and a new run starts at 4000. A write
    // elsewhere, even inside the run, also flushes first, so later data lands over earlier data.
    if (fBufferFill > 0 && (!contiguous || fBufferFill + size > fAllocated)) {
        VError error = _FlushWrites();
        if (error != VE_OK)
            return error;
    }
    if (fBufferFill == 0)
        fBufferOffset = pos;
    std::memcpy(fBuffer + fBufferFill, buffer, static_cast<size_t>(size));
    fBufferFill += size;
    fLogicalSize = std::max(fLogicalSize, pos + static_cast<int64>(size));
    return VE_OK;
}

VError VFileStream::DoGetData(void* buffer, uint64* ioCount)
{
    const int64 pos = GetPos();
    const uint64 wanted = *ioCount;
    // Never reads past the logical size: with 100 bytes, position 90 and 20 wanted, 10 are
    // delivered together with VE_STREAM_EOF.
    uint64 available = pos < fLogicalSize ? static_cast<uint64>(fLogicalSize - pos) : 0;
    uint64 count = std::min(wanted, available);
    *ioCount = 0;
    if (count == 0)
        return wanted == 0 ? VE_OK : VE_STREAM_EOF;

    uint8* out = static_cast<uint8*>(buffer);
    if (count > fAllocated) {
        uint64 read = 0;
        VError error = fDesc->GetData(out, count, pos, &read);
        *ioCount = read;
        if (error != VE_OK && read < count)
            return read < wanted ? VE_STREAM_EOF : error;
        return read < wanted ? VE_STREAM_EOF : VE_OK;
    }
    bool inside = pos >= fBufferOffset && pos + static_cast<int64>(count) <= fBufferOffset + static_cast<int64>(fBufferFill);
    if (!inside) {
        uint64 read = 0;
        // Reads ahead as far as the buffer and the rest of the file allow: at 8192 in a file of
        // 10000 with a buffer of 4096, that is 1808 bytes.
        uint64 fill = std::min<uint64>(fAllocated, static_cast<uint64>(fLogicalSize - pos));
        fBufferFill = 0;
        VError error = fDesc->GetData(fBuffer, fill, pos, &read);
        fBufferOffset = pos;
        fBufferFill = read;
        if (error != VE_OK && read == 0)
            return error;
        // The descriptor may deliver less than asked, so the copy is limited to what really
        // arrived.
        count = std::min(count, read);
    }
    std::memcpy(out, fBuffer + (pos - fBufferOffset), static_cast<size_t>(count));
    *ioCount = count;
    return count < wanted ? VE_STREAM_EOF : VE_OK;
}

// While open, the answer includes bytes still in the buffer. On a closed stream the file is asked,
// and a failure gives 0, just like an empty file.
int64 VFileStream::DoGetSize()
{
    if (IsReading() || IsWriting())
        return fLogicalSize;
    if (fFile == nullptr)
        return 0;
    int64 size = 0;
    return fFile->GetSize(&size) == VE_OK ? size : 0;
}

VError VFileStream::DoSetSize(int64 size)
{
    // Waiting bytes go out first, otherwise a later flush could write them beyond the new end and
    // make the file grow again.
    VError error = _FlushWrites();
    if (error == VE_OK)
        error = fDesc->SetSize(size);
    if (error == VE_OK)
        fLogicalSize = size;
    return error;
}

VError VFileStream::DoSetPos(int64 pos)
{
    // The end itself is a valid position for reading; only a position beyond it is refused.
    if (IsReading())
        return pos > fLogicalSize ? VE_STREAM_EOF : VE_OK;
    // Writing: buffered bytes that lie before the new position go out; a position past the end
    // extends the file.
    if (fBufferFill > 0 && pos > fBufferOffset + static_cast<int64>(fBufferFill)) {
        VError error = _FlushWrites();
        if (error != VE_OK)
            return error;
    }
    if (pos > fLogicalSize) {
        VError error = _FlushWrites();
        if (error == VE_OK)
            error = fDesc->SetSize(pos);
        if (error != VE_OK)
            return error;
        fLogicalSize = pos;
    }
    return VE_OK;
}

}  // namespace qarn
