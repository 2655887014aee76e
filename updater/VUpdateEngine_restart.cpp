#include "updater/VUpdateEngine.h"

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/system/VProcessLauncher.h"

namespace qarn {

namespace {

// The restart program lives beside the updater's executable and is always called by its path.
constexpr char kBundleOpenName[] = "bundle-open";

VString FormatNumber(const char* prefix, int32 value)
{
    VString text(prefix);
    text.AppendLong(value);
    return text;
}

}  // namespace

VString VUpdateEngine::_GetBundleOpenPath() const
{
    if (!fBundleOpenPath.IsEmpty())
        return fBundleOpenPath;
    const VString& executable = GetExecutableFilePath();
    int32 slash = executable.FindUniChar(u'/', executable.GetLength(), true);
    if (slash <= 0)
        return VString();
    VString path;
    executable.GetSubString(1, slash, path);
    path.AppendCString(kBundleOpenName);
    return path;
}

VString VUpdateEngine::GetRestartCommandText(const VString& bundleOpenPath, const VString& application,
                                             const VString& parametersPath, bool headless)
{
    VString command(bundleOpenPath);
    command.AppendCString(" -a \"");
    command.AppendString(application);
    command.AppendCString("\"");
    if (!parametersPath.IsEmpty()) {
        command.AppendCString(" --args \"");
        command.AppendString(parametersPath);
        command.AppendCString("\"");
        if (headless)
            command.AppendCString(" --headless");
    } else if (headless) {
        command.AppendCString(" --args --headless");
    }
    return command;
}

bool VUpdateEngine::_LaunchApplication(const VFilePath& applicationPath)
{
    VString application = applicationPath.GetPosixPath();
    VString bundleOpen = _GetBundleOpenPath();
    VString message("Restarting installed application (");
    message.AppendString(GetRestartCommandText(bundleOpen, application, fRestartParamsPath, fRestartHeadless));
    message.AppendCString(")...");
    _LogMessage(eL4JML_Information, message);

    // Each piece is one argument of its own, never a text split again, so a path holding a
    // quote, a backslash, a '$' or a space reaches the application exactly as it is.
    int32 result = -1;
    int32 exitStatus = 0;
    VMemoryBuffer output;
    VMemoryBuffer errors;
    if (!bundleOpen.IsEmpty()) {
        VProcessLauncher launcher;
        launcher.SetBinaryPath(bundleOpen);
        launcher.AddArgument(VString("-a"));
        launcher.AddArgument(application);
        if (!fRestartParamsPath.IsEmpty() || fRestartHeadless)
            launcher.AddArgument(VString("--args"));
        launcher.AddArgument(fRestartParamsPath);
        if (fRestartHeadless)
            launcher.AddArgument(VString("--headless"));
        result = launcher.Execute(0, nullptr, &output, &errors, &exitStatus);
    }

    if (result != 0) {
        VString failure = FormatNumber("Failed to restart updated application (returned error ", result);
        failure.AppendString(FormatNumber(" - exit status ", exitStatus));
        failure.AppendCString(")");
        _LogMessage(eL4JML_Error, failure);
        _ThrowError(VE_UPDATER_RESTART_FAILED);
        return false;
    }
    _LogMessage(eL4JML_Information, FormatNumber("Updated application restarted, returned ", exitStatus));
    // A restart program that ran but could not start the application says why on its standard
    // error; that line is what the reader of the log needs to act on.
    if (exitStatus != 0 && !errors.IsEmpty()) {
        VString reason(errors.GetDataPtr(), errors.GetDataSize(), CS_UTF_8);
        while (!reason.IsEmpty() && reason.GetUniChar(reason.GetLength()) == u'\n')
            reason.Truncate(reason.GetLength() - 1);
        _LogMessage(eL4JML_Warning, reason);
    }
    return true;
}

}  // namespace qarn
