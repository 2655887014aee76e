// Paths come from command lines, property lists and directory entries: any bytes at all. The
// byte-to-text mapping of names must give every byte back, the native path arithmetic must keep
// its invariants, and the mount table's line reader must take any line.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzEnvironment.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/platform/linux/XLinuxFilePath.h"
#include "toolbox/platform/linux/XLinuxVolumes.h"
#include "toolbox/platform/posix/XPosixPath.h"

using namespace qarn;

namespace {

void Check(bool condition, const char* what)
{
    if (!condition)
        fuzz::Fail(what);
}

// An invalid path passes, since the rules below bind only valid ones; callers can therefore hand
// over the result of an edit or a join without testing it first.
void CheckNormalised(const VFilePath& path)
{
    if (!path.IsValid())
        return;
    const VString& text = path.GetPath();
    // Characters count from 1, so index 1 is the first one; the emptiness test comes first so that
    // it is there to read.
    Check(!text.IsEmpty() && text.GetUniChar(1) != u':', "a valid path begins with a separator");
    // Positions start at 1, so a find that gives 0 means the text is absent.
    Check(text.FindRawString(VString("::")) == 0, "a valid path keeps a parent step");
    Check(text.FindUniChar(0) == 0, "a valid path holds a NUL");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    VString text = XPosixPath::FromBytes(bytes);
    // The comparison covers the length too, so NUL bytes inside the input must also come back.
    Check(XPosixPath::ToBytes(text) == bytes, "a name's bytes do not come back");
    XPosixPath::NameBeginsWithDot(bytes);

    std::string mountPoint;
    std::string type;
    // The mount point is held to the rule only when the line is accepted.
    if (XLinuxVolumes::ParseMountInfoLine(bytes, mountPoint, type))
        Check(!mountPoint.empty() && mountPoint.front() == '/', "a mount point is not absolute");

    VFilePath path(text);
    CheckNormalised(path);
    if (path.IsValid()) {
        int32 depth = path.GetDepth();
        VString out;
        path.GetName(out);
        path.GetFileName(out, false);
        path.GetFolderName(out, false);
        path.GetExtension(out);
        path.GetPosixPath(out);
        VFilePath parent;
        path.GetParent(parent);
        CheckNormalised(parent);
        // A path of depth 3 must have a parent of depth 2; a parent left invalid passes.
        Check(!parent.IsValid() || parent.GetDepth() == depth - 1, "a parent is not one level up");
        Check(!parent.IsValid() || path.IsChildOfRawPath(parent), "a path is not a child of its parent");
        // The edits pile up on a copy, each checked in turn, because the join below needs the path
        // as it was parsed.
        VFilePath edited(path);
        edited.SetExtension(VString("ext"));
        CheckNormalised(edited);
        edited.SetFileName(VString("name"), false);
        CheckNormalised(edited);
        edited.RemoveBlanks();
        CheckNormalised(edited);
        // The same input serves as base and as relative POSIX tail.
        VFilePath joined(path, text, FPS_POSIX, true);
        CheckNormalised(joined);
    }

    VString converted;
    VFilePath::RelativePosixToNative(text, converted);
    VFilePath::RelativeNativeToPosix(text, converted);
    std::string posix;
    XLinuxFilePath::NativeFullPathToPosix(bytes, posix);
    // This must hold for every input, the empty one included.
    Check(!posix.empty() && posix.front() == '/', "a POSIX path is not absolute");

    Check(DecodeReservedFileCharacters(EncodeReservedFileCharacters(text)).EqualToStringRaw(text),
          "decoding does not undo encoding");
    // Text that was never encoded only has to be decoded without a crash; its result is not
    // compared.
    DecodeReservedFileCharacters(text);
    return 0;
}
