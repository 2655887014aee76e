#ifndef QARN_TOOLBOX_FILES_VPTRSTREAM_H
#define QARN_TOOLBOX_FILES_VPTRSTREAM_H

#include "toolbox/files/VStream.h"
#include "toolbox/kernel/VMemoryBuffer.h"

namespace qarn {

// A stream over an owned memory buffer that grows as it is written, by the buffer's amortised
// enlargement.
class VPtrStream : public VStream {
public:
    VPtrStream() = default;
    // A stream over a copy of the given bytes, to read them back.
    VPtrStream(const void* data, uint64 size);
    ~VPtrStream() override = default;

    const uint8* GetDataPtr() const { return static_cast<const uint8*>(fData.GetDataPtr()); }
    uint64 GetDataSize() const { return fData.GetDataSize(); }

protected:
    VError DoPutData(const void* buffer, uint64 size) override;
    VError DoGetData(void* buffer, uint64* ioCount) override;
    int64 DoGetSize() override { return static_cast<int64>(fData.GetDataSize()); }
    VError DoSetSize(int64 size) override;
    VError DoSetPos(int64 pos) override;

private:
    VMemoryBuffer fData;
};

}  // namespace qarn

#endif
