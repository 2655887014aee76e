/*
 * Opens the inside of VUpdateEngine to tests through static functions that keep no state of their
 * own: each works on the engine passed to it, apart from the temporary folder path, which needs
 * none. A test fills the engine, either through its own command line parsing or by assigning
 * fields directly, then calls one step and reads the outcome. Whatever is set stays in that engine
 * for the calls that follow.
 */
#ifndef QARN_TESTS_UPDATER_UPDATEENGINETESTACCESS_H
#define QARN_TESTS_UPDATER_UPDATEENGINETESTACCESS_H

#include <string>
#include <vector>

#include "toolbox/cmdline/VCommandLineParser.h"
#include "toolbox/files/VFolder.h"
#include "updater/VUpdateEngine.h"

namespace qarn {

// Reaches what the command line left in the engine, and the steps of an update one by one.
class VUpdateEngineTestAccess {
public:
    static int32 Parse(VUpdateEngine& engine, const std::vector<std::string>& texts)
    {
        // The program name takes the first place, as in argv, so texts holds only the options and
        // paths after it.
        std::vector<VString> arguments{VString("updater")};
        for (const std::string& text : texts)
            arguments.push_back(FromUTF8(text));
        VCommandLineParser parser(arguments);
        // The parser dies with this call, so the readers below see only what the engine put in its
        // own fields.
        return engine.DoParseCommandLine(parser);
    }
    static void SetProductVersion(VUpdateEngine& engine, const char* version)
    {
        engine.SetProductVersion(VString(version));
    }
    static int32 CallerPid(const VUpdateEngine& engine) { return engine.fCallerPid; }
    static bool Silent(const VUpdateEngine& engine) { return engine.fSilent; }
    static bool CallerLog(const VUpdateEngine& engine) { return engine.fCallerLog; }
    static bool RestartHeadless(const VUpdateEngine& engine) { return engine.fRestartHeadless; }
    static std::string Outdated(const VUpdateEngine& engine) { return ToUTF8(engine.fOutdatedAppPath); }
    static std::string UpToDate(const VUpdateEngine& engine) { return ToUTF8(engine.fUpToDateAppPath); }
    static std::string AppToRestart(const VUpdateEngine& engine) { return ToUTF8(engine.fAppToRestartPath); }
    static std::string LogFolder(const VUpdateEngine& engine) { return ToUTF8(engine.fLogFolderPath); }
    static std::string ClientInfo(const VUpdateEngine& engine) { return ToUTF8(engine.fClientInfoPath); }
    static std::string RestartParams(const VUpdateEngine& engine) { return ToUTF8(engine.fRestartParamsPath); }

    static void SetCallerPid(VUpdateEngine& engine, int32 pid) { engine.fCallerPid = pid; }
    // The step takes no process id, so a test stores one with SetCallerPid first.
    static bool WaitForPidToQuit(VUpdateEngine& engine) { return engine._WaitForPidToQuit(); }

    // The bundle paths as the command line gives them: the install location is the outdated
    // bundle's.
    static void SetBundles(VUpdateEngine& engine, const std::string& outdated, const std::string& upToDate)
    {
        engine.fOutdatedAppPath = FromUTF8(outdated);
        engine.fUpToDateAppPath = FromUTF8(upToDate);
        // Assigning fields bypasses DoParseCommandLine, so this path is set as well; otherwise it
        // would keep the value of an earlier parse.
        engine.fAppToRestartPath = FromUTF8(outdated);
    }
    static VFolder* SwapApplications(VUpdateEngine& engine, const VFolder& outdated, const VFolder& upToDate,
                                     const VFolder& target)
    {
        // The pointer is handed on as it came: no reference is added or released here.
        return engine._SwapApplications(outdated, upToDate, target);
    }
    static void SetClientInfo(VUpdateEngine& engine, const std::string& path) { engine.fClientInfoPath = FromUTF8(path); }
    static bool HasClientInfoFile(const VUpdateEngine& engine) { return engine._HasClientInfoFile(); }
    static bool FinishClientCustomization(VUpdateEngine& engine) { return engine._FinishClientCustomization(); }
    static bool ComputeTempFolderPath(const VFilePath& source, VFilePath& result, const VString* suffix)
    {
        // The path comes back in result and the bool tells the outcome; suffix is a pointer, so a
        // caller can pass none.
        return VUpdateEngine::_ComputeTempFolderPath(source, result, suffix);
    }
};

}  // namespace qarn

#endif
