/*
 * Keeps a URL as one unescaped text plus the positions of its six parts, and converts between such
 * URLs and file paths. Text or a path coming in is stored and split by _BuildURLArray; text given
 * as encoded is then unescaped part by part by _DecodeParts. Getters cut a part out by position
 * and escape it on request, while setters join all parts into a new text and split it again.
 * Positions fit only the current fURL, so changing it calls for a new split or shifted positions,
 * and the escaped copy in fEncodedURL must not outlive the text it was given with.
 */
#include "toolbox/files/VURL.h"

#include <cstring>
#include <memory>
#include <string>

#include "toolbox/files/VFilePath.h"
#include "toolbox/files/VFolder.h"
#include "XFilesPlatform.h"
#include "toolbox/text/HexDigit.h"

namespace qarn {

namespace {

// The 86 characters a URL may hold as they are.
constexpr char kURLSafeCharacters[] =
    ":/?#[]@!$&'()*+,;=0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-._~%";

// The zero test is needed because strchr also finds the terminator of the list. The 0x7F test must
// precede the cast, which would cut U+0141 down to 'A'. A '%' passes whether or not digits follow
// it.
bool IsURLSafe(const VString& text)
{
    for (int32 i = 0; i < text.GetLength(); ++i) {
        UniChar c = text.GetCPointer()[i];
        if (c == 0 || c > 0x7F || std::strchr(kURLSafeCharacters, static_cast<char>(c)) == nullptr)
            return false;
    }
    return true;
}

// The byte of an escape "%XY" at index i of units, or -1.
int32 EscapedByte(const UniChar* units, int32 length, int32 i)
{
    // Both digits must lie inside the text: "%41" has length 3 and gives 0x41, while "%4" at the
    // end gives -1 without a read past the end.
    if (units[i] != u'%' || i + 2 >= length)
        return -1;
    int32 high = HexDigitValue(units[i + 1]);
    int32 low = HexDigitValue(units[i + 2]);
    return (high < 0 || low < 0) ? -1 : (high << 4) | low;
}

enum class EscapeSet { General, Path, FilePath };

// '%' is in the set, so the input must be unescaped text: "50%" becomes "50%25", and text that is
// already escaped would be escaped twice, "%20" becoming "%2520".
bool NeedsEscape(uint8 byte, EscapeSet set)
{
    if (byte < 32 || byte > 126)
        return true;
    switch (byte) {
        case '<':
        case '>':
        case '"':
        case '#':
        case '%':
        case '{':
        case '}':
        case '|':
        case '\\':
        case '^':
        case '`':
        case ' ':
            return true;
        case '[':
        case ']':
            // The general set leaves brackets alone because a network location needs them around
            // an IPv6 host.
            return set != EscapeSet::General;
        // In a path made from a file path these are the path's own characters; left as they are,
        // they would start parameters or a query when the URL is read again.
        case ';':
        case '?':
            return set == EscapeSet::FilePath;
        default:
            return false;
    }
}

void EscapeText(VString& ioText, EscapeSet set)
{
    // A file name's bytes that are not UTF-8 are escaped as the bytes they are.
    std::string bytes = XPathBytes::ToBytes(ioText);
    static const char kDigits[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(bytes.size());
    for (char c : bytes) {
        uint8 byte = static_cast<uint8>(c);
        if (NeedsEscape(byte, set)) {
            escaped.push_back('%');
            // The high four bits come first: a space, 0x20, is written as "%20".
            escaped.push_back(kDigits[byte >> 4]);
            escaped.push_back(kDigits[byte & 0x0F]);
        } else {
            escaped.push_back(c);
        }
    }
    // Bytes above 126 have been turned into escapes by now, so the result is pure ASCII whatever
    // the input held.
    ioText.FromBlock(escaped.data(), escaped.size(), CS_US_ASCII);
}

// The escapes of a file path's text become the path's bytes, exactly: a byte that is not UTF-8
// stays that byte instead of being read as another character.
void DecodeFilePath(VString& ioText)
{
    // units points into ioText, so the result is gathered in bytes and ioText is written only
    // after the last read.
    const UniChar* units = ioText.GetCPointer();
    int32 length = ioText.GetLength();
    std::string bytes;
    bytes.reserve(static_cast<size_t>(length));
    for (int32 i = 0; i < length;) {
        int32 byte = EscapedByte(units, length, i);
        if (byte >= 0) {
            bytes.push_back(static_cast<char>(byte));
            i += 3;
            continue;
        }
        // Starting at i + 1 makes sure the loop moves on even when units[i] is a '%' that begins
        // no escape; that '%' is kept as plain text. "100%" is taken as "100" and then "%".
        int32 end = i + 1;
        while (end < length && units[end] != u'%')
            ++end;
        VString plain;
        plain.FromUniString(units + i, end - i);
        XPathBytes::AppendBytes(plain, bytes);
        i = end;
    }
    XPathBytes::FromBytes(bytes, ioText);
}

bool EqualsIgnoringASCIICase(const VString& text, const char* word)
{
    return text.CompareToStringRawCase(VString(word)) == CR_EQUAL;
}

void ExchangeUnits(VString& ioText, UniChar from, UniChar to)
{
    ioText.Exchange(from, to);
}

// [user[:password]@]host[:port], an IPv6 host in brackets.
struct NetLocation {
    // All four stay text, and one that is absent stays empty. The port is checked for digits only
    // in VURL::GetPortNumber.
    VString user;
    VString password;
    VString host;
    VString port;
};

// Works with 1-based positions, where 0 means not found. "me:pw@host:80" is cut at '@' first, so
// the colon between user and password is not mistaken for the one before the port.
NetLocation ParseNetLocation(const VString& location)
{
    NetLocation parsed;
    VString rest = location;
    int32 at = rest.FindUniChar(u'@');
    if (at > 0) {
        VString credentials = rest.Before(at);
        rest = rest.After(at);
        int32 colon = credentials.FindUniChar(u':');
        if (colon > 0) {
            parsed.user = credentials.Before(colon);
            parsed.password = credentials.After(colon);
        } else {
            parsed.user = credentials;
        }
    }
    int32 portSearchStart = 1;
    if (rest.GetUniChar(1) == u'[') {
        int32 close = rest.FindUniChar(u']');
        if (close > 0) {
            // For "[::1]:8080" the closing bracket is at 5, so three characters from position 2
            // give "::1", and the ':' at 6 starts the port. Returning here keeps the colons inside
            // the address from being searched for a port.
            rest.GetSubString(2, close - 2, parsed.host);
            portSearchStart = close + 1;
            if (rest.GetUniChar(portSearchStart) == u':')
                parsed.port = rest.After(portSearchStart);
            return parsed;
        }
    }
    // Reached also when a '[' has no closing bracket; the text is then cut at its first colon like
    // an ordinary host.
    int32 colon = rest.FindUniChar(u':', portSearchStart);
    if (colon > 0) {
        parsed.host = rest.Before(colon);
        parsed.port = rest.After(colon);
    } else {
        parsed.host = rest;
    }
    return parsed;
}

}  // namespace

VURL::VURL(const VString& text, bool encoded)
{
    FromString(text, encoded);
}

VURL::VURL(const VFilePath& path)
{
    FromFilePath(path);
}

VURL::VURL(const VString& path, EURLPathStyle style, const VString& base)
{
    FromFilePath(path, style, base);
}

VURL::VURL(const VFolder& folder, const VString& relative, EURLPathStyle style)
{
    FromRelativePath(folder, relative, style);
}

void VURL::Clear()
{
    fURL.Clear();
    fEncodedURL.Clear();
    for (Part& part : fParts)
        part = Part();
    // An empty URL counts as valid, the same state that _BuildURLArray gives for an empty text.
    fIsValid = true;
    fFilePathRules = false;
}

void VURL::FromString(const VString& text, bool encoded)
{
    fURL = text;
    fEncodedURL.Clear();
    // The given escaped form is kept only if it could be handed out unchanged. GetAbsoluteURL then
    // returns the caller's own spelling, such as "%7E", which a rebuild would write as '~'.
    if (encoded && IsURLSafe(text))
        fEncodedURL = text;
    // Splitting comes before unescaping, so that a "%3F" inside the path is not taken for the '?'
    // that starts a query.
    _BuildURLArray(false);
    if (encoded)
        _DecodeParts();
}

void VURL::FromString(const VString& text, const VString& base, bool encoded)
{
    if (text.FindRawString(VString("://")) > 0 || base.IsEmpty()) {
        FromString(text, encoded);
        return;
    }
    // One slash between them, whether the base ends with one or the text begins with one.
    VString joined = base;
    bool baseSlash = base.GetUniChar(base.GetLength()) == u'/';
    bool textSlash = text.GetUniChar(1) == u'/';
    if (baseSlash && textSlash)
        joined.AppendString(text.After(1));
    else {
        if (!baseSlash && !textSlash)
            joined.AppendUniChar(u'/');
        joined.AppendString(text);
    }
    FromString(joined, encoded);
}

void VURL::FromFilePath(const VFilePath& path)
{
    VString posix = path.GetPosixPath();
    if (posix.IsEmpty()) {
        Clear();
        return;
    }
    VString text;
    if (posix.BeginsWithRawString(VString("//"))) {
        text = VString("file:");
    } else {
        text = VString("file://");
        if (posix.GetUniChar(1) != u'/')
            text.AppendUniChar(u'/');
    }
    text.AppendString(posix);
    fURL = text;
    fEncodedURL.Clear();
    _BuildURLArray(true);
}

void VURL::FromFilePath(const VString& path, EURLPathStyle style, const VString& base)
{
    VString slashed = path;
    if (style == eURL_WIN_STYLE)
        ExchangeUnits(slashed, u'\\', u'/');
    else if (style == eURL_HFS_STYLE)
        VFilePath::RelativeNativeToPosix(path, slashed);
    if (slashed.BeginsWithRawString(VString("//")))
        slashed = slashed.After(2);
    else if (slashed.GetUniChar(1) != u'/')
        slashed.Insert(u'/', 1);
    fURL = base;
    fURL.AppendString(slashed);
    fEncodedURL.Clear();
    _BuildURLArray(true);
}

void VURL::FromRelativePath(const VFolder& folder, const VString& relative, EURLPathStyle style)
{
    VString slashed = relative;
    if (style == eURL_WIN_STYLE)
        ExchangeUnits(slashed, u'\\', u'/');
    // Only the Windows notation is rewritten above, because VFilePath can be told to read the
    // native one itself.
    VFilePath path(folder.GetPath(), slashed, style == eURL_HFS_STYLE ? FPS_NATIVE : FPS_POSIX, false);
    FromFilePath(path);
}

// Finds the parts of fURL and stores them as 1-based start and length, discarding the earlier
// ones. With filePath set, everything after the network location is path. It leaves fEncodedURL
// alone, so callers that change the text clear that themselves.
void VURL::_BuildURLArray(bool filePath)
{
    for (Part& part : fParts)
        part = Part();
    fFilePathRules = filePath;
    const UniChar* units = fURL.GetCPointer();
    const int32 length = fURL.GetLength();
    if (length == 0) {
        fIsValid = true;
        return;
    }

    int32 pathStart = 0;  // 0-based
    // The search result is 1-based with 0 for not found, so this is the 0-based index of the ':'
    // or -1. The same number is the length of the scheme.
    int32 separator = VString::FindRawString(units, length, u"://", 3) - 1;
    bool hasScheme = separator >= 1;
    for (int32 i = 0; hasScheme && i < separator; ++i) {
        if (units[i] == u'/' || units[i] == u':')
            hasScheme = false;
    }
    if (hasScheme) {
        fParts[kScheme] = Part{1, separator};
        int32 netStart = separator + 3;
        int32 slash = netStart;
        while (slash < length && units[slash] != u'/')
            ++slash;
        fParts[kNetLocation] = Part{netStart + 1, slash - netStart};
        fIsValid = slash < length;
        pathStart = fIsValid ? slash + 1 : length;
    } else {
        fIsValid = false;
    }

    // The fragment starts at the first '#', the query at the first '?' before it, the parameters
    // at the first ';' before both.
    int32 end = length;
    if (!filePath) {
        // The lambda sees end by reference, so each search stops where the previous part began.
        // This is why a '?' after the '#' stays in the fragment.
        auto first = [&](UniChar c) {
            for (int32 i = pathStart; i < end; ++i) {
                if (units[i] == c)
                    return i;
            }
            return -1;
        };
        const EPart delimited[] = {kFragment, kQuery, kParameters};
        const UniChar delimiters[] = {u'#', u'?', u';'};
        for (int32 k = 0; k < 3; ++k) {
            int32 at = first(delimiters[k]);
            if (at >= 0) {
                fParts[delimited[k]] = Part{at + 2, end - at - 1};
                end = at;
            }
        }
    }
    fParts[kPath] = Part{pathStart + 1, end - pathStart};
}

// Replaces each part of fURL by its unescaped text and corrects the positions. It must run once,
// right after the split; a second pass would unescape text that is already plain.
void VURL::_DecodeParts()
{
    VString scheme;
    _GetPart(kScheme, scheme);
    // A URL without a scheme is treated like a "file" URL, as in GetFilePath, so its path keeps
    // its exact bytes.
    bool filePathBytes = scheme.IsEmpty() || EqualsIgnoringASCIICase(scheme, "file");
    // Going from the last part to the first leaves the positions of the parts still to be decoded
    // untouched.
    for (int32 index = kFragment; index >= kScheme; --index) {
        Part& part = fParts[index];
        if (part.length <= 0)
            continue;
        VString text;
        fURL.GetSubString(part.start, part.length, text);
        if (index == kPath && filePathBytes)
            DecodeFilePath(text);
        else
            Decode(text);
        fURL.Replace(text, part.start, part.length);
        int32 delta = text.GetLength() - part.length;
        part.length = text.GetLength();
        for (int32 later = index + 1; later < kPartCount; ++later) {
            if (fParts[later].length > 0)
                fParts[later].start += delta;
        }
    }
}

// A length of 0 stands for an absent part, so "a?" and "a" both report an empty query.
void VURL::_GetPart(EPart part, VString& out) const
{
    if (fParts[part].length <= 0)
        out.Clear();
    else
        fURL.GetSubString(fParts[part].start, fParts[part].length, out);
}

void VURL::_GetEncodedPart(EPart part, VString& out) const
{
    _GetPart(part, out);
    // Network locations use the general set for their brackets; a path under the file path rules
    // also has ';' and '?' escaped, since there they are not delimiters.
    EscapeSet set = EscapeSet::Path;
    if (part == kNetLocation)
        set = EscapeSet::General;
    else if (part == kPath && fFilePathRules)
        set = EscapeSet::FilePath;
    EscapeText(out, set);
}

// On another scheme or a zero byte out is cleared; otherwise out is filled and its own validity is
// the result.
bool VURL::GetFilePath(VFilePath& out) const
{
    VString scheme;
    _GetPart(kScheme, scheme);
    if (!scheme.IsEmpty() && !EqualsIgnoringASCIICase(scheme, "file")) {
        out.Clear();
        return false;
    }
    VString path;
    _GetPart(kPath, path);
    // No file name holds a zero byte; the system would read the path only up to it.
    if (path.FindUniChar(0) > 0) {
        out.Clear();
        return false;
    }
    // The path part of a "file" URL leaves out the slash after the network location, so it is put
    // back to make the path absolute.
    path.Insert(u'/', 1);
    out.FromFullPath(path, FPS_POSIX);
    return out.IsValid();
}

void VURL::_Rebuild(VString& out, bool encoded) const
{
    auto part = [&](EPart which) {
        VString text;
        if (encoded)
            _GetEncodedPart(which, text);
        else
            _GetPart(which, text);
        return text;
    };
    out.Clear();
    if (fParts[kScheme].length > 0) {
        out.AppendString(part(kScheme));
        out.AppendCString("://");
        out.AppendString(part(kNetLocation));
        out.AppendUniChar(u'/');
    }
    out.AppendString(part(kPath));
    const EPart trailing[] = {kParameters, kQuery, kFragment};
    const UniChar marks[] = {u';', u'?', u'#'};
    for (int32 k = 0; k < 3; ++k) {
        VString text = part(trailing[k]);
        if (!text.IsEmpty()) {
            out.AppendUniChar(marks[k]);
            out.AppendString(text);
        }
    }
}

void VURL::GetAbsoluteURL(VString& out, bool encoded) const
{
    if (!encoded || fURL.EqualToStringRaw(VString("about:blank"))) {
        out = fURL;
        return;
    }
    // The text kept by FromString is preferred to a rebuild, since it shows exactly the escapes
    // that were given.
    if (!fEncodedURL.IsEmpty()) {
        out = fEncodedURL;
        return;
    }
    _Rebuild(out, true);
}

void VURL::GetRelativeURL(VString& out, bool encoded) const
{
    // The escaped form is always built from the parts here, without fEncodedURL, and it includes
    // the scheme and location when the URL has them.
    if (!encoded)
        out = fURL;
    else
        _Rebuild(out, true);
}

void VURL::GetScheme(VString& out, bool encoded) const
{
    encoded ? _GetEncodedPart(kScheme, out) : _GetPart(kScheme, out);
}

void VURL::GetNetworkLocation(VString& out, bool encoded) const
{
    encoded ? _GetEncodedPart(kNetLocation, out) : _GetPart(kNetLocation, out);
}

void VURL::GetPath(VString& out, EURLPathStyle style, bool encoded) const
{
    encoded ? _GetEncodedPart(kPath, out) : _GetPart(kPath, out);
    // The separators are exchanged after escaping, because '\' is in the escape set and would
    // otherwise come out as "%5C".
    if (style == eURL_WIN_STYLE) {
        ExchangeUnits(out, u'/', u'\\');
    } else if (style == eURL_HFS_STYLE) {
        VString native;
        VFilePath::RelativePosixToNative(out, native);
        out = native;
    }
}

void VURL::GetParameters(VString& out, bool encoded) const
{
    encoded ? _GetEncodedPart(kParameters, out) : _GetPart(kParameters, out);
}

void VURL::GetQuery(VString& out, bool encoded) const
{
    encoded ? _GetEncodedPart(kQuery, out) : _GetPart(kQuery, out);
}

void VURL::GetFragment(VString& out, bool encoded) const
{
    encoded ? _GetEncodedPart(kFragment, out) : _GetPart(kFragment, out);
}

void VURL::GetHostName(VString& out) const
{
    VString location;
    _GetPart(kNetLocation, location);
    out = ParseNetLocation(location).host;
}

int32 VURL::GetPortNumber() const
{
    VString port;
    GetPortNumber(port);
    int64 number = 0;
    for (int32 i = 0; i < port.GetLength(); ++i) {
        UniChar c = port.GetCPointer()[i];
        // Testing number before the next digit is added keeps it from overflowing on a long row of
        // digits: "655360" stops at its sixth digit. "65536" passes the loop and is refused by the
        // test after it. An empty port gives 0.
        if (c < u'0' || c > u'9' || number > 65535)
            return 0;
        number = number * 10 + (c - u'0');
    }
    return number > 65535 ? 0 : static_cast<int32>(number);
}

void VURL::GetPortNumber(VString& out) const
{
    VString location;
    _GetPart(kNetLocation, location);
    out = ParseNetLocation(location).port;
}

void VURL::GetUserName(VString& out) const
{
    VString location;
    _GetPart(kNetLocation, location);
    out = ParseNetLocation(location).user;
}

void VURL::GetPassword(VString& out) const
{
    VString location;
    _GetPart(kNetLocation, location);
    out = ParseNetLocation(location).password;
}

// A last '/' is ignored, so "a/b" and "a/b/" both give "b"; a path without any other slash is
// returned whole. Escaping is done on the component alone.
void VURL::GetLastPathComponent(VString& out, bool encoded) const
{
    VString path;
    _GetPart(kPath, path);
    if (path.GetUniChar(path.GetLength()) == u'/')
        path.Truncate(path.GetLength() - 1);
    int32 slash = path.FindUniChar(u'/', path.GetLength(), true);
    out = slash > 0 ? path.After(slash) : path;
    if (encoded)
        EscapeText(out, fFilePathRules ? EscapeSet::FilePath : EscapeSet::Path);
}

bool VURL::IsRoot() const
{
    VString path;
    _GetPart(kPath, path);
    int32 slash = path.FindUniChar(u'/');
    // Compares the first slash with the length: "a" and "a/" are roots, "a/b" is not. An empty
    // path is a root too.
    return slash == 0 || slash == path.GetLength();
}

void VURL::ToParent()
{
    if (IsRoot())
        return;
    VString path;
    _GetPart(kPath, path);
    if (path.GetUniChar(path.GetLength()) == u'/')
        path.Truncate(path.GetLength() - 1);
    // IsRoot has ruled out a path whose only slash is the last character, so a slash is still
    // found here after the trailing one is removed.
    int32 slash = path.FindUniChar(u'/', path.GetLength(), true);
    // The slash itself is kept: "a/b/c" becomes "a/b/" and then "a/". The result is a folder path,
    // as ToSubFolder requires.
    path.Truncate(slash);
    SetRelativePath(path, eURL_POSIX_STYLE, false);
}

VURL* VURL::RetainParent() const
{
    if (IsRoot())
        return nullptr;
    // The copy is owned here until release, so it is freed if ToParent throws.
    auto parent = std::make_unique<VURL>(*this);
    parent->ToParent();
    return parent.release();
}

// Leaves the URL unchanged when the path does not end with '/'. The name is appended as plain
// text, not unescaped, and gets a closing slash if it has none, so that calls can be chained.
void VURL::ToSubFolder(const VString& name)
{
    VString path;
    _GetPart(kPath, path);
    if (path.GetUniChar(path.GetLength()) != u'/')
        return;
    path.AppendString(name);
    if (path.GetUniChar(path.GetLength()) != u'/')
        path.AppendUniChar(u'/');
    SetRelativePath(path, eURL_POSIX_STYLE, false);
}

void VURL::SetRelativePath(const VString& path, EURLPathStyle style, bool decode)
{
    VString text = path;
    // Unescaping follows the rules the URL was last split with, and comes before the separators
    // are converted, so an escaped separator is converted as well.
    if (decode) {
        if (fFilePathRules)
            DecodeFilePath(text);
        else
            Decode(text);
    }
    if (style == eURL_WIN_STYLE) {
        ExchangeUnits(text, u'\\', u'/');
    } else if (style == eURL_HFS_STYLE) {
        VString slashed;
        VFilePath::RelativeNativeToPosix(text, slashed);
        text = slashed;
    }
    // The path part follows the network location's '/'; a relative URL keeps its own.
    if (fParts[kScheme].length > 0 && text.GetUniChar(1) == u'/')
        text = text.After(1);
    _SetPart(text, kPath);
}

void VURL::SetScheme(const VString& scheme, bool decode)
{
    _SetPart(scheme, kScheme, decode);
}

void VURL::SetNetWorkLocation(const VString& location, bool decode)
{
    _SetPart(location, kNetLocation, decode);
}

void VURL::SetParameters(const VString& parameters, bool decode)
{
    _SetPart(parameters, kParameters, decode);
}

void VURL::SetQuery(const VString& query, bool decode)
{
    _SetPart(query, kQuery, decode);
}

void VURL::SetFragment(const VString& fragment, bool decode)
{
    _SetPart(fragment, kFragment, decode);
}

// Uses the general Decode; paths do not come this way, since SetRelativePath unescapes them itself
// by the file path rules where these apply.
void VURL::_SetPart(const VString& text, EPart which, bool decode)
{
    if (!decode) {
        _SetPart(text, which);
        return;
    }
    VString decoded = text;
    Decode(decoded);
    _SetPart(decoded, which);
}

void VURL::_SetPart(const VString& text, EPart which)
{
    // The path of a relative URL (no scheme) can still change: walking up from one must reach
    // its root rather than stand still.
    if (fURL.IsEmpty() || (!fIsValid && which != kPath))
        return;
    // All parts are copied out first, because their positions refer to the old fURL.
    VString parts[kPartCount];
    for (int32 index = kScheme; index < kPartCount; ++index)
        _GetPart(static_cast<EPart>(index), parts[index]);
    parts[which] = text;

    VString rebuilt;
    if (!parts[kScheme].IsEmpty()) {
        rebuilt.AppendString(parts[kScheme]);
        rebuilt.AppendCString(parts[kNetLocation].IsEmpty() ? ":///" : "://");
    }
    if (!parts[kNetLocation].IsEmpty()) {
        rebuilt.AppendString(parts[kNetLocation]);
        rebuilt.AppendUniChar(u'/');
    }
    rebuilt.AppendString(parts[kPath]);
    const EPart trailing[] = {kParameters, kQuery, kFragment};
    const UniChar marks[] = {u';', u'?', u'#'};
    bool hasTrailing = false;
    for (int32 k = 0; k < 3; ++k) {
        if (!parts[trailing[k]].IsEmpty()) {
            rebuilt.AppendUniChar(marks[k]);
            rebuilt.AppendString(parts[trailing[k]]);
            hasTrailing = true;
        }
    }
    fURL = rebuilt;
    // The kept escaped text describes the old URL, and GetAbsoluteURL would go on returning it.
    fEncodedURL.Clear();
    // Parameters, a query or a fragment only exist under the general rules.
    _BuildURLArray(fFilePathRules && !hasTrailing);
}

void VURL::Encode(VString& ioText, bool /*keepColon*/, bool decompose, bool pathPart)
{
    // Decomposing must come first: after escaping, the characters it would change are already
    // percent escapes.
    if (decompose)
        ioText.Decompose();
    EscapeText(ioText, pathPart ? EscapeSet::Path : EscapeSet::General);
}

// Collects neighbouring escapes into a run so that a character of several bytes is read as a
// whole. "%C3%A9" is one run of two bytes and gives U+00E9; "%E9" is a run of one and gives the
// same character by its value.
void VURL::Decode(VString& ioText)
{
    const UniChar* units = ioText.GetCPointer();
    const int32 length = ioText.GetLength();
    if (ioText.FindUniChar(u'%') == 0)
        return;
    VString decoded;
    std::string run;
    for (int32 i = 0; i < length;) {
        run.clear();
        int32 byte;
        while (i < length && (byte = EscapedByte(units, length, i)) >= 0) {
            run.push_back(static_cast<char>(byte));
            i += 3;
        }
        if (run.size() == 1)
            decoded.AppendUniChar(static_cast<uint8>(run[0]));
        else if (!run.empty())
            decoded.AppendBlock(run.data(), run.size(), CS_UTF_8);
        // The run ended at a unit that starts no escape, so this unit is copied as it is; it may
        // be a lone '%'.
        if (i < length) {
            decoded.AppendUniChar(units[i]);
            ++i;
        }
    }
    ioText.Swap(decoded);
}

// Goes through the POSIX form in two steps, so native to Windows uses both halves. With relative
// false, the native side is converted by a VFilePath built from the whole path rather than by the
// relative helpers.
void VURL::Convert(VString& ioText, EURLPathStyle from, EURLPathStyle to, bool relative)
{
    if (from == to)
        return;
    // Through POSIX: Windows is POSIX with the other slash.
    if (from == eURL_WIN_STYLE)
        ExchangeUnits(ioText, u'\\', u'/');
    else if (from == eURL_HFS_STYLE) {
        VString posix;
        if (relative)
            VFilePath::RelativeNativeToPosix(ioText, posix);
        else
            posix = VFilePath(ioText, FPS_NATIVE).GetPosixPath();
        ioText = posix;
    }
    if (to == eURL_WIN_STYLE) {
        ExchangeUnits(ioText, u'/', u'\\');
    } else if (to == eURL_HFS_STYLE) {
        VString native;
        if (relative)
            VFilePath::RelativePosixToNative(ioText, native);
        else
            native = VFilePath(ioText, FPS_POSIX).GetPath();
        ioText = native;
    }
}

}  // namespace qarn
