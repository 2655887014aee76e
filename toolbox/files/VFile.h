#ifndef QARN_TOOLBOX_FILES_VFILE_H
#define QARN_TOOLBOX_FILES_VFILE_H

#include <string>

#include "toolbox/files/FileOptions.h"
#include "toolbox/files/IFile.h"
#include "toolbox/files/VFileSystemObject.h"
#include "toolbox/text/CharSet.h"
#include "toolbox/text/ECarriageReturnMode.h"
#include "XFilesPlatformFwd.h"

namespace qarn {

class VFileDesc;
class VFileKind;
class VFileSystem;
class VFolder;
class VURL;

extern template class VFileSystemObject<IFile, XFile>;

// A file of the file system, named by its path; the file need not exist. Immutable: operations
// that change the name or place of a file hand out a new object for the new place. Every
// operation returns 0 or the code of the file error it pushed. Used by one task at a time.
class VFile : public VFileSystemObject<IFile, XFile> {
public:
    // The file system is kept only when it authorises the path.
    explicit VFile(const VFilePath& path, VFileSystem* fileSystem = nullptr);
    VFile(const VString& path, FilePathStyle style);
    VFile(const VFolder& folder, const VString& relative, FilePathStyle style);
    VFile(const VFile& other);
    // The item a "file" URL names; an invalid path for any other URL.
    explicit VFile(const VURL& url);
    // An item whose POSIX path is already known (the iterators), used byte for byte; the file
    // system is kept only when it authorises the path.
    VFile(const VFilePath& path, const std::string& posixPath, VFileSystem* fileSystem = nullptr);
    VFile& operator=(const VFile&) = delete;

    bool Exists() const override;
    void GetNameWithoutExtension(VString& out) const override { fPath.GetFileName(out, false); }

    VError Create(uint32 options = 0) const;
    VError Open(FileAccess access, VFileDesc** outDesc, uint32 options = 0) const;
    VError Delete() const override;
    VError MoveToTrash() const;
    // Fails (601) when an item with the new name exists.
    VError Rename(const VString& name, VFile** outFile = nullptr) const;
    VError Move(const VFilePath& destination, VFile** outFile = nullptr, uint32 options = 0) const;
    VError Move(const VFile& destination, uint32 options = 0) const;
    VError Move(const VFolder& destination, VFile** outFile = nullptr, uint32 options = 0) const;
    VError CopyTo(const VFilePath& destination, VFile** outFile = nullptr, uint32 options = 0) const;
    VError CopyTo(const VFile& destination, uint32 options = 0) const;
    VError CopyTo(const VFolder& destination, VFile** outFile = nullptr, uint32 options = 0) const;
    VError CopyFrom(const VFile& source, uint32 options = 0) const;

    VError GetSize(int64* outSize) const override;
    VError GetFileAttributes(uint32& outAttributes) const;
    VError SetFileAttributes(uint32 attributes) const;
    VError MAC_MakeWritableByAll() const;
    bool MAC_IsWritableByAll() const;
    bool MAC_IsSymbolicLink() const;
    VError MAC_CreateSymbolicLink(const VFilePath& target) const;
    bool HasResourceFork() const { return false; }
    VError GetResourceForkSize(int64* outSize) const;

    VError GetContent(VMemoryBuffer& out) const override;
    VError SetContent(const void* data, uint64 size) const override;
    VError AppendContent(const void* data, uint64 size) const override;
    // Whether the file can be opened for reading and writing with an exclusive lock now; leaves
    // no error behind.
    bool IsWritable() const override;

    // Aliases are symbolic links on Linux.
    bool IsAliasFile() const;
    VError ResolveAlias(VFilePath& outTarget) const;
    static VError ResolveAliasFile(VFile** ioFile, bool deleteDangling);
    static VError ResolveAliasFile(VRefPtr<VFile>& ioFile, bool deleteDangling);
    static VFile* CreateAndResolveAlias(const VFolder& folder, const VString& relative, FilePathStyle style);
    // A symbolic link at this path to target, written relative to relativeTo when it is given.
    VError CreateAlias(const VFilePath& target, const VFilePath* relativeTo) const;

    // Whether the file's kind, known from its extension, is kind or derives from it.
    bool ConformsTo(const VFileKind& kind) const;
    bool ConformsTo(const VString& kindID) const;

    bool IsSameFile(const VFile* other) const;
    VError RevealInFinder() const;
    // Opens the file in the application the user's desktop associates with its kind.
    VError OpenWithDefaultApplication() const;
    // A new empty file in the temporary folder, named "qrn_" and 32 hexadecimal digits.
    static VFile* CreateTemporaryFile();

    XFile* GetPlatformFile() const { return fPlatform.get(); }

    static bool Init() { return true; }
    static void DeInit() {}

protected:
    ~VFile() override;

private:
    enum class ETransfer { kMove, kCopy };

    // A move or a copy to destination (a folder path gets the file's own name), reported with the
    // code of the one asked for; *outFile, when given, receives the file at its new place.
    VError _Transfer(ETransfer transfer, const VFilePath& destination, VFile** outFile, uint32 options) const;
};

}  // namespace qarn

#endif
