// The updater's command line: its options, its two positional bundle paths, and the checks that
// decide whether an update runs.

#include <vector>

#include "toolbox/cmdline/VCommandLineParser.h"
#include "toolbox/files/VFilePath.h"
#include "updater/VUpdateEngine.h"

namespace qarn {

namespace {

constexpr char kOutdatedOption[] = "outdated-app";
constexpr char kUpToDateOption[] = "uptodate-app";

int32 PrintMismatch(const char* option)
{
    VString message("mismatched value for option --");
    message.AppendCString(option);
    message.AppendCString("\n");
    return VCommandLineParser::PrintArgumentError(message);
}

// Unit for unit: on a file system where case counts, /A.app and /a.app are two bundles, and a
// positional path that differs from its option only in case contradicts it.
bool SamePathText(const VString& a, const VString& b)
{
    return a.EqualToStringRaw(b);
}

// A positional bundle path fills the option left empty; one that contradicts the option's value
// is refused.
bool TakePositional(VString& optionText, const VString& positional, const char* option)
{
    if (optionText.IsEmpty()) {
        optionText = positional;
        return true;
    }
    if (SamePathText(optionText, positional))
        return true;
    PrintMismatch(option);
    return false;
}

// A full POSIX path as a path; a file path is turned into the folder of the same name. Only the
// full path is meaningful to an updater started from anywhere: a relative text is refused with a
// message rather than read against whatever the working folder happens to be.
bool ReadPath(const VString& text, bool asFolder, const char* option, VFilePath& out)
{
    out.Clear();
    if (text.IsEmpty())
        return true;
    out.FromFullPath(text, FPS_POSIX);
    if (!out.IsValid()) {
        VString message("invalid path for option --");
        message.AppendCString(option);
        message.AppendCString(": `");
        message.AppendString(text);
        message.AppendCString("` (expected a full path)");
        VCommandLineParser::PrintArgumentError(message);
        return false;
    }
    if (asFolder && out.IsFile()) {
        VString name;
        out.GetFileName(name, true);
        out.ToParent().ToSubFolder(name);
    }
    return true;
}

}  // namespace

// The texts of the options as given, before they become the engine's paths and flags.
struct VUpdateEngine::CommandLineTexts {
    VString installPath;
    VString restartParams;
    VString callerLog;
    VString logDir;
    VString clientInfo;
    VString outdatedApp;
    VString upToDateApp;
};

int32 VUpdateEngine::DoParseCommandLine(VCommandLineParser& parser)
{
    CommandLineTexts texts;
    VString& outdatedApp = texts.outdatedApp;
    VString& upToDateApp = texts.upToDateApp;
    std::vector<VString> positional;
    bool version = false;

    parser.AddParagraph(VString("\nOrvo Updater\n\t\tUpdates an existing Orvo application residing at <path of app to "
                                "update> using \t\tnewer versions tored <path of update>\n\n"));
    fCallerPid = -1;
    parser.AddOption(fCallerPid, VString("pid"), VString("Wait for the caller's pid"));
    fSilent = false;
    parser.AddOption(fSilent, VString("silent"),
                     VString("ensure that no message is displayed in case of error. Errors are still logged though"));
    parser.AddOption(texts.installPath, VString("install-path"),
                     VString("indicates where the updated app should be installed instead of <path of app to update>."));
    parser.AddOption(texts.restartParams, VString("restart-params"),
                     VString("indicates the full path to the OrvoLink \t\tfile that will be passed back to the restarted "
                             "application. This does not \t\tapply if the application is started as a service"));
    parser.AddOption(texts.callerLog, VString("caller-log"),
                     VString("when not empty, the updater tells its caller on standard output when it starts waiting "
                             "for the caller to quit"));
    parser.AddOption(texts.logDir, VString("log-dir"),
                     VString("specifies a folder for the updater where log file should be written"));
    parser.AddOption(texts.clientInfo, VString("client-info"),
                     VString("path of the client customization file. Using this \t\toption IMPLIES that application is "
                             "a Orvo-based client, which incurs special processing."));
    parser.AddOption(outdatedApp, VString(kOutdatedOption), VString("Outdated application bundle path"));
    parser.AddOption(upToDateApp, VString(kUpToDateOption), VString("Up-to-date application bundle path"));
    parser.SetArgumentsOption(positional);
    fRestartHeadless = false;
    parser.AddOption(fRestartHeadless, VString("restart-headless"), VString("Restart the application in headless mode."));
    parser.AddParagraph(VString("\nHelp:\n"));
    parser.AddOption(version, VString("version"), VString("Print the version and exits"));

    int32 result = parser.Parse();
    if (result != kCommandLineParse_OK)
        return result;

    if (version) {
        // An empty line with status 0 would pass for a version; a bundle that gives none is an
        // error the caller must see.
        if (GetProductVersion().IsEmpty())
            return VCommandLineParser::PrintArgumentError(
                VString("error: no version: the bundle's Info.plist gives no CFBundleShortVersionString"));
        if (!VCommandLineParser::Print(GetProductVersion()))
            return VCommandLineParser::PrintArgumentError(
                VString("error: the version could not be written on standard output"));
        return kCommandLine_Served;
    }

    if (positional.size() == 1)
        return VCommandLineParser::PrintArgumentError(
            VString("not enough arguments from the command line (required <dest> <src>)\n"));
    if (positional.size() > 2)
        return VCommandLineParser::PrintArgumentError(VString("two many arguments from the command line"));
    if (positional.size() == 2) {
        bool outdatedAgrees = TakePositional(outdatedApp, positional[0], kOutdatedOption);
        if (!TakePositional(upToDateApp, positional[1], kUpToDateOption) || !outdatedAgrees)
            return kCommandLineParse_Error;
    }

    bool missing = false;
    if (upToDateApp.IsEmpty()) {
        PrintMismatch(kUpToDateOption);
        missing = true;
    }
    if (outdatedApp.IsEmpty()) {
        PrintMismatch(kOutdatedOption);
        missing = true;
    }
    if (missing)
        return kCommandLineParse_Error;

    return _TakeCommandLinePaths(texts);
}

bool VUpdateEngine::NamesNoBundle(const VString& givenPath)
{
    int32 end = givenPath.GetLength();
    while (end > 1 && givenPath.GetUniChar(end) == u'/')
        --end;
    int32 start = end;
    while (start > 0 && givenPath.GetUniChar(start) != u'/')
        --start;
    const int32 length = end - start;
    const bool dot = length >= 1 && givenPath.GetUniChar(end) == u'.';
    return dot && (length == 1 || (length == 2 && givenPath.GetUniChar(end - 1) == u'.'));
}

int32 VUpdateEngine::_TakeCommandLinePaths(const CommandLineTexts& texts)
{
    VFilePath outdated;
    VFilePath upToDate;
    VFilePath restartParamsPath;
    VFilePath logFolder;
    VFilePath clientInfoPath;
    if (!ReadPath(texts.outdatedApp, true, kOutdatedOption, outdated) ||
        !ReadPath(texts.upToDateApp, true, kUpToDateOption, upToDate) ||
        !ReadPath(texts.restartParams, false, "restart-params", restartParamsPath) ||
        !ReadPath(texts.logDir, true, "log-dir", logFolder) ||
        !ReadPath(texts.clientInfo, false, "client-info", clientInfoPath))
        return kCommandLineParse_Error;

    // A bundle path that names no bundle is kept as given, for the update to refuse it as it
    // refuses a missing one: folded, it would name another folder.
    fOutdatedAppPath = NamesNoBundle(texts.outdatedApp) ? texts.outdatedApp : outdated.GetPosixPath();
    fUpToDateAppPath = NamesNoBundle(texts.upToDateApp) ? texts.upToDateApp : upToDate.GetPosixPath();
    fAppToRestartPath = fOutdatedAppPath;
    fRestartParamsPath = restartParamsPath.GetPosixPath();
    fCallerLog = !texts.callerLog.IsEmpty();
    fLogFolderPath = logFolder.GetPosixPath();
    fClientInfoPath = clientInfoPath.GetPosixPath();
    return kCommandLine_Continue;
}

}  // namespace qarn
