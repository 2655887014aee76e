#ifndef QARN_TOOLBOX_FILES_VFILEPATH_H
#define QARN_TOOLBOX_FILES_VFILEPATH_H

#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VFolder;

// How a text given to a path is read; any other value is read as native.
enum FilePathStyle : int32 {
    FPS_NATIVE = 0,
    FPS_POSIX = 1,
};

// An absolute path to a file or a folder in the native notation: components separated by ':',
// the first one the volume name (on Linux the mount point of the file system), a folder path ending
// with ':' and a run of two colons one step up. POSIX paths are converted on the way in and out;
// all path arithmetic works on the native text. A plain value: not shared, not locked.
class VFilePath : public VObject {
public:
    VFilePath() = default;
    explicit VFilePath(const VString& path, FilePathStyle style = FPS_NATIVE, bool unused = false);
    VFilePath(const VFilePath& base, const VString& relative, FilePathStyle style, bool strict = false);
    VFilePath(const VFilePath&) = default;
    VFilePath& operator=(const VFilePath&) = default;

    VFilePath& FromFullPath(const VString& path, FilePathStyle style = FPS_NATIVE, bool unused = false);
    VFilePath& FromRelativePath(const VFilePath& base, const VString& relative, FilePathStyle style,
                                bool strict = false);
    VFilePath& FromRelativePath(const VFolder& base, const VString& relative, FilePathStyle style,
                                bool strict = false);
    VFilePath& FromFilePath(const VFilePath& other) { return *this = other; }
    void Clear();

    bool IsValid() const { return fIsValid; }
    bool IsEmpty() const { return fPath.IsEmpty(); }
    bool IsFolder() const;
    bool IsFile() const;
    const VString& GetPath() const { return fPath; }
    void GetPath(VString& out) const { out = fPath; }
    void GetPosixPath(VString& out) const;
    VString GetPosixPath() const
    {
        VString out;
        GetPosixPath(out);
        return out;
    }

    bool HasParent() const;
    void GetParent(VFilePath& out) const;
    void GetFolder(VFilePath& out) const;
    void GetName(VString& out) const;
    void GetFileName(VString& out, bool withExtension = true) const;
    void GetFolderName(VString& out, bool withExtension = true) const;
    void GetExtension(VString& out) const;
    bool MatchExtension(const VString& extension, bool diacritical = false) const;
    bool IsChildOf(const VFilePath& folder) const;
    bool IsChildOfRawPath(const VFilePath& folder) const;
    bool IsSameOrChildOf(const VFilePath& folder) const;
    int32 GetDepth() const;
    bool GetRelativePath(const VFilePath& base, VString& out) const;
    bool GetRelativePosixPath(const VFilePath& base, VString& out) const;

    VFilePath& ToParent();
    VFilePath& ToFolder();
    VFilePath& ToSubFolder(const VString& name);
    VFilePath& ToSubFile(const VString& name);
    // A name containing ':' is refused with error 614 and the path left as it was.
    bool SetName(const VString& name);
    bool SetFileName(const VString& name, bool withExtension = true);
    VFilePath& SetFolderName(const VString& name, bool withExtension = true);
    VFilePath& SetExtension(const VString& extension);
    VFilePath& SetFileExtension(const VString& extension);
    VFilePath& SetFolderExtension(const VString& extension);
    VFilePath& RemoveBlanks();

    CharSet DebugDump(char* buffer, int32& size) const override;

    // The relative conversions between the notations (no file system involved).
    static void RelativePosixToNative(const VString& posix, VString& outNative);
    static void RelativeNativeToPosix(const VString& native, VString& outPosix);

private:
    void _SetAndNormalize(const VString& text);
    void _Normalize();
    // Positions (0-based) of the last component: [start, end), end excluding a folder's ':'.
    void _LastComponent(int32& start, int32& end) const;
    // The last component's name, without its extension when asked.
    void _GetLastName(VString& out, bool withExtension) const;
    // Replaces the last component's name; without withExtension the old extension is kept after
    // the new name. A folder keeps its final ':'.
    void _ReplaceLastName(const VString& name, bool withExtension);
    // Replaces, adds or (when empty) removes the last component's extension.
    void _ReplaceLastExtension(const VString& extension);

    VString fPath;
    bool fIsValid = false;
};

// Makes any text usable as one file name by writing the characters that a name cannot hold (or
// that some file systems refuse) as '%' and two hexadecimal digits; Decode reverses it.
VString EncodeReservedFileCharacters(const VString& text);
VString DecodeReservedFileCharacters(const VString& text);

}  // namespace qarn

#endif
