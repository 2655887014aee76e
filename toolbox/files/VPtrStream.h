#ifndef QARN_TOOLBOX_FILES_VPTRSTREAM_H
#define QARN_TOOLBOX_FILES_VPTRSTREAM_H

#include <vector>

#include "toolbox/files/VStream.h"

namespace qarn {

// A stream over an owned memory block that grows as it is written.
class VPtrStream : public VStream {
public:
    VPtrStream() = default;
    // A stream over a copy of the given bytes, to read them back.
    VPtrStream(const void* data, uint64 size);
    ~VPtrStream() override = default;

    const uint8* GetDataPtr() const { return fData.data(); }
    uint64 GetDataSize() const { return fData.size(); }

protected:
    VError DoPutData(const void* buffer, uint64 size) override;
    VError DoGetData(void* buffer, uint64* ioCount) override;
    int64 DoGetSize() override { return static_cast<int64>(fData.size()); }
    VError DoSetSize(int64 size) override;
    VError DoSetPos(int64 pos) override;

private:
    VError _Resize(uint64 size);

    std::vector<uint8> fData;
};

}  // namespace qarn

#endif
