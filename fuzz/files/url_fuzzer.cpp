// URL texts and file paths from anywhere. Whatever the text, a URL is cut into its six parts
// without reading past them; its escaped form holds only the characters a URL may carry, and
// read back as escaped text it gives the same six parts; walking up to the root ends. Whatever
// the bytes of a file path, its "file" URL, escaped and read back, names the same path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/support/FuzzEnvironment.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/files/VURL.h"
#include "toolbox/platform/posix/XPosixPath.h"

namespace qarn::fuzz {
namespace {

bool IsURLSafe(const VString& text)
{
    static const char kSafe[] =
        ":/?#[]@!$&'()*+,;=0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-._~%";
    for (int32 i = 0; i < text.GetLength(); ++i) {
        UniChar c = text.GetCPointer()[i];
        if (c == 0 || c > 0x7F || std::strchr(kSafe, static_cast<char>(c)) == nullptr)
            return false;
    }
    return true;
}

struct Parts {
    VString texts[6];

    explicit Parts(const VURL& url)
    {
        url.GetScheme(texts[0]);
        url.GetNetworkLocation(texts[1]);
        url.GetPath(texts[2]);
        url.GetParameters(texts[3]);
        url.GetQuery(texts[4]);
        url.GetFragment(texts[5]);
    }

    bool operator==(const Parts& other) const
    {
        for (int k = 0; k < 6; ++k) {
            if (!texts[k].EqualToStringRaw(other.texts[k]))
                return false;
        }
        return true;
    }
};

void Explore(const VURL& url)
{
    VString out;
    url.GetHostName(out);
    url.GetUserName(out);
    url.GetPassword(out);
    url.GetPortNumber(out);
    (void)url.GetPortNumber();
    url.GetLastPathComponent(out, true);
    url.GetRelativeURL(out, true);
    url.GetPath(out, eURL_HFS_STYLE, true);
    url.GetPath(out, eURL_WIN_STYLE, false);
    VFilePath path;
    url.GetFilePath(path);

    VURL walker(url);
    for (int steps = 0; !walker.IsRoot(); ++steps) {
        if (steps > 100000)
            Fail("walking up a URL never reaches its root");
        walker.ToParent();
    }
}

void ParseText(const VString& text)
{
    for (bool encoded : {false, true}) {
        VURL url(text, encoded);
        Explore(url);
        VString escaped;
        url.GetAbsoluteURL(escaped, true);
        if (!IsURLSafe(escaped))
            Fail("an escaped URL holds a character a URL may not carry");
        if (encoded || !url.IsValid())
            continue;
        VURL back(escaped, true);
        if (!(Parts(back) == Parts(url)))
            Fail("an escaped URL read back gives other parts");
    }

    // A part replaced by the same text read as escaped and as plain text.
    VURL changed(VString("sch://host/a/b;p?q#f"), false);
    changed.SetQuery(text, true);
    changed.SetFragment(text, false);
    changed.SetRelativePath(text, eURL_POSIX_STYLE, true);
    Explore(changed);
}

void FilePathRoundTrip(const uint8_t* data, size_t size)
{
    std::string bytes("/");
    bytes.append(reinterpret_cast<const char*>(data), size);
    if (bytes.find('\0') != std::string::npos)
        return;
    VFilePath path(XPosixPath::FromBytes(bytes), FPS_POSIX);
    if (!path.IsValid())
        return;
    VURL url(path);
    VString escaped;
    url.GetAbsoluteURL(escaped, true);
    if (!IsURLSafe(escaped))
        Fail("a file URL holds a character a URL may not carry");
    VURL back(escaped, true);
    VFilePath again;
    // A path given with "." or ".." components is kept in a form that is not its own canonical
    // one ("/." is the root volume "/", whose folder path is "/:"): such paths only have to come
    // back to the same POSIX path.
    bool canonical = XPosixPath::ToBytes(path.GetPosixPath()) == bytes;
    if (!back.GetFilePath(again) || !again.GetPosixPath().EqualToStringRaw(path.GetPosixPath()) ||
        (canonical && !again.GetPath().EqualToStringRaw(path.GetPath()))) {
        std::fprintf(stderr, "path %s\nURL %s\nback %s\n", ToUTF8(path.GetPath()).c_str(), ToUTF8(escaped).c_str(),
                     ToUTF8(again.GetPath()).c_str());
        Fail("a file path does not come back from its escaped URL");
    }
}

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qarn::fuzz::ParseText(qarn::VString(data, size, qarn::CS_UTF_8));
    qarn::fuzz::FilePathRoundTrip(data, size);
    return 0;
}
