// Client customization: a client application is built with its server's address. Given a
// client-info file, the updater writes the server link file into the up-to-date bundle and, for a
// client of a Windows server, makes the bundle's executable executable again, before the bundle
// is installed.
#include <map>
#include <string>

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileError.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/platform/linux/XLinuxBundle.h"
#include "toolbox/platform/linux/XLinuxConfinedFolder.h"
#include "toolbox/platform/posix/XPosixFileName.h"
#include "toolbox/platform/posix/XPosixPath.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/xml/XMLBag.h"
#include "updater/BuildInfoKeys.h"
#include "updater/VBundleInfoPlist.h"
#include "updater/StartupParametersBagKeys.h"
#include "updater/VUpdateEngine.h"

namespace qarn {

namespace {

// Every item the customization touches is named relative to the up-to-date bundle and reached
// beneath it: the bundle is downloaded, and a link inside it must not lead the updater elsewhere.
constexpr char kDatabaseFolder[] = "Contents/Database";
constexpr char kLinkFileName[] = "EnginedServer.Orvolink";
constexpr char kLinkRootElement[] = "database_shortcut";
constexpr char kExecutableFolder[] = "Contents/MacOS/";
constexpr uint16 kExecutablePermissions = 0755;
// A client-info file is a few hundred bytes; one past this is not read into memory.
constexpr uint64 kMostClientInfoBytes = 256 * 1024 * 1024;

using EKind = XLinuxConfinedFolder::EKind;

// A value of the client-info file counts only when it is a JSON string.
bool GetClientString(const VJSONObject& clientInfo, const char* key, VString& out)
{
    // Cleared before the lookup, so a key that is absent or not a string leaves an empty text.
    // _SetIPAdressOnClientPref counts on this where it ignores the result.
    out.Clear();
    VJSONValue value = clientInfo.GetProperty(VString(key));
    return value.IsString() && value.GetString(out) == VE_OK;
}

// A failure on an item as a file error that names it, with the system's reason below it.
void ReportItemError(const VFilePath& path, VError error, VError fallback)
{
    if (error == VE_FILE_BAD_KIND)
        VTask::PushRetainedError(new VFileError(path, VE_FILE_BAD_KIND));
    else
        ReportFileError(path, error, fallback);
}

}  // namespace

// _ApplyUpdate asks this first, so a run without a client-info path skips customization and raises
// no error.
bool VUpdateEngine::_HasClientInfoFile() const
{
    // A path given with a trailing "/" names a folder: there is no file to customize from.
    return !fClientInfoPath.IsEmpty() && VFilePath(fClientInfoPath, FPS_POSIX).IsFile();
}

bool VUpdateEngine::_FinishClientCustomization()
{
    StErrorContextInstaller customization(true, true);
    const VFilePath clientInfoPath(fClientInfoPath, FPS_POSIX);
    VString posixPath = clientInfoPath.GetPosixPath();
    LogInfo("Finishing client customization from %S", &posixPath);

    VRefPtr<VFile> clientInfoFile(new VFile(clientInfoPath), true);
    VRefPtr<VJSONObject> clientInfo(_ReadJSON(*clientInfoFile), true);
    VString platform;
    if (!clientInfo) {
        LogError("The client information file %S could not be read as a JSON object", &posixPath);
        ThrowWithPath(VE_UPDATER_CLIENT_INFO, clientInfoPath);
    } else if (!GetClientString(*clientInfo, BABuildServerPlatform, platform)) {
        LogError("The client information file %S does not give the server platform as a text", &posixPath);
        ThrowWithPath(VE_UPDATER_CLIENT_INFO, clientInfoPath);
    } else {
        const VFilePath bundlePath(fUpToDateAppPath, FPS_POSIX);
        XLinuxConfinedFolder bundle;
        if (VError error = bundle.Open(XPosixPath::ToBytes(bundlePath.GetPosixPath())); error != VE_OK) {
            VString bundlePosixPath = bundlePath.GetPosixPath();
            LogError("The up-to-date application %S could not be opened for its customization", &bundlePosixPath);
            ReportItemError(bundlePath, error, VE_FOLDER_NOT_FOUND);
        } else {
            _SetIPAdressOnClientPref(*clientInfo, bundlePath, bundle);
            platform.ToLowerCase();
            if (platform.EqualToString(VString("win"), false))
                _FinishMacClientCustomization(*clientInfo, bundlePath, bundle);
        }
    }
    return customization.GetLastError() == VE_OK;
}

VJSONObject* VUpdateEngine::_ReadJSON(const VFile& file)
{
    // The path is the caller's and may go through links; only a regular file is read, so that
    // a named pipe or a device put there cannot hold the update.
    const VString posixPath = file.GetPath().GetPosixPath();
    std::string content;
    if (VError error = XLinuxConfinedFolder::ReadRegularFile(XPosixPath::ToBytes(posixPath), content,
                                                             kMostClientInfoBytes);
        error != VE_OK) {
        ReportItemError(file.GetPath(), error, VE_FILE_CANNOT_OPEN);
        return nullptr;
    }
    VJSONValue value;
    if (VJSONImporter::ParseFileContent(content.data(), content.size(), posixPath, value, 0) != VE_OK ||
        !value.IsObject())
        return nullptr;
    return value.RetainObject();
}

bool VUpdateEngine::_SetIPAdressOnClientPref(const VJSONObject& clientInfo, const VFilePath& bundlePath,
                                             const XLinuxConfinedFolder& bundle)
{
    VString host;
    if (!GetClientString(clientInfo, BABuildInfoIPAdress, host)) {
        LogInfo("No server address in the client information: no server link file");
        return true;
    }
    VString serverPath(host);
    VString port;
    if (GetClientString(clientInfo, BABuildInfoIPPort, port))
        serverPath.AppendPrintf(":%S", &port);
    VString databaseName;
    GetClientString(clientInfo, BABuildInfoPublishName, databaseName);
    VString cacheName;
    GetClientString(clientInfo, BABuildCacheFolderNameClient, cacheName);

    VFilePath databasePath(bundlePath);
    databasePath.ToSubFolder(VString("Contents")).ToSubFolder(VString("Database"));
    VFilePath linkPath(databasePath);
    linkPath.ToSubFile(VString(kLinkFileName));
    VString linkPosixPath = linkPath.GetPosixPath();
    if (VError error = bundle.CreateFolders(kDatabaseFolder); error != VE_OK) {
        VString databasePosixPath = databasePath.GetPosixPath();
        LogError("The folder %S of the server link file could not be made inside the application", &databasePosixPath);
        ReportItemError(databasePath, error, VE_FOLDER_CANNOT_CREATE);
        return true;
    }
    // The new file replaces whatever has the name without writing through it, but an existing
    // link that leads out of the bundle is refused like any other such link.
    const std::string linkRelative = std::string(kDatabaseFolder) + "/" + kLinkFileName;
    EKind existing = EKind::kMissing;
    VError error = bundle.GetKind(linkRelative, existing);
    VMemoryBuffer image;
    if (error == VE_OK) {
        VRefPtr<VValueBag> link(new VValueBag(), true);
        StartupParametersBagKeys::is_remote.Set(*link, true);
        StartupParametersBagKeys::server_database_name.Set(*link, databaseName);
        StartupParametersBagKeys::server_path.Set(*link, serverPath);
        StartupParametersBagKeys::cache_folder_name.Set(*link, cacheName);
        error = WriteBagToMemoryInXML(*link, VString(kLinkRootElement), false, image);
    }
    if (error == VE_OK)
        error = bundle.ReplaceFile(kDatabaseFolder, kLinkFileName, image.GetDataPtr(), image.GetDataSize());
    if (error == VE_OK) {
        LogInfo("Server link written to %S: %S", &linkPosixPath, &serverPath);
    } else {
        LogError("The server link file %S could not be written", &linkPosixPath);
        ReportItemError(linkPath, error, VE_FILE_CANNOT_CREATE);
    }
    return true;
}

bool VUpdateEngine::_FinishMacClientCustomization(const VJSONObject& /*clientInfo*/, const VFilePath& bundlePath,
                                                  const XLinuxConfinedFolder& bundle)
{
    StErrorContextInstaller customization(true, true);
    const std::map<std::string, std::string> info =
        VBundleInfoPlist::ReadStrings(bundle, bundlePath, {"CFBundleExecutable"});
    const auto named = info.find("CFBundleExecutable");
    const std::string executableBytes = named == info.end() ? std::string() : named->second;
    const VString executableName = XPosixPath::FromBytes(executableBytes);
    // Named by the downloaded bundle's property list: only a file inside Contents/MacOS is taken.
    if (!IsPlainFileName(executableBytes)) {
        if (!executableName.IsEmpty())
            LogError("The executable name %S of info.plist is not a file name: left as it is", &executableName);
        return customization.GetLastError() == VE_OK;
    }
    VString relative(kExecutableFolder);
    relative.AppendString(executableName);
    const VFilePath executablePath(bundlePath, relative, FPS_POSIX);
    VString posixPath = executablePath.GetPosixPath();
    const std::string executableRelative = XPosixPath::ToBytes(relative);
    EKind kind = EKind::kMissing;
    VError error = bundle.GetKind(executableRelative, kind);
    if (error == VE_OK && kind == EKind::kMissing)
        return customization.GetLastError() == VE_OK;
    if (error == VE_OK && kind != EKind::kFile) {
        LogError("The executable %S is not a file: its permissions are left as they are", &posixPath);
        return customization.GetLastError() == VE_OK;
    }
    if (error == VE_OK)
        error = bundle.SetPermissions(executableRelative, kExecutablePermissions);
    if (error == VE_OK) {
        LogInfo("Permissions of %S set to 0755", &posixPath);
    } else {
        LogError("Permissions of %S could not be set to 0755", &posixPath);
        ReportItemError(executablePath, error, VE_FILE_CANNOT_SET_ATTRIBUTES);
    }
    return customization.GetLastError() == VE_OK;
}

}  // namespace qarn
