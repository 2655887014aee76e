#ifndef QARN_TOOLBOX_FILES_VFILEITERATOR_H
#define QARN_TOOLBOX_FILES_VFILEITERATOR_H

#include <memory>

#include "toolbox/files/FileOptions.h"
#include "toolbox/kernel/IRefCountable.h"
#include "XFilesPlatformFwd.h"

namespace qarn {

class VFile;
class VFileSystem;
class VFolder;

// Walks the files or the sub-folders of one folder, in the directory's own order. The first item
// is fetched when the iterator is made; Next releases the current item and fetches the next.
// "." and ".." never appear; invisible items only with FI_WANT_INVISIBLES.
template <class Item>
class VFSObjectIterator {
public:
    VFSObjectIterator(const VFolder* folder, uint32 options);
    ~VFSObjectIterator();
    VFSObjectIterator(const VFSObjectIterator&) = delete;
    VFSObjectIterator& operator=(const VFSObjectIterator&) = delete;

    // The current item (held by the iterator), or null at the end.
    Item* Current() const { return fCurrent.Get(); }
    Item* Next();
    bool IsValid() const { return fCurrent.Get() != nullptr; }
    explicit operator bool() const { return IsValid(); }
    // Items yielded so far.
    int32 GetCount() const { return fCount; }

private:
    void _Fetch();

    std::unique_ptr<XFSObjectIterator> fWalker;
    // The folder's root, handed to each item that lies inside it.
    VRefPtr<VFileSystem> fFileSystem;
    VRefPtr<Item> fCurrent;
    int32 fCount = 0;
};

// The file iterator never yields folders, the folder iterator never files.
class VFileIterator : public VFSObjectIterator<VFile> {
public:
    explicit VFileIterator(const VFolder* folder, uint32 options = FI_WANT_FILES)
        : VFSObjectIterator<VFile>(folder, (options & ~uint32(FI_WANT_FOLDERS)))
    {
    }
};

class VFolderIterator : public VFSObjectIterator<VFolder> {
public:
    explicit VFolderIterator(const VFolder* folder, uint32 options = FI_WANT_FOLDERS)
        : VFSObjectIterator<VFolder>(folder, (options & ~uint32(FI_WANT_FILES)))
    {
    }
};

extern template class VFSObjectIterator<VFile>;
extern template class VFSObjectIterator<VFolder>;

}  // namespace qarn

#endif
