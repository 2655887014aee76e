#ifndef QARN_TOOLBOX_CMDLINE_VCOMMANDLINEPARSER_H
#define QARN_TOOLBOX_CMDLINE_VCOMMANDLINEPARSER_H

#include <vector>

#include "toolbox/text/VString.h"

namespace qarn {

// The program's arguments, handed by the frame to the application's command-line hook. The
// option declarations and the help output come with the full parser.
class VCommandLineParser {
public:
    explicit VCommandLineParser(std::vector<VString> arguments) : fArguments(std::move(arguments)) {}

    // Every argument, the program name first.
    const std::vector<VString>& GetArguments() const { return fArguments; }

private:
    std::vector<VString> fArguments;
};

}  // namespace qarn

#endif
