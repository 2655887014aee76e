#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXBUNDLE_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXBUNDLE_H

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qarn {

// The running program's bundle: where its executable is, and the values of its Info.plist; and the
// rules every reader of a bundle's Info.plist follows. Paths and texts are UTF-8 bytes, as the
// system gives them.
class XLinuxBundle {
public:
    // Info.plist files are small; one larger than this is not a property list we will read.
    static constexpr uint64_t kMostInfoPlistBytes = 16 * 1024 * 1024;

    // The bundle's Info.plist, relative to the bundle: the first of "Contents/Info.plist" and
    // "Contents/info.plist" for which isThere answers true, or empty when neither. The caller
    // says what counts as there, as it reaches the bundle (by path or beneath a descriptor).
    static std::string FindInfoPlist(const std::function<bool(const std::string& relative)>& isThere);
    // The path of the Info.plist of the bundle at bundlePath that is a regular file (links
    // followed), or empty.
    static std::string GetInfoPlistPath(const std::string& bundlePath);

    // The real path of the running executable, or empty when the system does not tell. Asked of
    // the system once per process.
    static std::string GetExecutablePath();
    // The running program's bundle, three folders above its executable; empty when there is none.
    static std::string GetMainBundlePath();

    // The string values of keys in the bundle's Contents/Info.plist (or Contents/info.plist). A
    // file that is missing or does not parse gives none; values that are not strings are left out.
    static std::map<std::string, std::string> GetInfoStrings(const std::string& bundlePath,
                                                             std::initializer_list<const char*> keys);

    // The same for the running program's bundle, whose Info.plist is read and parsed once per
    // process, when first asked.
    static std::map<std::string, std::string> GetMainInfoStrings(std::initializer_list<const char*> keys);

    // The same for a property list (XML or binary) held in memory. Whatever the bytes, the answer
    // is values or none.
    static std::map<std::string, std::string> ParseInfoStrings(const std::string& bytes,
                                                               std::initializer_list<const char*> keys);
    // The same, none when the bytes are not a property list holding a dictionary.
    static std::optional<std::map<std::string, std::string>> ParseInfoDictionary(
        const std::string& bytes, std::initializer_list<const char*> keys);
};

}  // namespace qarn

#endif
