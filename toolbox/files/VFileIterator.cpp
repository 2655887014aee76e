/*
 * Turns the platform's directory walk into reference-counted file or folder objects, one at a
 * time. The constructor and Next both go through _Fetch, which drops the current item before it
 * asks the walker for another.
 */
#include "toolbox/files/VFileIterator.h"

#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileSystem.h"
#include "toolbox/files/VFolder.h"
#include "XFilesPlatform.h"

namespace qarn {

template <class Item>
VFSObjectIterator<Item>::VFSObjectIterator(const VFolder* folder, uint32 options)
{
    // A null folder, or a path that names no folder, leaves fWalker null, so the iterator starts
    // at its end.
    if (folder != nullptr && folder->GetPath().IsFolder()) {
        fWalker = std::make_unique<XFSObjectIterator>(folder->GetPosixPathBytes(), options);
        fFileSystem = VRefPtr<VFileSystem>(folder->GetFileSystem());
    }
    _Fetch();
}

template <class Item>
VFSObjectIterator<Item>::~VFSObjectIterator() = default;

template <class Item>
Item* VFSObjectIterator<Item>::Next()
{
    _Fetch();
    return fCurrent.Get();
}

template <class Item>
void VFSObjectIterator<Item>::_Fetch()
{
    fCurrent = VRefPtr<Item>();
    if (fWalker == nullptr)
        return;
    std::string posix;
    std::string native;
    bool isFolder = false;
    if (!fWalker->Next(posix, native, isFolder)) {
        // An exhausted walker gives its directory back at once.
        fWalker.reset();
        return;
    }
    fCurrent.Adopt(new Item(VFilePath(XPathBytes::FromBytes(native)), posix, fFileSystem.Get()));
    ++fCount;
}

// The member bodies are visible only here, so each item type needs its own line.
template class VFSObjectIterator<VFile>;
template class VFSObjectIterator<VFolder>;

}  // namespace qarn
