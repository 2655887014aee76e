#include "updater/VUpdateEngine.h"

#include <cstdarg>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/system/VProcessLauncher.h"

namespace qarn {

namespace {

// The restart program lives beside the updater's executable and is always called by its path.
constexpr char kBundleOpenName[] = "bundle-open";

// What the restart program said on its standard error, at WARNING: the reader of the log needs
// it to act.
void LogRestartProgramMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Log(static_cast<uint32>(eL4JML_Warning), format, args);
    va_end(args);
}

}  // namespace

void VUpdateEngine::RestartProgramDeleter::operator()(VProcessLauncher* launcher) const
{
    delete launcher;
}

VString VUpdateEngine::_FindBundleOpenPath() const
{
    const VString& executable = GetExecutableFilePath();
    int32 slash = executable.FindUniChar(u'/', executable.GetLength(), true);
    if (slash <= 0)
        return VString();
    VString path;
    executable.GetSubString(1, slash, path);
    path.AppendCString(kBundleOpenName);
    return path;
}

void VUpdateEngine::_OpenRestartProgram(const VString& path)
{
    fBundleOpenPath = path;
    fRestartProgram.reset();
    if (path.IsEmpty())
        return;
    fRestartProgram.reset(new VProcessLauncher);
    fRestartProgram->SetBinaryPath(path);
    if (!fRestartProgram->OpenBinary())
        fRestartProgram.reset();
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
    VString command = GetRestartCommandText(fBundleOpenPath, application, fRestartParamsPath, fRestartHeadless);
    LogInfo("Restarting installed application (%S)...", &command);

    // Each piece is one argument of its own, never a text split again, so a path holding a
    // quote, a backslash, a '$' or a space reaches the application exactly as it is.
    int32 result = -1;
    int32 exitStatus = 0;
    VMemoryBuffer output;
    VMemoryBuffer errors;
    if (fRestartProgram) {
        VProcessLauncher& launcher = *fRestartProgram;
        launcher.ClearArguments();
        // Argument 0 is the path the program was found under, whatever it names by now.
        launcher.AddArgument(fBundleOpenPath);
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
        LogError("Failed to restart updated application (returned error %d - exit status %d)", result, exitStatus);
        if (!fRestartProgram)
            LogError("No restart program was found at %S when the updater started", &fBundleOpenPath);
        _ThrowError(VE_UPDATER_RESTART_FAILED);
        return false;
    }
    LogInfo("Updated application restarted, returned %d", exitStatus);
    // A restart program that ran but could not start the application says why on its standard
    // error.
    if (exitStatus != 0 && !errors.IsEmpty()) {
        VString reason(errors.GetDataPtr(), errors.GetDataSize(), CS_UTF_8);
        while (!reason.IsEmpty() && reason.GetUniChar(reason.GetLength()) == u'\n')
            reason.Truncate(reason.GetLength() - 1);
        LogRestartProgramMessage("%S", &reason);
    }
    return true;
}

}  // namespace qarn
