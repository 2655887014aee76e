/*
 * Lets tests set the fields of an update engine and run its steps singly, without a whole update.
 * A test first stores the process id, bundle paths or client information path that it wants, then
 * calls the step; each call is passed straight on to the engine.
 */
#ifndef QARN_TESTS_UPDATER_UPDATEENGINETESTACCESS_H
#define QARN_TESTS_UPDATER_UPDATEENGINETESTACCESS_H

#include <string>

#include "toolbox/files/VFolder.h"
#include "updater/VUpdateEngine.h"

namespace qarn {

// Reaches the steps of an update one by one.
class VUpdateEngineTestAccess {
public:
    static void SetCallerPid(VUpdateEngine& engine, int32 pid) { engine.fCallerPid = pid; }
    static bool WaitForPidToQuit(VUpdateEngine& engine) { return engine._WaitForPidToQuit(); }

    // The bundle paths as the command line gives them: the install location is the outdated
    // bundle's.
    static void SetBundles(VUpdateEngine& engine, const std::string& outdated, const std::string& upToDate)
    {
        engine.fOutdatedAppPath = FromUTF8(outdated);
        engine.fUpToDateAppPath = FromUTF8(upToDate);
        // The application to restart has the outdated bundle's path, because the new one is
        // installed at that location.
        engine.fAppToRestartPath = FromUTF8(outdated);
    }
    static VFolder* SwapApplications(VUpdateEngine& engine, const VFolder& outdated, const VFolder& upToDate,
                                     const VFolder& target)
    {
        // The folder pointer is handed on as the engine returns it; nothing here keeps or deletes
        // it.
        return engine._SwapApplications(outdated, upToDate, target);
    }
    static void SetClientInfo(VUpdateEngine& engine, const std::string& path) { engine.fClientInfoPath = FromUTF8(path); }
    static bool HasClientInfoFile(const VUpdateEngine& engine) { return engine._HasClientInfoFile(); }
    static bool FinishClientCustomization(VUpdateEngine& engine) { return engine._FinishClientCustomization(); }
    static bool ComputeTempFolderPath(const VFilePath& source, VFilePath& result, const VString* suffix)
    {
        // Works on its arguments alone, so no engine is needed.
        return VUpdateEngine::_ComputeTempFolderPath(source, result, suffix);
    }
};

}  // namespace qarn

#endif
