// Alerts on Linux: a zenity dialog in a desktop session, else a question on the terminal, else
// nobody is asked; a desktop notification says what could not be asked.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolbox/platform/linux/XLinuxSystem.h"
#include "toolbox/platform/posix/XPosixSystem.h"
#include "toolbox/text/ASCIICase.h"

extern char** environ;

namespace qarn {

namespace {

// Exit statuses zenity is told to use through its environment, so that a closed window, an
// extra button and its own failures are told apart from the cancel button (by default all of
// them exit with 1, which is also what it returns when it cannot open the display).
constexpr int kZenityCancel = 81;
constexpr int kZenityEsc = 82;
constexpr int kZenityExtra = 83;
constexpr int kZenityError = 84;
constexpr int kZenityTimeout = 85;

bool HasDesktopSession()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

// The program that posts a desktop notification when no dialog can ask.
constexpr const char* kNotificationProgram = "notify-send";

// A program's absolute path along PATH; empty and relative entries are skipped, so that a
// program lying in the working folder is never taken for it.
std::string FindProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return {};
    std::string list(path);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string folder = list.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/')
            continue;
        std::string candidate = folder + "/" + name;
        struct stat info;
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::vector<std::string> DialogArguments(const std::string& program, const XAlert& alert)
{
    std::vector<std::string> arguments{program};
    if (alert.buttons.size() <= 1) {
        arguments.push_back(alert.caution ? "--warning" : "--info");
    } else {
        arguments.push_back("--question");
        if (alert.caution)
            arguments.push_back("--icon-name=dialog-warning");
    }
    // The texts are shown as they are: a path with '&' or '<' in it is not markup.
    arguments.push_back("--no-markup");
    if (!alert.title.empty())
        arguments.push_back("--title=" + alert.title);
    arguments.push_back("--text=" + (alert.message.empty() ? alert.title : alert.message));
    // zenity's OK button is its default one (and sits where the default button sits), its
    // cancel button the alternate; the other button is an extra one.
    if (!alert.buttons.empty())
        arguments.push_back("--ok-label=" + alert.buttons[0]);
    if (alert.buttons.size() >= 2)
        arguments.push_back("--cancel-label=" + alert.buttons[1]);
    if (alert.buttons.size() >= 3)
        arguments.push_back("--extra-button=" + alert.buttons[2]);
    return arguments;
}

// Whether the C library has the locale our environment names, with UTF-8 for its characters.
bool HasUTF8Locale(const char* name)
{
    locale_t locale = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return false;
    const char* codeset = ::nl_langinfo_l(CODESET, locale);
    const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    ::freelocale(locale);
    return utf8;
}

// A UTF-8 locale the C library has, for a dialog whose user's locale is missing (a container,
// a fresh system): without one, zenity refuses every text that is not ASCII. Empty when the
// user's own will do, or when the library has none.
std::string FallbackLocale()
{
    if (HasUTF8Locale(""))
        return {};
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (HasUTF8Locale(name))
            return name;
    }
    return {};
}

bool IsLocaleVariable(const char* entry)
{
    return std::strncmp(entry, "LC_", 3) == 0 || std::strncmp(entry, "LANG=", 5) == 0;
}

// Our environment, with zenity's exit statuses set to ours and a locale it can show our texts
// in. The user's language stays in LANGUAGE for what the programs say themselves.
std::vector<std::string> DialogEnvironment()
{
    const std::string fallback = FallbackLocale();
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "ZENITY_", 7) == 0 || std::strncmp(*entry, "DIALOG_", 7) == 0)
            continue;
        if (!fallback.empty() && IsLocaleVariable(*entry))
            continue;
        environment.emplace_back(*entry);
    }
    if (!fallback.empty())
        environment.push_back("LC_ALL=" + fallback);
    environment.push_back("ZENITY_OK=0");
    environment.push_back("ZENITY_CANCEL=" + std::to_string(kZenityCancel));
    environment.push_back("ZENITY_ESC=" + std::to_string(kZenityEsc));
    environment.push_back("ZENITY_EXTRA=" + std::to_string(kZenityExtra));
    environment.push_back("ZENITY_ERROR=" + std::to_string(kZenityError));
    environment.push_back("ZENITY_TIMEOUT=" + std::to_string(kZenityTimeout));
    return environment;
}

