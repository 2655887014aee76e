#ifndef QARN_TOOLBOX_FILES_VURL_H
#define QARN_TOOLBOX_FILES_VURL_H

#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VFilePath;
class VFolder;

// Notations of the paths given to and asked of a URL.
enum EURLPathStyle : int32 {
    eURL_POSIX_STYLE = 0,
    eURL_HFS_STYLE = 1,  // the native colon notation of VFilePath
    eURL_WIN_STYLE = 2,
};

// A URL as text with the places of its six parts: scheme "://" network location "/" path
// ";" parameters "?" query "#" fragment. The text is kept unescaped; the escaped form is made on
// demand. "file" URLs made from paths keep ';', '?' and '#' as path characters and escape them
// when written, so that every path, whatever its bytes, comes back from its URL unchanged.
class VURL : public VObject {
public:
    enum EPart : int32 {
        kScheme = 0,
        kNetLocation = 1,
        kPath = 2,
        kParameters = 3,
        kQuery = 4,
        kFragment = 5,
        kPartCount = 6,
    };

    // Empty, and valid.
    VURL() = default;
    VURL(const VURL& other) = default;
    VURL& operator=(const VURL& other) = default;
    // With encoded, the parts are unescaped.
    VURL(const VString& text, bool encoded);
    explicit VURL(const VFilePath& path);
    VURL(const VString& path, EURLPathStyle style, const VString& base);
    VURL(const VFolder& folder, const VString& relative, EURLPathStyle style);

    void FromURL(const VURL& other) { *this = other; }
    void FromString(const VString& text, bool encoded);
    // A text without "://" is taken relative to base, when there is one.
    void FromString(const VString& text, const VString& base, bool encoded);
    // "file://" and the POSIX path; an empty path gives an empty URL.
    void FromFilePath(const VFilePath& path);
    // base followed by the path in slashes.
    void FromFilePath(const VString& path, EURLPathStyle style, const VString& base);
    void FromRelativePath(const VFolder& folder, const VString& relative, EURLPathStyle style);
    void Clear();

    // Empty, or scheme "://" network location "/" ...
    bool IsValid() const { return fIsValid; }

    // The path of a URL without scheme or of scheme "file" (any case), as a native path; false,
    // with the path cleared, for another scheme or a path that no file can have (a zero byte).
    // Returns the path's validity.
    bool GetFilePath(VFilePath& out) const;
    // "about:blank" as it is; else the text, escaped when asked.
    void GetAbsoluteURL(VString& out, bool encoded) const;
    void GetRelativeURL(VString& out, bool encoded) const;

    // The parts, empty when absent; escaped when asked (the network location with the general
    // set, the others with the path set).
    void GetScheme(VString& out, bool encoded = false) const;
    void GetNetworkLocation(VString& out, bool encoded = false) const;
    void GetPath(VString& out, EURLPathStyle style = eURL_POSIX_STYLE, bool encoded = false) const;
    void GetParameters(VString& out, bool encoded = false) const;
    void GetQuery(VString& out, bool encoded = false) const;
    void GetFragment(VString& out, bool encoded = false) const;

    // From the network location [user[:password]@]host[:port]; an IPv6 host in brackets is given
    // without them.
    void GetHostName(VString& out) const;
    // 0 when there is no port or it is not a number.
    int32 GetPortNumber() const;
    void GetPortNumber(VString& out) const;
    void GetUserName(VString& out) const;
    void GetPassword(VString& out) const;
    void GetLastPathComponent(VString& out, bool encoded = false) const;

    // The path has no '/', or only a last one.
    bool IsRoot() const;
    // The folder that holds the path; nothing for a root.
    void ToParent();
    // A new URL for the parent, or null for a root; the caller deletes it.
    VURL* RetainParent() const;
    // Only for a folder URL (its path ends with '/'): the sub-folder name, ending with '/'.
    void ToSubFolder(const VString& name);

    void SetRelativePath(const VString& path, EURLPathStyle style = eURL_POSIX_STYLE, bool decode = false);
    void SetScheme(const VString& scheme, bool decode = false);
    void SetNetWorkLocation(const VString& location, bool decode = false);
    void SetParameters(const VString& parameters, bool decode = false);
    void SetQuery(const VString& query, bool decode = false);
    void SetFragment(const VString& fragment, bool decode = false);

    // Escapes the bytes of the text's UTF-8 (a file name's own bytes where it is not UTF-8) that
    // are outside 32 to 126 or in the escape set: '<' '>' '"' '#' '%' '{' '}' '|' '\' '^' '`'
    // and space, with pathPart also '[' and ']'. With decompose the text is first decomposed.
    // keepColon is kept for callers: ':' is never escaped.
    static void Encode(VString& ioText, bool keepColon = false, bool decompose = false, bool pathPart = true);
    // Each run of "%" and two hexadecimal digits becomes its bytes: one byte is read as
    // ISO-8859-1, more as UTF-8. A '%' without two hexadecimal digits after it stays as it is.
    static void Decode(VString& ioText);
    static void Convert(VString& ioText, EURLPathStyle from, EURLPathStyle to, bool relative);

private:
    struct Part {
        int32 start = 0;  // 1-based
        int32 length = 0;
    };

    void _BuildURLArray(bool filePath);
    void _DecodeParts();
    void _GetPart(EPart part, VString& out) const;
    void _GetEncodedPart(EPart part, VString& out) const;
    void _SetPart(const VString& text, EPart part);
    // The part's text is decoded first when asked.
    void _SetPart(const VString& text, EPart part, bool decode);
    void _Rebuild(VString& out, bool encoded) const;

    VString fURL;
    VString fEncodedURL;
    Part fParts[kPartCount];
    bool fIsValid = true;
    // Made from a file path: ';', '?' and '#' belong to the path.
    bool fFilePathRules = false;
};

}  // namespace qarn

#endif
