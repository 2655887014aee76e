#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXFORKEXEC_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXFORKEXEC_H

#include <sys/types.h>

#include <vector>

namespace qarn {

// Starts a program in a child process with fork and exec, and tells whether the exec went
// through: the child reports the errno of a failed step through a close-on-exec status pipe.
class XPosixForkExec {
public:
    // How the child stands to its parent: in a process group of its own within the parent's
    // session, or detached in a session of its own.
    enum class EAttachment { kOwnGroup, kNewSession };

    // Everything the child needs, prepared before the fork: between fork and exec a child of a
    // threaded process may only make async-signal-safe calls, so it neither allocates nor
    // formats anything itself.
    struct Plan {
        const char* binary = nullptr;
        int binaryDescriptor = -1;  // the program opened before, started from its descriptor
        std::vector<char*> arguments;  // ends with a null pointer
        std::vector<char*> environment;  // empty: the child keeps ours; else ends with null
        const char* directory = nullptr;  // null: the parent's
        // Descriptors that become the child's standard streams; -1 keeps the parent's.
        int standardInput = -1;
        int standardOutput = -1;
        int standardError = -1;
        // The parent's own ends of pipes to the child, closed in the child.
        std::vector<int> parentEnds;
        EAttachment attachment = EAttachment::kOwnGroup;
    };

    // 0 once the program runs in the child, outPid; else the errno of what stopped it (the
    // status pipe, the fork, or the child's step before or at the exec), and outPid is -1 when
    // no child was made. A child whose start failed has left by then with status 255 (a step
    // before the exec) or 1 (the exec); it is the caller's to reap.
    static int Start(const Plan& plan, pid_t& outPid);
};

}  // namespace qarn

#endif