std::vector<char*> PointerArray(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the program with standard error on /dev/null, standard output on outputFd and standard
// input on inputFd (each on /dev/null when negative). Returns its pid, or -1 when it did not
// start.
pid_t SpawnProgram(const std::string& program, std::vector<std::string> arguments, int outputFd, int inputFd = -1)
{
    std::vector<std::string> environment = DialogEnvironment();
    std::vector<char*> argv = PointerArray(arguments);
    std::vector<char*> envp = PointerArray(environment);

    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (inputFd >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    else
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    else
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // GTK's warnings are no business of our caller's standard error.
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // The dialog gets the default signal dispositions and mask whatever ours are.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int result = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

pid_t SpawnDialog(const std::string& program, const XAlert& alert, int outputFd)
{
    return SpawnProgram(program, DialogArguments(program, alert), outputFd);
}

// Waits for the child; false when its end cannot be learnt.
bool WaitForChild(pid_t pid, int& outStatus)
{
    while (::waitpid(pid, &outStatus, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[512];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count > 0)
            text.append(buffer, static_cast<size_t>(count));
        else if (count == 0 || errno != EINTR)
            break;
    }
    return text;
}

// The answer a dialog gave; kNotShown when it ended without one (killed, failed, could not reach
// the display, refused its texts): nobody has seen the alert.
EAlertAnswer AnswerFromDialog(const XAlert& alert, int status, const std::string& output)
{
    if (!WIFEXITED(status))
        return EAlertAnswer::kNotShown;
    const int code = WEXITSTATUS(status);
    if (code == 0)
        return EAlertAnswer::kDefault;
    std::string label = output;
    while (!label.empty() && (label.back() == '\n' || label.back() == '\r'))
        label.pop_back();
    if (alert.buttons.size() >= 3 && label == alert.buttons[2] && (code == kZenityExtra || code == kZenityCancel))
        return EAlertAnswer::kOther;
    if (code == kZenityCancel && alert.buttons.size() >= 2)
        return EAlertAnswer::kAlternate;
    if (code == kZenityEsc)
        return EAlertAnswer::kDismissed;
    return EAlertAnswer::kNotShown;
}

// Runs the dialog and waits for the answer; kNotShown when it could not be started.
EAlertAnswer AskThroughDialog(const std::string& program, const XAlert& alert)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return EAlertAnswer::kNotShown;
    pid_t pid = SpawnDialog(program, alert, pipeEnds[1]);
    ::close(pipeEnds[1]);
    if (pid < 0) {
        ::close(pipeEnds[0]);
        return EAlertAnswer::kNotShown;
    }
    std::string output = ReadAll(pipeEnds[0]);
    ::close(pipeEnds[0]);
    int status = 0;
    if (!WaitForChild(pid, status))
        return EAlertAnswer::kNotShown;
    return AnswerFromDialog(alert, status, output);
}

// Posts the alert's texts as a desktop notification, which asks nothing; false when there is no
// program for it or it did not post.
bool PostNotification(const XAlert& alert)
{
    const std::string program = FindProgram(kNotificationProgram);
    if (program.empty())
        return false;
    std::vector<std::string> arguments{program};
    if (alert.caution)
        arguments.push_back("--urgency=critical");
    // The texts follow "--": a message that begins with '-' is no option.
    arguments.push_back("--");
    arguments.push_back(alert.title.empty() ? alert.message : alert.title);
    if (!alert.title.empty() && !alert.message.empty())
        arguments.push_back(alert.message);
    pid_t pid = SpawnProgram(program, arguments, -1);
    int status = 0;
    return pid > 0 && WaitForChild(pid, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The terminal can answer when standard input and standard error are both terminals and we are
// in its foreground: a background process that reads it would be stopped, waiting forever.
bool HasTerminal()
{
    if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDERR_FILENO) != 1)
        return false;
    return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

std::string AlertText(const XAlert& alert)
{
    std::string text = "\n";
    if (!alert.title.empty())
        text += alert.title + "\n";
    if (!alert.message.empty())
        text += alert.message + "\n";
    return text;
}

// Reads one line from standard input; false at the end of input or on an error.
bool ReadTerminalLine(std::string& outLine)
{
    outLine.clear();
    for (;;) {
        char c;
        ssize_t count = ::read(STDIN_FILENO, &c, 1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        // A terminal in raw mode gives a carriage return for Return.
        if (c == '\n' || c == '\r')
            return true;
        outLine += c;
    }
}

std::string Trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The button an answer names: its title or its first letter, in any case; -1 for none. The
// button titles of every alert begin with different letters.
int ButtonForAnswer(const std::vector<std::string>& buttons, const std::string& answer)
{
    for (size_t i = 0; i < buttons.size(); ++i) {
        const std::string& title = buttons[i];
        if (EqualsIgnoringASCIICase(answer, title) ||
            (answer.size() == 1 && !title.empty() && EqualsIgnoringASCIICase(answer, title.substr(0, 1))))
            return static_cast<int>(i);
    }
    return -1;
}

EAlertAnswer AskOnTerminal(const XAlert& alert)
{
    std::vector<std::string> buttons = alert.buttons;
    if (buttons.empty())
        buttons.push_back("OK");
    // Listed in reading order: the alternate, the other, then the default one, as on a dialog.
    std::string choices;
    for (size_t i : {size_t(1), size_t(2), size_t(0)}) {
        if (i >= buttons.size())
            continue;
        if (!choices.empty())
            choices += " / ";
        choices += buttons[i];
    }
    const std::string prompt = choices + " (Return: " + buttons[0] + ")? ";
    XPosixSystem::WriteToStandardError(AlertText(alert));

    // A few unrecognised answers are asked again; then the alert counts as dismissed.
    for (int attempt = 0; attempt < 5; ++attempt) {
        XPosixSystem::WriteToStandardError(prompt);
        std::string line;
        if (!ReadTerminalLine(line)) {
            XPosixSystem::WriteToStandardError("\n");
            return EAlertAnswer::kDismissed;
        }
        std::string answer = Trimmed(line);
        int button = answer.empty() ? 0 : ButtonForAnswer(buttons, answer);
        if (button == 0)
            return EAlertAnswer::kDefault;
        if (button == 1)
            return EAlertAnswer::kAlternate;
        if (button == 2)
            return EAlertAnswer::kOther;
    }
    return EAlertAnswer::kDismissed;
}

// Dialogs shown without waiting for their answer, until they end or are cancelled.
struct PostedDialogs {
    std::mutex mutex;
    std::vector<pid_t> pids;
};

PostedDialogs& Posted()
{
    // Never destroyed: a dialog may still be posted while the program exits.
    static PostedDialogs* posted = new PostedDialogs;
    return *posted;
}

// Reaps the posted dialogs that have ended; called with the lock held.
void ReapEndedDialogs(std::vector<pid_t>& pids)
{
    for (auto it = pids.begin(); it != pids.end();) {
        int status;
        pid_t result = ::waitpid(*it, &status, WNOHANG);
        if (result == *it || (result < 0 && errno == ECHILD))
            it = pids.erase(it);
        else
            ++it;
    }
}

}  // namespace

EAlertAnswer XLinuxSystem::ShowAlert(const XAlert& alert)
{
    const bool desktop = HasDesktopSession();
    if (desktop) {
        std::string program = FindProgram(kDialogProgram);
        if (!program.empty()) {
            EAlertAnswer answer = AskThroughDialog(program, alert);
            if (answer != EAlertAnswer::kNotShown)
                return answer;
        }
    }
    if (HasTerminal())
        return AskOnTerminal(alert);
    // Nobody can answer; the desktop at least says what happened.
    if (desktop)
        PostNotification(alert);
    return EAlertAnswer::kNotShown;
}

std::string XLinuxSystem::FindDialogProgram()
{
    return HasDesktopSession() ? FindProgram(kDialogProgram) : std::string();
}

int32 XLinuxSystem::StartDialogProgram(const std::string& program, const std::vector<std::string>& arguments,
                                       int inputFd)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return SpawnProgram(program, std::move(argv), -1, inputFd);
}

bool XLinuxSystem::PostAlert(const XAlert& alert)
{
    if (HasDesktopSession()) {
        std::string program = FindProgram(kDialogProgram);
        if (!program.empty()) {
            PostedDialogs& posted = Posted();
            std::lock_guard<std::mutex> lock(posted.mutex);
            ReapEndedDialogs(posted.pids);
            pid_t pid = SpawnDialog(program, alert, -1);
            if (pid > 0) {
                posted.pids.push_back(pid);
                return true;
            }
        }
    }
    if (::isatty(STDERR_FILENO) == 1) {
        XPosixSystem::WriteToStandardError(AlertText(alert));
        return true;
    }
    return false;
}

void XLinuxSystem::CancelPostedAlerts()
{
    std::vector<pid_t> pids;
    {
        PostedDialogs& posted = Posted();
        std::lock_guard<std::mutex> lock(posted.mutex);
        pids.swap(posted.pids);
    }
    for (pid_t pid : pids)
        ::kill(pid, SIGTERM);
    for (pid_t pid : pids) {
        // A dialog gets a second to close; one that will not is killed.
        int status;
        bool ended = false;
        for (int i = 0; i < 50 && !ended; ++i) {
            pid_t result = ::waitpid(pid, &status, WNOHANG);
            ended = result == pid || (result < 0 && errno != EINTR);
            if (!ended)
                Delay(20);
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            WaitForChild(pid, status);
        }
    }
}

}  // namespace qarn
