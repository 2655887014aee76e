// Arbitrary argument vectors through the updater's own command line: the options, the positional
// bundle paths and the reading of every path given. Each vector must end in a result (0 go on,
// 1 refused, 2 served) and never in a crash. The input is the arguments separated by NUL bytes,
// read as the frame reads the program's arguments (bytes that are not UTF-8 kept as they are).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/ArgumentVectors.h"
#include "fuzz/support/FuzzEnvironment.h"
#include "toolbox/cmdline/VCommandLineParser.h"
#include "updater/VUpdateEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One engine for the whole run, as one process has one; the command line sets every member it
    // reads afresh.
    static qarn::VUpdateEngine* engine = new qarn::VUpdateEngine;
    std::vector<qarn::VString> arguments = qarn::fuzz::SplitArguments("updater", data, size);
    qarn::VCommandLineParser parser(arguments);
    int32_t result = engine->DoParseCommandLine(parser);
    if (result < 0 || result > 2)
        qarn::fuzz::Fail("the command line gave a result other than 0, 1 or 2");
    return 0;
}
