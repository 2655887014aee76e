#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXCONSOLE_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXCONSOLE_H

#include <string>

namespace qarn {

// The standard streams of a command-line program.
class XPosixConsole {
public:
    enum EStream { eStandardOutput, eStandardError };

    // Writes the bytes and flushes, so that output of the two streams keeps its order; false when
    // not every byte reached the stream (a closed stream, a full disk).
    static bool Write(EStream stream, const std::string& bytes);
    static bool IsTerminal(EStream stream);
    // The whole of standard input, read to its end; false on a read error or when the process
    // has no standard input.
    static bool ReadStandardInput(std::string& out);
};

}  // namespace qarn

#endif
