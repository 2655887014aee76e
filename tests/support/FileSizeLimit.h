#ifndef QARN_TESTS_SUPPORT_FILESIZELIMIT_H
#define QARN_TESTS_SUPPORT_FILESIZELIMIT_H

#include <csignal>

#include <sys/resource.h>

namespace qarn::test {

// While it lives, no file of this process grows past bytes: a write beyond fails with EFBIG
// instead of raising SIGXFSZ, so that a test can make a copy stop part-way, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &fSaved);
        fPrevious = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = fSaved;
        limited.rlim_cur = bytes;
        fSet = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &fSaved);
        std::signal(SIGXFSZ, fPrevious);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool IsSet() const { return fSet; }

private:
    struct rlimit fSaved {};
    void (*fPrevious)(int) = SIG_DFL;
    bool fSet = false;
};

}  // namespace qarn::test

#endif
