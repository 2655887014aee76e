// Client customization: a client application is built with its server's address. Given a
// client-info file, the updater writes the server link file into the up-to-date bundle and, for a
// client of a Windows server, makes the bundle's executable executable again, before the bundle
// is installed.
#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/xml/XMLBag.h"
#include "updater/BuildInfoKeys.h"
#include "updater/MacUtils.h"
#include "updater/StartupParametersBagKeys.h"
#include "updater/VUpdateEngine.h"

namespace qarn {

namespace {

constexpr char kLinkFileName[] = "EnginedServer.Orvolink";
constexpr char kLinkRootElement[] = "database_shortcut";
// Octal, as the leading 0 says: the owner may read, write and run the file (7), everyone else may
// read and run it (5).
constexpr uint16 kExecutablePermissions = 0755;

// A value of the client-info file counts only when it is a JSON string.
bool GetClientString(const VJSONObject& clientInfo, const char* key, VString& out)
{
    // Cleared before the lookup, so a key that is absent or not a string leaves an empty text.
    // _SetIPAdressOnClientPref counts on this where it ignores the result.
    out.Clear();
    VJSONValue value = clientInfo.GetProperty(VString(key));
    return value.IsString() && value.GetString(out) == VE_OK;
}

// Pushing the error on the task is what makes _FinishClientCustomization fail: it reads its result
// from the error context. The push takes over the reference made by new, so nothing is released
// here.
void ThrowClientInfoError(const VFilePath& clientInfoPath)
{
    VErrorBase* error = new VErrorBase(VE_UPDATER_CLIENT_INFO);
    ErrorBagKeys::path.Set(error->GetParameters(), clientInfoPath.GetPath());
    VTask::PushRetainedError(error);
}

// The executable is named by the downloaded bundle's property list: only a name of a file inside
// Contents/MacOS is taken, never a path that would reach elsewhere.
bool IsPlainFileName(const VString& name)
{
    if (name.IsEmpty() || name.EqualToStringRaw(VString(".")) || name.EqualToStringRaw(VString("..")))
        return false;
    const UniChar* units = name.GetCPointer();
    for (int32 i = 0; i < name.GetLength(); ++i) {
        // "../Orvo" is refused at its "/", and a zero unit is refused because it would end the
        // name early wherever the path is read as a C string.
        if (units[i] == u'/' || units[i] == 0)
            return false;
    }
    return true;
}

}  // namespace

// _ApplyUpdate asks this first, so a run without a client-info path skips customization and raises
// no error.
bool VUpdateEngine::_HasClientInfoFile() const
{
    // A path given with a trailing "/" names a folder: there is no file to customize from.
    return !fClientInfoPath.IsEmpty() && VFilePath(fClientInfoPath, FPS_POSIX).IsFile();
}

// The result comes from the errors gathered in the local context, not from what the helpers
// return. _ApplyUpdate in turn checks its own context, and does so before waiting for the caller
// and swapping the bundles, so a failure here leaves the installed application as it was.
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
        ThrowClientInfoError(clientInfoPath);
    } else if (!GetClientString(*clientInfo, BABuildServerPlatform, platform)) {
        LogError("The client information file %S does not give the server platform as a text", &posixPath);
        ThrowClientInfoError(clientInfoPath);
    } else {
        // The link file is written whatever the platform says, but only once the platform has been
        // read as a string.
        _SetIPAdressOnClientPref(*clientInfo, VFilePath(fUpToDateAppPath, FPS_POSIX));
        // "WIN" and "Win" both become "win" before the comparison.
        platform.ToLowerCase();
        if (platform.EqualToString(VString("win"), false))
            _FinishMacClientCustomization(*clientInfo);
    }
    return customization.GetLastError() == VE_OK;
}

// Gives null both for a text that does not parse and for valid JSON of another kind, such as an
// array. Otherwise the caller owns a reference and must release it, which
// _FinishClientCustomization leaves to its VRefPtr.
VJSONObject* VUpdateEngine::_ReadJSON(const VFile& file)
{
    VJSONValue value;
    if (VJSONImporter::ParseFile(&file, value, 0) != VE_OK || !value.IsObject())
        return nullptr;
    return value.RetainObject();
}

