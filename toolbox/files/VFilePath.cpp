/*
 * Holds a path in native form, "Volume:folder:file", where a closing ':' marks a folder, and
 * converts it from and to POSIX text. Text from outside and most edits end in _Normalize, which
 * resolves steps to the parent and decides fIsValid; the queries rely on that flag and on the
 * closing ':'. An invalid path keeps its text but names nothing. VString positions count from 1,
 * with 0 for not found, while the raw unit pointers count from 0, so many methods convert between
 * the two.
 */
#include "toolbox/files/VFilePath.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VFilePath_p.h"
#include "XFilesPlatform.h"
#include "toolbox/text/HexDigit.h"

namespace qarn {

namespace {

constexpr UniChar kSeparator = u':';
constexpr VError VE_FILE_BAD_NAME = MakeVError(kCOMPONENT_TOOLBOX, 614);

// White space beyond ASCII counts too, including the no-break space 0xA0 and the line separators
// 0x2028 and 0x2029.
bool IsBlank(UniChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 ||
           c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool ContainsSeparator(const VString& name) { return name.FindUniChar(kSeparator) > 0; }

}  // namespace

namespace filepath {

bool EqualText(const VString& a, const VString& b, bool diacritical)
{
    return a.EqualToString(b, diacritical);
}

bool BeginsWithText(const VString& text, const VString& prefix, bool diacritical)
{
    return text.BeginsWith(prefix, diacritical);
}

bool EndsWithText(const VString& text, const VString& suffix, bool diacritical)
{
    return text.EndsWith(suffix, diacritical);
}

// An invalid path gives an empty string.
std::string PosixBytes(const VFilePath& path)
{
    std::string posix;
    if (path.IsValid())
        XFilePath::NativeFullPathToPosix(XPathBytes::ToBytes(path.GetPath()), posix);
    return posix;
}

// The closing '/' is what makes the result a folder: "/a" with isFolder becomes "/a/", and an
// empty string becomes "/".
VFilePath FromPosixBytes(const std::string& posix, bool isFolder)
{
    std::string full = posix;
    if (isFolder && (full.empty() || full.back() != '/'))
        full.push_back('/');
    return VFilePath(XPathBytes::FromBytes(full), FPS_POSIX);
}

}  // namespace filepath

VFilePath::VFilePath(const VString& path, FilePathStyle style, bool unused)
{
    FromFullPath(path, style, unused);
}

VFilePath::VFilePath(const VFilePath& base, const VString& relative, FilePathStyle style, bool strict)
{
    FromRelativePath(base, relative, style, strict);
}

void VFilePath::Clear()
{
    fPath.Clear();
    fIsValid = false;
}

VFilePath& VFilePath::FromFullPath(const VString& path, FilePathStyle style, bool)
{
    // Any style but POSIX is taken as native text.
    if (style != FPS_POSIX) {
        _SetAndNormalize(path);
        return *this;
    }
    std::string native;
    if (XFilePath::PosixFullPathToNative(XPathBytes::ToBytes(path), true, native)) {
        VString text;
        XPathBytes::FromBytes(native, text);
        _SetAndNormalize(text);
    } else {
        // Not a full path: kept in relative form, which begins with ':' and so is invalid.
        VString text(u':');
        VString relative;
        RelativePosixToNative(path, relative);
        text.AppendString(relative);
        _SetAndNormalize(text);
    }
    return *this;
}

// Joins base and relative as text and leaves the parent steps to _Normalize: "Disk:a:" with the
// POSIX text "../x" becomes "Disk:a::x" and then "Disk:x". Unless strict is set, a POSIX text that
// begins with '/' replaces the base altogether. With strict, a POSIX text needs a valid folder as
// its base; otherwise the text stays empty and the path invalid.
VFilePath& VFilePath::FromRelativePath(const VFilePath& base, const VString& relative, FilePathStyle style,
                                       bool strict)
{
    VString text;
    if (style == FPS_NATIVE) {
        text = base.fPath;
        text.AppendString(relative);
    } else if (style == FPS_POSIX) {
        if (!strict && relative.GetLength() > 0 && relative.GetUniChar(1) == u'/') {
            return FromFullPath(relative, FPS_POSIX);
        }
        if (!strict || (base.IsValid() && base.IsFolder())) {
            VString converted;
            RelativePosixToNative(relative, converted);
            text = base.fPath;
            text.AppendString(converted);
        }
    }
    _SetAndNormalize(text);
    return *this;
}

void VFilePath::_SetAndNormalize(const VString& text)
{
    fPath = text;
    _Normalize();
}

// Decides validity and folds runs of ':' away. Each ':' beyond the first in a run goes up one
// level: "Disk:a:b::c" becomes "Disk:a:c". Text that is empty, begins with ':', holds a NUL or
// climbs above its volume, such as "Disk::", is invalid and stays in fPath unchanged.
void VFilePath::_Normalize()
{
    const int32 length = fPath.GetLength();
    const UniChar* units = fPath.GetCPointer();
    fIsValid = false;
    if (length == 0 || units[0] == kSeparator)
        return;
    bool hasParentStep = false;
    for (int32 i = 0; i < length; ++i) {
        if (units[i] == 0)
            return;
        if (units[i] == kSeparator && i + 1 < length && units[i + 1] == kSeparator)
            hasParentStep = true;
    }
    if (hasParentStep) {
        // ends holds, for each component kept so far, the length of the text that closes it with
        // its ':'; every further ':' of a run drops the last one.
        std::vector<int32> ends;
        // The result is built apart, because units points into fPath until the very end.
        VString out;
        out.EnsureSize(length);
        int32 i = 0;
        while (i < length) {
            int32 nameEnd = i;
            while (nameEnd < length && units[nameEnd] != kSeparator)
                ++nameEnd;
            out.AppendUniChars(units + i, nameEnd - i);
            if (nameEnd == length)
                break;
            out.AppendUniChar(kSeparator);
            ends.push_back(out.GetLength());
            i = nameEnd + 1;
            for (; i < length && units[i] == kSeparator; ++i) {
                // A step above the volume leaves no path to name.
                if (ends.size() <= 1)
                    return;
                // For "Disk:a:b::c" ends holds 5, 7 and 9 here; dropping 9 cuts the text back to
                // the 7 units of "Disk:a:".
                ends.pop_back();
                out.Truncate(ends.back());
            }
        }
        fPath = out;
    }
    fIsValid = fPath.GetLength() > 0;
}

bool VFilePath::IsFolder() const
{
    return fIsValid && fPath.GetUniChar(fPath.GetLength()) == kSeparator;
}

bool VFilePath::IsFile() const
{
    return fIsValid && !fPath.IsEmpty() && fPath.GetUniChar(fPath.GetLength()) != kSeparator;
}

void VFilePath::GetPosixPath(VString& out) const
{
    out.Clear();
    if (!fIsValid)
        return;
    std::string posix;
    XFilePath::NativeFullPathToPosix(XPathBytes::ToBytes(fPath), posix);
    XPathBytes::FromBytes(posix, out);
}

bool VFilePath::HasParent() const
{
    int32 length = fPath.GetLength();
    // The search starts before the last unit, so a folder's own closing ':' does not count:
    // "Disk:" has no parent, "Disk:a:" has one.
    return fIsValid && length > 1 && fPath.FindUniChar(kSeparator, length - 1, true) > 0;
}

void VFilePath::GetParent(VFilePath& out) const
{
    out = *this;
    out.ToParent();
}

void VFilePath::GetFolder(VFilePath& out) const
{
    out = *this;
    out.ToFolder();
}

// Finds the last component as a 0-based range with an exclusive end, leaving out a folder's
// closing ':'. "Disk:a:" gives start 5 and end 6, which is "a"; a bare volume gives start 0.
void VFilePath::_LastComponent(int32& start, int32& end) const
{
    int32 length = fPath.GetLength();
    end = (length > 0 && fPath.GetUniChar(length) == kSeparator) ? length - 1 : length;
    int32 separator = end > 0 ? fPath.FindUniChar(kSeparator, end, true) : 0;
    start = separator;  // 0-based index just after the ':' at 1-based position separator
}

void VFilePath::_GetLastName(VString& out, bool withExtension) const
{
    int32 start = 0;
    int32 end = 0;
    _LastComponent(start, end);
    if (!withExtension) {
        // The dot's position counts from 1, so only a dot inside the last component is greater
        // than start. In "Disk:a.txt" it is 7 against a start of 5, and end moves to 6, leaving
        // "a". Dots in the folders before are ignored.
        int32 dot = fPath.FindUniChar(u'.', end, true);
        if (dot > start)
            end = dot - 1;
    }
    fPath.GetSubString(start + 1, end - start, out);
}

void VFilePath::GetName(VString& out) const
{
    // There is no validity check here, so even an invalid path yields its last piece of text. A
    // volume gives its name without the ':', unlike GetFolderName.
    _GetLastName(out, true);
}

void VFilePath::GetFileName(VString& out, bool withExtension) const
{
    out.Clear();
    if (IsFile())
        _GetLastName(out, withExtension);
}

void VFilePath::GetFolderName(VString& out, bool withExtension) const
{
    out.Clear();
    if (!IsFolder())
        return;
    // A volume's name is its whole path.
    if (!HasParent())
        out = fPath;
    else
        _GetLastName(out, withExtension);
}

void VFilePath::GetExtension(VString& out) const
{
    out.Clear();
    int32 start = 0;
    int32 end = 0;
    _LastComponent(start, end);
    if (end <= start)
        return;
    int32 dot = fPath.FindUniChar(u'.', end, true);
    // A dot at end is the name's last character and has no extension after it. For "Disk:a.txt"
    // the dot is 7 and end 10, so three units are taken from position 8.
    if (dot > start && dot < end)
        fPath.GetSubString(dot + 1, end - dot, out);
}

bool VFilePath::MatchExtension(const VString& extension, bool diacritical) const
{
    VString suffix(u'.');
    suffix.AppendString(extension);
    // A folder's extension stands before its closing ':', so "app" is looked for as ".app:".
    if (IsFolder())
        suffix.AppendUniChar(kSeparator);
    return filepath::EndsWithText(fPath, suffix, diacritical);
}

bool VFilePath::IsChildOf(const VFilePath& folder) const
{
    // The folder's text ends with ':', so a common beginning can only stop at a whole component:
    // "Disk:ab:" is not a child of "Disk:a:". The folder itself is excluded.
    return fIsValid && folder.IsFolder() && filepath::BeginsWithText(fPath, folder.fPath) &&
           !filepath::EqualText(fPath, folder.fPath);
}

bool VFilePath::IsChildOfRawPath(const VFilePath& folder) const
{
    return fIsValid && folder.IsFolder() && fPath.BeginsWithRawString(folder.fPath) &&
           !fPath.EqualToStringRaw(folder.fPath);
}

bool VFilePath::IsSameOrChildOf(const VFilePath& folder) const
{
    return fIsValid && folder.IsFolder() && filepath::BeginsWithText(fPath, folder.fPath);
}

int32 VFilePath::GetDepth() const
{
    if (!fIsValid)
        return 0;
    const UniChar* units = fPath.GetCPointer();
    int32 depth = 1;
    // Stops before the last unit so that a folder's closing ':' adds nothing: "Disk:" has depth 1,
    // and both "Disk:a" and "Disk:a:" have 2.
    for (int32 i = 0; i + 1 < fPath.GetLength(); ++i) {
        if (units[i] == kSeparator)
            ++depth;
    }
    return depth;
}

// Gives what follows the base, without a leading ':': "Disk:a:b:c" against "Disk:a:" leaves "b:c".
// When the path does not lie under the base, out receives the whole path and the result is false.
bool VFilePath::GetRelativePath(const VFilePath& base, VString& out) const
{
    // The base may match more or fewer units than it has ("SS" and "ß"): the rest starts after
    // what matched, not after the base's length.
    int32 matched = 0;
    if (fIsValid && base.IsFolder() && fPath.Find(base.fPath, 1, false, &matched) == 1) {
        fPath.GetSubString(matched + 1, fPath.GetLength() - matched, out);
        return true;
    }
    out = fPath;
    return false;
}

bool VFilePath::GetRelativePosixPath(const VFilePath& base, VString& out) const
{
    VString relative;
    if (GetRelativePath(base, relative)) {
        RelativeNativeToPosix(relative, out);
        return true;
    }
    GetPosixPath(out);
    return false;
}

VFilePath& VFilePath::ToParent()
{
    if (!fIsValid)
        return *this;
    int32 length = fPath.GetLength();
    // Skipping the last unit makes a folder move up, "Disk:a:" to "Disk:". A volume finds no
    // earlier ':' and is cleared.
    int32 separator = length > 1 ? fPath.FindUniChar(kSeparator, length - 1, true) : 0;
    if (separator > 0)
        fPath.Truncate(separator);
    else
        Clear();
    return *this;
}

VFilePath& VFilePath::ToFolder()
{
    if (!fIsValid)
        return *this;
    // Here the last unit is included, so a folder finds its own closing ':' and stays as it is,
    // while "Disk:a:f" becomes "Disk:a:".
    int32 separator = fPath.FindUniChar(kSeparator, fPath.GetLength(), true);
    if (separator > 0)
        fPath.Truncate(separator);
    else
        Clear();
    return *this;
}

VFilePath& VFilePath::ToSubFolder(const VString& name)
{
    // On a file or an invalid path nothing happens, and no error tells of it. An empty name leaves
    // two ':' in a row, which _Normalize takes as a step to the parent.
    if (IsFolder()) {
        fPath.AppendString(name);
        fPath.AppendUniChar(kSeparator);
        _Normalize();
    }
    return *this;
}

VFilePath& VFilePath::ToSubFile(const VString& name)
{
    if (IsFolder()) {
        fPath.AppendString(name);
        _Normalize();
    }
    return *this;
}

bool VFilePath::SetName(const VString& name)
{
    // The name is checked before the path, so a ':' in it throws even on an invalid path; an
    // invalid path alone only returns false.
    if (ContainsSeparator(name)) {
        _ThrowError(VE_FILE_BAD_NAME);
        return false;
    }
    if (!fIsValid)
        return false;
    _ReplaceLastName(name, true);
    return true;
}

bool VFilePath::SetFileName(const VString& name, bool withExtension)
{
    if (ContainsSeparator(name)) {
        _ThrowError(VE_FILE_BAD_NAME);
        return false;
    }
    if (!fIsValid)
        return false;
    // On a folder nothing is replaced: the name is added and the path becomes that of a file
    // inside it.
    if (IsFolder()) {
        fPath.AppendString(name);
        _Normalize();
        return true;
    }
    _ReplaceLastName(name, withExtension);
    return true;
}

VFilePath& VFilePath::SetFolderName(const VString& name, bool withExtension)
{
    if (IsFolder())
        _ReplaceLastName(name, withExtension);
    return *this;
}

// Swaps the last component and keeps a folder a folder. Without withExtension the old extension is
// carried over, so "Disk:a.txt" renamed to "b" becomes "Disk:b.txt". The extension and the folder
// mark have to be read before Truncate, which removes both from the text.
void VFilePath::_ReplaceLastName(const VString& name, bool withExtension)
{
    VString extension;
    if (!withExtension)
        GetExtension(extension);
    bool folder = IsFolder();
    int32 start = 0;
    int32 end = 0;
    _LastComponent(start, end);
    fPath.Truncate(start);
    fPath.AppendString(name);
    if (!extension.IsEmpty()) {
        fPath.AppendUniChar(u'.');
        fPath.AppendString(extension);
    }
    if (folder)
        fPath.AppendUniChar(kSeparator);
    _Normalize();
}

VFilePath& VFilePath::SetExtension(const VString& extension)
{
    return IsFolder() ? SetFolderExtension(extension) : SetFileExtension(extension);
}

namespace {

// Replaces, adds or (with an empty extension) removes the extension of the component that ends
// at end (0-based, exclusive).
void ReplaceExtension(VString& path, int32 start, int32 end, const VString& extension)
{
    int32 dot = path.FindUniChar(u'.', end, true);
    // Unlike GetExtension, a dot that closes the name counts here, so "a." with "txt" becomes
    // "a.txt" and not "a..txt".
    bool hasDot = dot > start && dot <= end;
    VString tail;
    // The tail is a folder's closing ':' or empty, and is put back at the end. In "Disk:a.app:"
    // end is 10 and the dot 7: the text is cut to "Disk:a.", or to "Disk:a" when the extension is
    // only removed.
    path.GetSubString(end + 1, path.GetLength() - end, tail);
    if (hasDot)
        path.Truncate(extension.IsEmpty() ? dot - 1 : dot);
    else
        path.Truncate(end);
    if (!extension.IsEmpty()) {
        if (!hasDot)
            path.AppendUniChar(u'.');
        path.AppendString(extension);
    }
    path.AppendString(tail);
}

}  // namespace

void VFilePath::_ReplaceLastExtension(const VString& extension)
{
    int32 start = 0;
    int32 end = 0;
    _LastComponent(start, end);
    ReplaceExtension(fPath, start, end, extension);
    _Normalize();
}

VFilePath& VFilePath::SetFileExtension(const VString& extension)
{
    if (IsFile())
        _ReplaceLastExtension(extension);
    return *this;
}

VFilePath& VFilePath::SetFolderExtension(const VString& extension)
{
    if (IsFolder())
        _ReplaceLastExtension(extension);
    return *this;
}

// Trims both ends of every component, not just of the whole path; blanks inside a name stay.
VFilePath& VFilePath::RemoveBlanks()
{
    if (!fIsValid)
        return *this;
    const UniChar* units = fPath.GetCPointer();
    int32 length = fPath.GetLength();
    VString out;
    out.EnsureSize(length);
    int32 i = 0;
    while (i < length) {
        int32 end = i;
        while (end < length && units[end] != kSeparator)
            ++end;
        int32 first = i;
        int32 last = end;
        while (first < last && IsBlank(units[first]))
            ++first;
        while (last > first && IsBlank(units[last - 1]))
            --last;
        out.AppendUniChars(units + first, last - first);
        if (end < length)
            out.AppendUniChar(kSeparator);
        i = end + 1;
    }
    fPath = out;
    _Normalize();
    return *this;
}

CharSet VFilePath::DebugDump(char* buffer, int32& size) const
{
    std::string text = XPathBytes::ToBytes(fPath);
    // A negative size would turn into a huge one in the cast, so it counts as 0.
    int written = std::snprintf(buffer, static_cast<size_t>(std::max(size, 0)), "%s%s", text.c_str(),
                                fIsValid ? "" : " (invalid)");
    // snprintf returns the length the full text would need, not what fitted: 20 units of text in a
    // buffer of 10 report 9, the closing NUL left out. An encoding failure, which is negative,
    // reports 0.
    size = std::clamp(written, 0, std::max(size - 1, 0));
    return CS_UTF_8;
}

// Converts text that is to follow a folder path, which already ends with ':'. One step is due for
// each '/' after a name and one for each "../", so "a/../b" becomes "a::b" and "../x" becomes
// ":x". A '/' at the end leaves a closing ':' and so a folder.
void VFilePath::RelativePosixToNative(const VString& posix, VString& outNative)
{
    const UniChar* units = posix.GetCPointer();
    const int32 length = posix.GetLength();
    outNative.Clear();
    outNative.EnsureSize(length);
    int32 pending = 0;
    // A '/' ends a name; repeated '/' and a leading '/' add no step, since "a//b" is "a/b".
    bool afterName = false;
    int32 i = 0;
    while (i < length) {
        // "./" and "../" are steps only where a component begins; in "x./y" the dot belongs to the
        // name.
        bool atComponentStart = !afterName;
        if (atComponentStart && units[i] == u'.' && i + 1 < length && units[i + 1] == u'/') {
            i += 2;
            continue;
        }
        if (atComponentStart && units[i] == u'.' && i + 2 < length && units[i + 1] == u'.' &&
            units[i + 2] == u'/') {
            ++pending;
            i += 3;
            continue;
        }
        if (units[i] == u'/') {
            if (afterName)
                ++pending;
            afterName = false;
            ++i;
            continue;
        }
        for (; pending > 0; --pending)
            outNative.AppendUniChar(kSeparator);
        // ':' and '/' change places inside names, as each is the separator of the other form.
        outNative.AppendUniChar(units[i] == u':' ? u'/' : units[i]);
        afterName = true;
        ++i;
    }
    for (; pending > 0; --pending)
        outNative.AppendUniChar(kSeparator);
}

// Each run of ':' becomes one '/' and a "../" for every ':' beyond the first, so "a::b" gives
// "a/../b".
void VFilePath::RelativeNativeToPosix(const VString& native, VString& outPosix)
{
    const UniChar* units = native.GetCPointer();
    const int32 length = native.GetLength();
    outPosix.Clear();
    if (length == 1 && units[0] == kSeparator)
        return;
    outPosix.EnsureSize(length + 8);
    int32 i = 0;
    while (i < length) {
        if (units[i] == kSeparator) {
            int32 runStart = i;
            while (i < length && units[i] == kSeparator)
                ++i;
            int32 run = i - runStart;
            // A run at the very beginning follows no name, so it writes no '/', which would make
            // the result a full path: "::a" becomes "../a".
            if (runStart > 0)
                outPosix.AppendUniChar(u'/');
            for (int32 step = 1; step < run; ++step)
                outPosix.AppendCString("../");
            continue;
        }
        outPosix.AppendUniChar(units[i] == u'/' ? u':' : units[i]);
        ++i;
    }
}

// Replaces each reserved or control character by '%' and two hexadecimal digits, so ':' becomes
// "%3A". '%' is reserved itself, which keeps the escapes unambiguous for decoding, but also means
// that encoding twice gives "%253A".
VString EncodeReservedFileCharacters(const VString& text)
{
    static constexpr char16_t kReserved[] = u"\"%*/:<>?\\|";
    auto isReserved = [](UniChar c) {
        // The length leaves out the literal's closing NUL. Each reserved character is below 0x80,
        // so two digits are enough.
        return c < 0x20 || std::char_traits<char16_t>::find(kReserved, sizeof(kReserved) / 2 - 1, c) != nullptr;
    };
    const UniChar* units = text.GetCPointer();
    const int32 length = text.GetLength();
    if (std::none_of(units, units + length, isReserved))
        return text;
    static constexpr char kHex[] = "0123456789ABCDEF";
    VString out;
    out.EnsureSize(length + 8);
    for (int32 i = 0; i < length; ++i) {
        if (isReserved(units[i])) {
            out.AppendUniChar(u'%');
            out.AppendUniChar(static_cast<UniChar>(kHex[(units[i] >> 4) & 0xF]));
            out.AppendUniChar(static_cast<UniChar>(kHex[units[i] & 0xF]));
        } else {
            out.AppendUniChar(units[i]);
        }
    }
    return out;
}

// Undoes the encoding in a single pass, and what an escape yields is not read again: "%253A"
// becomes "%3A", not ':'. Any valid pair of digits is decoded, reserved or not, so "%41" becomes
// "A".
VString DecodeReservedFileCharacters(const VString& text)
{
    if (text.FindUniChar(u'%') == 0)
        return text;
    const UniChar* units = text.GetCPointer();
    const int32 length = text.GetLength();
    VString out;
    out.EnsureSize(length);
    for (int32 i = 0; i < length; ++i) {
        // Only two hexadecimal digits make an escape: "%zz" stays as it is rather than become a
        // NUL character, which no name can hold.
        int32 high = units[i] == u'%' && i + 2 < length ? HexDigitValue(units[i + 1]) : -1;
        int32 low = high >= 0 ? HexDigitValue(units[i + 2]) : -1;
        if (low >= 0) {
            out.AppendUniChar(static_cast<UniChar>(high * 16 + low));
            // Skips the two digits; the loop's own step passes the '%'.
            i += 2;
        } else {
            out.AppendUniChar(units[i]);
        }
    }
    return out;
}

}  // namespace qarn
