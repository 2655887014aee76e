/*
 * Serves one open file by forwarding calls to the platform descriptor it owns. Apart from GetPos,
 * each operation hands the platform's result to _Report, which lets success through and turns a
 * failure into a pushed file error plus the code the caller gets. A given VFile is kept referenced
 * until destruction, so its path is there for those errors.
 */
#include "toolbox/files/VFileDesc.h"

#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileError.h"
#include "XFilesPlatform.h"
#include "toolbox/values/StPackedDictionaryKey.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

VFileDesc::VFileDesc(VFile* file, FileAccess access, XFileDesc* platform)
    : fFile(file), fAccess(access), fPlatform(platform)
{
    if (fFile != nullptr)
        fFile->Retain();
}

VFileDesc::~VFileDesc()
{
    // The platform descriptor goes before the reference on the file, whose release may destroy the
    // file.
    fPlatform.reset();
    if (fFile != nullptr)
        fFile->Release();
}

VError VFileDesc::_Report(VError code, VError fallback, uint64 count, int64 offset) const
{
    if (code == VE_OK)
        return VE_OK;
    // The end of the file keeps its own code, so that readers can tell it from a failure.
    VFilePath path = fFile != nullptr ? fFile->GetPath() : VFilePath();
    VError reported = VErrorBase::EncodedNativeErrorToVError(code, fallback);
    VFileError* error = new VFileError(path, reported);
    if (fallback == VE_FILE_READ || fallback == VE_FILE_WRITE) {
        error->GetParameters().SetLong8(StPackedDictionaryKey("count"), static_cast<int64>(count));
        error->GetParameters().SetLong8(StPackedDictionaryKey("offset"), offset);
        int64 size = 0;
        // The platform is asked directly, since this class's own GetSize would push a second error
        // on failure.
        if (fPlatform->GetSize(size) == VE_OK)
            error->GetParameters().SetLong8(StPackedDictionaryKey("size"), size);
    }
    _PushRetainedError(error, code);
    return reported;
}

VError VFileDesc::GetData(void* buffer, uint64 count, int64 offset, uint64* outRead) const
{
    // Goes in as the bytes wanted and comes back as the bytes read; count stays untouched for the
    // error, so 100 wanted with 40 left gives outRead 40 and a "count" of 100.
    uint64 size = count;
    VError error = fPlatform->GetData(buffer, size, offset, true);
    if (outRead != nullptr)
        *outRead = size;
    return _Report(error, VE_FILE_READ, count, offset);
}

VError VFileDesc::PutData(const void* buffer, uint64 count, int64 offset, uint64* outWritten) const
{
    VError error = fPlatform->PutData(buffer, count, offset, true);
    // The platform gives no partial count, so any failure is told as 0 bytes.
    if (outWritten != nullptr)
        *outWritten = error == VE_OK ? count : 0;
    return _Report(error, VE_FILE_WRITE, count, offset);
}

int64 VFileDesc::GetPos() const
{
    return fPlatform->GetPos();
}

VError VFileDesc::SetPos(int64 position, bool absolute) const
{
    return _Report(fPlatform->SetPos(position, absolute), VE_FILE_WRITE_POS, 0, position);
}

VError VFileDesc::GetSize(int64* outSize) const
{
    int64 size = 0;
    VError error = fPlatform->GetSize(size);
    if (outSize != nullptr)
        *outSize = size;
    return _Report(error, VE_FILE_GET_SIZE, 0, 0);
}

VError VFileDesc::SetSize(int64 size) const
{
    return _Report(fPlatform->SetSize(size), VE_FILE_SET_SIZE, 0, size);
}

VError VFileDesc::Flush() const
{
    return _Report(fPlatform->Flush(), VE_FILE_FLUSH, 0, 0);
}

}  // namespace qarn
