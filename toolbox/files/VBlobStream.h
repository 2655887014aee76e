#ifndef QARN_TOOLBOX_FILES_VBLOBSTREAM_H
#define QARN_TOOLBOX_FILES_VBLOBSTREAM_H

#include "toolbox/files/VStream.h"

namespace qarn {

class VBlob;

// A stream over a blob: reads and writes go to the blob's bytes at the position, and the
// stream's size is the blob's. A caller's blob must outlive the stream; without one the stream
// owns a new empty blob.
class VBlobStream : public VStream {
public:
    explicit VBlobStream(VBlob* blob = nullptr);
    ~VBlobStream() override;

    VBlob* GetBlob() const { return fBlob; }

protected:
    VError DoPutData(const void* buffer, uint64 size) override;
    VError DoGetData(void* buffer, uint64* ioCount) override;
    int64 DoGetSize() override;
    VError DoSetSize(int64 size) override;
    // Past the end while writing, the blob grows to the position (zero-filled); while reading
    // that is the end of the stream.
    VError DoSetPos(int64 pos) override;

private:
    VBlob* fBlob;
    bool fOwnsBlob;
};

}  // namespace qarn

#endif
