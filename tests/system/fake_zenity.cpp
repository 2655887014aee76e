// Stands in for the desktop's dialog program in tests. It appends its arguments, one per line and
// then an empty line, to the file named by FAKE_DIALOG_LOG, and answers as FAKE_DIALOG_ANSWER
// says, with the exit statuses the real program takes from its environment:
//   ok             the default (OK) button
//   cancel         the cancel button
//   esc            the window closed
//   extra          the extra button (its label on standard output)
//   exit:<n>       exits with n
//   kill           dies by SIGKILL
//   wait           notes "up <its pid>" in the log and stays up until a signal ends it,
//                  noting "terminated" on SIGTERM
// With FAKE_DIALOG_NEEDS_LOCALE set it refuses, as the real program does, any text that is not
// ASCII when the C library lacks its UTF-8 locale: a message on standard error and status 255.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

namespace {

const char* sLogPath = nullptr;

void Note(const std::string& text)
{
    if (sLogPath == nullptr)
        return;
    if (FILE* log = std::fopen(sLogPath, "a")) {
        std::fputs(text.c_str(), log);
        std::fclose(log);
    }
}

int ExitCode(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : fallback;
}

int sTerminatedStatus = 1;

bool HasUTF8Locale()
{
    locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return false;
    const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    ::freelocale(locale);
    return utf8;
}

bool AllASCII(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        for (const char* c = argv[i]; *c != '\0'; ++c) {
            if (static_cast<unsigned char>(*c) >= 0x80)
                return false;
        }
    }
    return true;
}

void OnTerminate(int)
{
    static const char kText[] = "terminated\n";
    if (sLogPath != nullptr) {
        int log = ::open(sLogPath, O_WRONLY | O_APPEND);
        if (log >= 0) {
            ssize_t ignored = ::write(log, kText, sizeof(kText) - 1);
            (void)ignored;
            ::close(log);
        }
    }
    ::_exit(sTerminatedStatus);
}

}  // namespace

int main(int argc, char** argv)
{
    sLogPath = std::getenv("FAKE_DIALOG_LOG");
    std::string record;
    for (int i = 1; i < argc; ++i)
        record += std::string(argv[i]) + "\n";
    Note(record + "\n");
    if (std::getenv("FAKE_DIALOG_NEEDS_LOCALE") != nullptr && !AllASCII(argc, argv) && !HasUTF8Locale()) {
        std::fputs("This option is not available. Please see --help for all possible usages.\n", stderr);
        return 255;
    }

    const char* answer = std::getenv("FAKE_DIALOG_ANSWER");
    std::string what = answer != nullptr ? answer : "ok";
    if (what == "ok")
        return ExitCode("ZENITY_OK", 0);
    if (what == "cancel")
        return ExitCode("ZENITY_CANCEL", 1);
    if (what == "esc")
        return ExitCode("ZENITY_ESC", 1);
    if (what == "extra") {
        for (int i = 1; i < argc; ++i) {
            if (std::strncmp(argv[i], "--extra-button=", 15) == 0)
                std::printf("%s\n", argv[i] + 15);
        }
        return ExitCode("ZENITY_EXTRA", 1);
    }
    if (what.rfind("exit:", 0) == 0)
        return std::atoi(what.c_str() + 5);
    if (what == "kill")
        std::raise(SIGKILL);
    if (what == "wait") {
        sTerminatedStatus = ExitCode("ZENITY_ESC", 1);
        std::signal(SIGTERM, OnTerminate);
        Note("up " + std::to_string(::getpid()) + "\n");
        for (;;)
            ::pause();
    }
    return 2;
}
