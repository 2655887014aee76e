#ifndef QARN_TOOLBOX_FILES_VFILESTREAM_H
#define QARN_TOOLBOX_FILES_VFILESTREAM_H

#include "toolbox/files/FileOptions.h"
#include "toolbox/files/VStream.h"

namespace qarn {

class VFile;
class VFileDesc;

// A file read and written through one buffer (32 KiB unless set). Transfers larger than the
// buffer go straight to the file.
class VFileStream : public VStream {
public:
    static constexpr uint64 kDefaultBufferSize = 0x8000;

    VFileStream(const VFile* file, uint32 openOptions = 0);
    ~VFileStream() override;

    VError SetBufferSize(uint64 size);
    uint64 GetBufferSize() const { return fBufferSize; }

protected:
    VError DoOpenReading() override;
    VError DoOpenWriting() override;
    VError DoCloseReading() override;
    VError DoCloseWriting(bool setSize) override;
    VError DoPutData(const void* buffer, uint64 size) override;
    VError DoGetData(void* buffer, uint64* ioCount) override;
    int64 DoGetSize() override;
    VError DoSetSize(int64 size) override;
    VError DoSetPos(int64 pos) override;
    VError DoFlush() override;

private:
    // Opens the file unless a descriptor is open already, and takes its size as the logical size.
    VError _OpenFile(FileAccess access, uint32 options);
    VError _AllocateBuffer(uint64 wanted);
    void _DropBuffer();
    VError _FlushWrites();
    void _CloseDesc();

    VFile* fFile = nullptr;
    uint32 fOpenOptions = 0;
    VFileDesc* fDesc = nullptr;
    uint8* fBuffer = nullptr;
    uint64 fBufferSize = kDefaultBufferSize;
    uint64 fAllocated = 0;
    // Reading: the file offset of the buffer's first byte and the bytes it holds.
    // Writing: the file offset the buffered bytes go to and how many wait.
    int64 fBufferOffset = 0;
    uint64 fBufferFill = 0;
    int64 fLogicalSize = 0;
};

}  // namespace qarn

#endif
