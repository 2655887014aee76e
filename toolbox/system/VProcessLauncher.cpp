#include "toolbox/system/VProcessLauncher.h"

#include "toolbox/files/VFilePath.h"
#include "XSystemPlatform.h"

namespace qarn {

VProcessLauncher::VProcessLauncher() : fImpl(new XProcessLauncher) {}

// The header only forward-declares XPosixProcessLauncher, so the delete belongs here, where the
// full type is known.
VProcessLauncher::~VProcessLauncher()
{
    delete fImpl;
}

void VProcessLauncher::SetDefaultDirectory(const VFilePath& folder)
{
    fImpl->SetDefaultDirectory(folder.GetPosixPath());
}

void VProcessLauncher::SetEnvironmentVariable(const VString& name, const VString& value)
{
    fImpl->SetEnvironmentVariable(name, value);
}

void VProcessLauncher::SetEnvironmentVariables(const EnvironmentMap& variables)
{
    fImpl->SetEnvironmentVariables(variables);
}

void VProcessLauncher::SetBinaryPath(const VString& path)
{
    fImpl->SetBinaryPath(path);
}

bool VProcessLauncher::OpenBinary()
{
    return fImpl->OpenBinary();
}

void VProcessLauncher::CreateArgumentsFromFullCommandLine(const VString& commandLine)
{
    fImpl->CreateArgumentsFromFullCommandLine(commandLine);
}

void VProcessLauncher::AddArgument(const VString& argument, bool quote)
{
    fImpl->AddArgument(argument, quote);
}

void VProcessLauncher::ClearArguments()
{
    fImpl->ClearArguments();
}

void VProcessLauncher::SetWaitClosingChildProcess(int32 ms)
{
    fImpl->SetWaitClosingChildProcess(ms);
}

void VProcessLauncher::SetRedirectStandardInput(bool redirect)
{
    fImpl->SetRedirectStandardInput(redirect);
}

void VProcessLauncher::SetRedirectStandardOutput(bool redirect)
{
    fImpl->SetRedirectStandardOutput(redirect);
}

void VProcessLauncher::SetQuoteArgumentsIfNeeded(bool quote)
{
    fImpl->SetQuoteArgumentsIfNeeded(quote);
}

void VProcessLauncher::EnableProcessTreeKill()
{
    fImpl->EnableProcessTreeKill();
}

int32 VProcessLauncher::Start()
{
    return fImpl->Start();
}

int32 VProcessLauncher::Start(const EnvironmentMap& environment)
{
    return fImpl->Start(environment);
}

int32 VProcessLauncher::WriteToChild(const void* data, uint32 length, bool closeAfter)
{
    return fImpl->WriteToChild(data, length, closeAfter);
}

void VProcessLauncher::CloseStandardInput()
{
    fImpl->CloseStandardInput();
}

int32 VProcessLauncher::ReadFromChild(char* buffer, long size)
{
    return fImpl->ReadFromChild(buffer, size);
}

int32 VProcessLauncher::ReadErrorFromChild(char* buffer, long size)
{
    return fImpl->ReadErrorFromChild(buffer, size);
}

int32 VProcessLauncher::WaitForData()
{
    return fImpl->WaitForData();
}

bool VProcessLauncher::IsRunning()
{
    return fImpl->IsRunning();
}

int32 VProcessLauncher::Shutdown(bool killIfRunning, bool killTree)
{
    return fImpl->Shutdown(killIfRunning, killTree);
}

int32 VProcessLauncher::GetPid() const
{
    return fImpl->GetPid();
}

int32 VProcessLauncher::GetExitStatus() const
{
    return fImpl->GetExitStatus();
}

bool VProcessLauncher::KillProcess(int32 pid)
{
    return XProcessLauncher::KillProcess(pid);
}

// Configuration made through the setters applies, except that eExecuteDontWait overrides the
// waiting time and the output redirection. When the start fails, the method returns early: there
// is no shutdown, and outExitStatus is left untouched.
int32 VProcessLauncher::Execute(int32 options, const VMemoryBuffer* input, VMemoryBuffer* output,
                                VMemoryBuffer* errors, int32* outExitStatus, bool shutDown, bool killTree)
{
    bool wait = (options & eExecuteDontWait) == 0;
    if (!wait) {
        // Nobody will read the child's output, so it keeps ours rather than write into a pipe
        // that closes under it.
        fImpl->SetWaitClosingChildProcess(0);
        fImpl->SetRedirectStandardOutput(false);
    }
    // No input buffer is treated as empty input: a null pointer with size 0.
    const void* inputData = input != nullptr ? input->GetDataPtr() : nullptr;
    size_t inputSize = input != nullptr ? input->GetDataSize() : 0;

    int32 result = fImpl->Start();
    if (result != 0) {
        // The child's own account of a failed exec is all the caller gets to see.
        if (errors != nullptr)
            fImpl->ExchangeWithChild(nullptr, 0, nullptr, errors);
        return result;
    }
    // Input and output go through one exchange here. Writing all the input first could block both
    // sides: the child stops reading while its own full output pipe waits for a reader.
    if (wait && (output != nullptr || errors != nullptr || shutDown)) {
        fImpl->ExchangeWithChild(inputData, inputSize, output, errors);
    } else {
        // Reached with eExecuteDontWait, or when the caller wants no buffers filled and keeps the
        // child running.
        if (inputSize > 0)
            fImpl->WriteToChild(inputData, static_cast<uint32>(inputSize), true);
        // Also needed when there was no input: a child that reads its standard input would
        // otherwise wait for an end that does not come.
        fImpl->CloseStandardInput();
    }
    if (shutDown) {
        // killIfRunning is false, so a child that is still running is not ended here.
        fImpl->Shutdown(false, killTree);
        if (outExitStatus != nullptr)
            *outExitStatus = fImpl->GetExitStatus();
    }
    return result;
}

// The launcher goes to outLauncher even when the start failed, so the caller has to delete it for
// a result of -1 as well.
int32 VProcessLauncher::ExecuteCommandLine(const VString& commandLine, int32 options, const VMemoryBuffer* input,
                                           VMemoryBuffer* output, VMemoryBuffer* errors,
                                           const EnvironmentMap* environment, const VFilePath* directory,
                                           int32* outExitStatus, VProcessLauncher** outLauncher,
                                           const std::vector<VString>* moreArguments,
                                           bool quoteArgumentsIfNeeded, bool killTree)
{
    // On the heap, because it may outlive this call in the caller's hands.
    VProcessLauncher* launcher = new VProcessLauncher;
    // This replaces the argument list, so it has to precede the AddArgument calls. The line "ls
    // -l" with "/tmp" in moreArguments gives ls, -l, /tmp.
    launcher->CreateArgumentsFromFullCommandLine(commandLine);
    if (environment != nullptr)
        launcher->SetEnvironmentVariables(*environment);
    if (directory != nullptr)
        launcher->SetDefaultDirectory(*directory);
    launcher->SetQuoteArgumentsIfNeeded(quoteArgumentsIfNeeded);
    // Each entry is passed as one argument and is not split into words, unlike the command line.
    if (moreArguments != nullptr) {
        for (const VString& argument : *moreArguments)
            launcher->AddArgument(argument, false);
    }
    // Has to be set before Execute starts the child; the killTree passed to Execute only reaches
    // its shutdown.
    if (killTree)
        launcher->EnableProcessTreeKill();

    // Shutdown is asked for just when the launcher is not handed out. With outLauncher given,
    // outExitStatus is therefore not written, and the exit status is read from the launcher later.
    int32 result = launcher->Execute(options, input, output, errors, outExitStatus, outLauncher == nullptr, killTree);
    if (outLauncher != nullptr)
        *outLauncher = launcher;
    else
        delete launcher;
    return result;
}

std::vector<VString> VProcessLauncher::SplitCommandLine(const VString& commandLine)
{
    return XProcessLauncher::SplitCommandLine(commandLine);
}

}  // namespace qarn
