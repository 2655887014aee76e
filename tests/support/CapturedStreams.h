/*
 * Redirects the standard output and error of the whole process into temporary files and returns
 * what was written as text. The original descriptors are saved before they are replaced, and the
 * destructor puts them back before it closes the files.
 */
#ifndef QARN_TESTS_SUPPORT_CAPTUREDSTREAMS_H
#define QARN_TESTS_SUPPORT_CAPTUREDSTREAMS_H

#include <cstdio>
#include <string>

#include <unistd.h>

namespace qarn::test {

// While it lives, what the process writes on standard output and standard error goes to
// anonymous files instead, at the level of the descriptors, so every way of writing is caught.
class CapturedStreams {
public:
    CapturedStreams()
    {
        // Text buffered before the capture began goes to the original destination, not into the
        // captured file.
        std::fflush(stdout);
        std::fflush(stderr);
        fSavedOutput = ::dup(STDOUT_FILENO);
        fSavedError = ::dup(STDERR_FILENO);
        fOutput = std::tmpfile();
        fError = std::tmpfile();
        ::dup2(::fileno(fOutput), STDOUT_FILENO);
        ::dup2(::fileno(fError), STDERR_FILENO);
    }
    ~CapturedStreams()
    {
        Restore();
        std::fclose(fOutput);
        std::fclose(fError);
    }
    CapturedStreams(const CapturedStreams&) = delete;
    CapturedStreams& operator=(const CapturedStreams&) = delete;

    // Returns everything since the capture began, not just what is new since the last call.
    std::string Output() { return Read(fOutput); }
    std::string Error() { return Read(fError); }

private:
    void Restore()
    {
        // A negative descriptor marks streams that have already been put back.
        if (fSavedOutput < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(fSavedOutput, STDOUT_FILENO);
        ::dup2(fSavedError, STDERR_FILENO);
        ::close(fSavedOutput);
        ::close(fSavedError);
        fSavedOutput = fSavedError = -1;
    }
    std::string Read(std::FILE* file)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        std::string text;
        // The stream and the redirected descriptor share one file offset. Rewinding moves it to
        // the start, and reading to the end returns it to where later output must continue.
        std::rewind(file);
        char block[4096];
        size_t count;
        while ((count = std::fread(block, 1, sizeof(block), file)) > 0)
            text.append(block, count);
        return text;
    }

    int fSavedOutput = -1;
    int fSavedError = -1;
    std::FILE* fOutput = nullptr;
    std::FILE* fError = nullptr;
};

}  // namespace qarn::test

#endif
