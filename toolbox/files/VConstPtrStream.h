#ifndef QARN_TOOLBOX_FILES_VCONSTPTRSTREAM_H
#define QARN_TOOLBOX_FILES_VCONSTPTRSTREAM_H

#include "toolbox/files/VStream.h"

namespace qarn {

// Reads a caller's constant block in place; the block must outlive the stream. Writing is
// refused.
class VConstPtrStream : public VStream {
public:
    VConstPtrStream(const void* data, uint64 size) : fData(static_cast<const uint8*>(data)), fSize(size)
    {
        SetReadOnly(true);
    }

protected:
    VError DoOpenWriting() override { return VE_STREAM_CANNOT_WRITE; }
    VError DoPutData(const void*, uint64) override { return VE_STREAM_CANNOT_WRITE; }
    VError DoGetData(void* buffer, uint64* ioCount) override;
    int64 DoGetSize() override { return static_cast<int64>(fSize); }
    VError DoSetSize(int64) override { return VE_STREAM_CANNOT_WRITE; }
    VError DoSetPos(int64 pos) override { return static_cast<uint64>(pos) > fSize ? VE_STREAM_EOF : VE_OK; }

private:
    const uint8* fData;
    uint64 fSize;
};

}  // namespace qarn

#endif