// Returns true on every path, so the result does not tell whether a link file was written. A
// missing address is a normal case and ends the work early.
bool VUpdateEngine::_SetIPAdressOnClientPref(const VJSONObject& clientInfo, const VFilePath& bundle)
{
    VString host;
    if (!GetClientString(clientInfo, BABuildInfoIPAdress, host)) {
        LogInfo("No server address in the client information: no server link file");
        return true;
    }
    VString serverPath(host);
    VString port;
    // Host "srv" and port "8002" give "srv:8002". A port stored as the number 8002 is not a
    // string, so the path stays "srv".
    if (GetClientString(clientInfo, BABuildInfoIPPort, port))
        serverPath.AppendPrintf(":%S", &port);
    VString databaseName;
    // Optional, like the cache folder name below: without it the link still gets the key, with an
    // empty text.
    GetClientString(clientInfo, BABuildInfoPublishName, databaseName);
    VString cacheName;
    GetClientString(clientInfo, BABuildCacheFolderNameClient, cacheName);

    VFilePath databasePath(bundle);
    databasePath.ToSubFolder(VString("Contents")).ToSubFolder(VString("Database"));
    VRefPtr<VFolder> database(new VFolder(databasePath), true);
    if (!database->Exists() && database->CreateRecursive(false) != VE_OK)
        return true;

    VRefPtr<VValueBag> link(new VValueBag(), true);
    StartupParametersBagKeys::is_remote.Set(*link, true);
    StartupParametersBagKeys::server_database_name.Set(*link, databaseName);
    StartupParametersBagKeys::server_path.Set(*link, serverPath);
    StartupParametersBagKeys::cache_folder_name.Set(*link, cacheName);
    VFilePath linkPath(databasePath);
    linkPath.ToSubFile(VString(kLinkFileName));
    VRefPtr<VFile> linkFile(new VFile(linkPath), true);
    VString linkPosixPath = linkPath.GetPosixPath();
    // A failed write is logged here and does not change the return value.
    if (WriteBagToFileInXML(*link, VString(kLinkRootElement), linkFile.Get(), false) == VE_OK)
        LogInfo("Server link written to %S: %S", &linkPosixPath, &serverPath);
    else
        LogError("The server link file %S could not be written", &linkPosixPath);
    return true;
}

bool VUpdateEngine::_FinishMacClientCustomization(const VJSONObject& /*clientInfo*/)
{
    StErrorContextInstaller customization(true, true);
    const VFilePath bundlePath(fUpToDateAppPath, FPS_POSIX);
    VString executableName;
    {
        VRefPtr<VFolder> bundle(new VFolder(bundlePath), true);
        std::unique_ptr<MacUtils::PropertyList> info = MacUtils::LoadInfoPlist(*bundle);
        // Only the name outlives this block; the folder and the property list are released at its
        // end.
        MacUtils::GetKeyValueFromBundle(info.get(), "CFBundleExecutable", executableName);
    }
    // An empty name ends the work without a message, a refused one is logged. Neither raises an
    // error by itself.
    if (!IsPlainFileName(executableName)) {
        if (!executableName.IsEmpty())
            LogError("The executable name %S of info.plist is not a file name: left as it is", &executableName);
        return customization.GetLastError() == VE_OK;
    }
    VString relative("Contents/MacOS/");
    relative.AppendString(executableName);
    // With the bundle /tmp/New.app/ and the name Orvo this is /tmp/New.app/Contents/MacOS/Orvo.
    const VFilePath executablePath(bundlePath, relative, FPS_POSIX);
    VRefPtr<VFile> executable(new VFile(executablePath), true);
    // An executable that is not there is passed over without a message.
    if (executable->Exists()) {
        VString posixPath = executablePath.GetPosixPath();
        if (executable->MAC_SetPermissions(kExecutablePermissions) == VE_OK)
            LogInfo("Permissions of %S set to 0755", &posixPath);
        else
            LogError("Permissions of %S could not be set to 0755", &posixPath);
    }
    return customization.GetLastError() == VE_OK;
}

}  // namespace qarn
