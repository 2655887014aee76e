/*
 * Forwards stream operations to a blob at the stream's current position and turns short reads into
 * VE_STREAM_EOF.
 */
#include "toolbox/files/VBlobStream.h"

#include "toolbox/values/VBlob.h"

namespace qarn {

VBlobStream::VBlobStream(VBlob* blob) : fBlob(blob != nullptr ? blob : new VBlob()), fOwnsBlob(blob == nullptr) {}

VBlobStream::~VBlobStream()
{
    if (fOwnsBlob)
        delete fBlob;
}

VError VBlobStream::DoPutData(const void* buffer, uint64 size)
{
    return fBlob->PutData(buffer, size, GetPos());
}

VError VBlobStream::DoGetData(void* buffer, uint64* ioCount)
{
    // The request is saved because ioCount also receives the result: 4 bytes delivered for 10
    // wanted are left in the buffer, and VE_STREAM_EOF is returned with them.
    const uint64 wanted = *ioCount;
    VError error = fBlob->GetData(buffer, wanted, GetPos(), ioCount);
    if (error != VE_OK)
        return error;
    return *ioCount < wanted ? VE_STREAM_EOF : VE_OK;
}

int64 VBlobStream::DoGetSize()
{
    return fBlob->GetSize();
}

VError VBlobStream::DoSetSize(int64 size)
{
    return fBlob->SetSize(size);
}

VError VBlobStream::DoSetPos(int64 pos)
{
    if (pos <= fBlob->GetSize())
        return VE_OK;
    return IsWriting() ? fBlob->SetSize(pos) : VE_STREAM_EOF;
}

}  // namespace qarn
