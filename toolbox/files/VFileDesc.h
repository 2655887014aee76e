#ifndef QARN_TOOLBOX_FILES_VFILEDESC_H
#define QARN_TOOLBOX_FILES_VFILEDESC_H

#include <memory>

#include "toolbox/files/FileOptions.h"
#include "toolbox/values/VObject.h"
#include "XFilesPlatformFwd.h"

namespace qarn {

class VFile;

// An open file, handed out by VFile::Open. Reads and writes are positional; a failure pushes a
// file error for the file (213 to 219) with the system's cause below it. Closes when destroyed.
class VFileDesc : public VObject {
public:
    VFileDesc(VFile* file, FileAccess access, XFileDesc* platform);
    ~VFileDesc() override;
    VFileDesc(const VFileDesc&) = delete;
    VFileDesc& operator=(const VFileDesc&) = delete;

    // Reads count bytes at offset; outRead (when given) receives the bytes read. Fewer bytes than
    // asked give 'qarn' 200 (end of file).
    VError GetData(void* buffer, uint64 count, int64 offset, uint64* outRead = nullptr) const;
    VError PutData(const void* buffer, uint64 count, int64 offset, uint64* outWritten = nullptr) const;
    int64 GetPos() const;
    VError SetPos(int64 position, bool absolute = true) const;
    VError GetSize(int64* outSize) const;
    VError SetSize(int64 size) const;
    VError Flush() const;

    FileAccess GetMode() const { return fAccess; }
    VFile* GetParentVFile() const { return fFile; }
    XFileDesc* GetPlatformDesc() const { return fPlatform.get(); }

private:
    VError _Report(VError code, VError fallback, uint64 count, int64 offset) const;

    VFile* fFile;
    FileAccess fAccess;
    std::unique_ptr<XFileDesc> fPlatform;
};

}  // namespace qarn

#endif
