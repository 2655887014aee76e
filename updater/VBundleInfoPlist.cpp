#include "updater/VBundleInfoPlist.h"

#include <cerrno>
#include <optional>

#include "toolbox/files/VFileError.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/platform/linux/XLinuxBundle.h"
#include "toolbox/platform/linux/XLinuxConfinedFolder.h"
#include "toolbox/platform/posix/XPosixPath.h"
#include "toolbox/text/VString.h"
#include "updater/VUpdateEngine.h"

namespace qarn {

std::optional<std::map<std::string, std::string>> VBundleInfoPlist::_Read(const XLinuxConfinedFolder& bundle,
                                                                           std::initializer_list<const char*> keys,
                                                                           std::string& outRelative, VError& outError)
{
    // An item that cannot be looked at counts as there, so that the read tells why (a link that
    // leads out of the bundle, say) instead of passing over it.
    outRelative = XLinuxBundle::FindInfoPlist([&bundle](const std::string& name) {
        XLinuxConfinedFolder::EKind kind = XLinuxConfinedFolder::EKind::kMissing;
        return bundle.GetKind(name, kind) != VE_OK || kind == XLinuxConfinedFolder::EKind::kFile;
    });
    outError = MakePosixVError(ENOENT);
    std::string content;
    if (!outRelative.empty())
        outError = bundle.ReadFile(outRelative, content, XLinuxBundle::kMostInfoPlistBytes);
    if (outError != VE_OK)
        return std::nullopt;
    return XLinuxBundle::ParseInfoDictionary(content, keys);
}

std::map<std::string, std::string> VBundleInfoPlist::ReadStringsIfAny(const XLinuxConfinedFolder& bundle,
                                                                       std::initializer_list<const char*> keys)
{
    std::string relative;
    VError error = VE_OK;
    return _Read(bundle, keys, relative, error).value_or(std::map<std::string, std::string>());
}

std::map<std::string, std::string> VBundleInfoPlist::ReadStrings(const XLinuxConfinedFolder& bundle,
                                                                  const VFilePath& bundlePath,
                                                                  std::initializer_list<const char*> keys)
{
    std::string relative;
    VError error = VE_OK;
    const std::optional<std::map<std::string, std::string>> values = _Read(bundle, keys, relative, error);
    if (values)
        return *values;

    // Named as the usual spelling when the bundle has neither.
    VFilePath path(bundlePath);
    path.ToSubFolder(VString("Contents"))
        .ToSubFile(XPosixPath::FromBytes(relative.empty() ? "Info.plist" : relative.substr(relative.find('/') + 1)));
    VString posixPath = path.GetPosixPath();
    LogError("Failed to load info.plist");
    if (error == MakePosixVError(EXDEV)) {
        LogError("The property list %S is a link that leads out of the bundle", &posixPath);
        ReportFileError(path, error, VE_FILE_CANNOT_OPEN);
    } else {
        LogError("The property list %S is missing, unreadable or not a property list", &posixPath);
    }
    return {};
}

}  // namespace qarn
