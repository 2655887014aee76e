#include "toolbox/platform/linux/XLinuxTreeListing.h"

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "toolbox/platform/linux/XLinuxTreeWalker.h"

namespace qarn {

// Notes each item as the walk reaches it; nothing of the tree is changed.
class XLinuxTreeListing::Lister : public XLinuxTreeWalker::Visitor {
public:
    explicit Lister(XLinuxTreeListing& listing) : fListing(listing) {}

    VError EnterFolder(const XLinuxTreeWalker::Entry& entry, int /*opened*/) override { return _Note(entry); }
    VError LeaveFolder(const XLinuxTreeWalker::Entry& /*entry*/, int /*opened*/) override { return VE_OK; }
    VError VisitItem(const XLinuxTreeWalker::Entry& entry) override { return _Note(entry); }

private:
    VError _Note(const XLinuxTreeWalker::Entry& entry)
    {
        const struct stat& info = *entry.info;
        fListing.fItems.push_back({info.st_dev, info.st_ino, static_cast<mode_t>(info.st_mode & S_IFMT),
                                   static_cast<uint32>(entry.depth), static_cast<uint32>(fListing.fNames.size())});
        fListing.fNames.append(entry.name, std::strlen(entry.name) + 1);
        // Allocated blocks, so that the holes of sparse files, which a copy keeps, count for
        // nothing.
        fListing.fBytesOnDisk += static_cast<int64>(info.st_blocks) * 512;
        if (S_ISREG(info.st_mode))
            fListing.fDataBytes += static_cast<uint64>(info.st_size);
        return VE_OK;
    }

    XLinuxTreeListing& fListing;
};

XLinuxTreeListing::~XLinuxTreeListing()
{
    if (fHoldingFolder >= 0)
        ::close(fHoldingFolder);
}

void XLinuxTreeListing::_Clear()
{
    fItems.clear();
    fItems.shrink_to_fit();
    fNames.clear();
    fNames.shrink_to_fit();
    fBytesOnDisk = 0;
    fDataBytes = 0;
}

VError XLinuxTreeListing::List(int holdingFolder, const std::string& name, const std::string& path)
{
    _Clear();
    if (fHoldingFolder >= 0)
        ::close(fHoldingFolder);
    fHoldingFolder = holdingFolder;
    fPath = path;
    Lister lister(*this);
    // An item gone while it is listed fails the listing, as it would fail a copy made meanwhile.
    XLinuxTreeWalker walker(lister, {/*stayOnFileSystem=*/false, /*skipVanished=*/false});
    VError error = walker.Walk(fHoldingFolder, name.c_str());
    if (error != VE_OK)
        _Clear();
    return error;
}

}  // namespace qarn
