/*
 * Declares the abstract operations on a file: reading, replacing and appending content, times,
 * size, deletion and a writability query. They are const because they act on the file that the
 * object names, not on the object's own state.
 */
#ifndef QARN_TOOLBOX_FILES_IFILE_H
#define QARN_TOOLBOX_FILES_IFILE_H

#include "toolbox/files/IFileSystemObject.h"

namespace qarn {

class VMemoryBuffer;
class VTime;

// What a file answers through the interfaces.
class IFile : public IFileSystemObject {
public:
    virtual void GetNameWithoutExtension(VString& out) const = 0;
    virtual VError GetTimeAttributes(VTime* modification, VTime* creation = nullptr, VTime* access = nullptr) const = 0;
    virtual VError GetContent(VMemoryBuffer& out) const = 0;
    virtual VError SetContent(const void* data, uint64 size) const = 0;
    virtual VError AppendContent(const void* data, uint64 size) const = 0;
    virtual VError Delete() const = 0;
    virtual bool IsWritable() const = 0;
    virtual VError GetSize(int64* out) const = 0;
};

}  // namespace qarn

#endif
