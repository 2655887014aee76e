#ifndef QARN_TESTS_SUPPORT_SCRATCHMOUNT_H
#define QARN_TESTS_SUPPORT_SCRATCHMOUNT_H

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/mount.h>

namespace qarn::test {

// A small tmpfs mounted on an existing empty folder for the life of the object: a second file
// system for tests that cross one. Mounting needs privilege; when it fails, Reason() says why and
// the test skips.
class ScratchMount {
public:
    explicit ScratchMount(const std::filesystem::path& where, const char* options = "size=16m")
        : fPath(where)
    {
        if (::mount("qarn-test", fPath.c_str(), "tmpfs", 0, options) == 0)
            fMounted = true;
        else
            fReason = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
    ~ScratchMount()
    {
        if (fMounted)
            ::umount2(fPath.c_str(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool IsMounted() const { return fMounted; }
    const std::string& Reason() const { return fReason; }

private:
    std::filesystem::path fPath;
    bool fMounted = false;
    std::string fReason;
};

}  // namespace qarn::test

#endif
