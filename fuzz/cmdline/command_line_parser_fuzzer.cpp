// Arbitrary argument vectors through the command-line parser: every one must end in a result or
// a message, never a crash. The input is the arguments separated by NUL bytes, read as the
// frame reads the program's arguments (bytes that are not UTF-8 kept as they are); its first
// byte chooses which options are declared, so short clusters, values, flags and the collector
// all meet every kind of argument. Standard input is never read: a fuzzer has none to give.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/ArgumentVectors.h"
#include "fuzz/support/FuzzEnvironment.h"
#include "toolbox/cmdline/VCommandLineParser.h"

using qarn::VCommandLineParser;
using qarn::VString;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choices = data[0];
    std::vector<VString> arguments = qarn::fuzz::SplitArguments("prog", data + 1, size - 1);

    VCommandLineParser parser(arguments);
    int pid = -1;
    unsigned count = 0;
    long long offset = 0;
    unsigned long long size64 = 0;
    bool silent = false;
    bool verbose = false;
    bool ownHelp = false;
    VString name;
    std::vector<VString> files;
    parser.AddParagraph(VString("\nA tool\n\t\tthat does things at length, with a paragraph long enough to wrap.\n"));
    parser.AddOption(pid, VString("pid"), (choices & 0x01) ? u'p' : u' ', VString("Wait for the caller's pid"));
    parser.AddOption(silent, VString("silent"), (choices & 0x02) ? u's' : u' ', VString("Stay quiet"));
    parser.AddOption(name, VString("name"), u'n', VString("A name long enough to be wrapped over more than one line of help"));
    parser.AddOption(count, VString(), u'c', VString("A count"));
    parser.AddOption(offset, VString("offset"), VString("An offset"));
    parser.AddOption(size64, VString("size"), VString("A size"));
    parser.AddOption(verbose, VString(), (choices & 0x04) ? u'h' : u'v', VString("Talk more"));
    if (choices & 0x08)
        parser.SetArgumentsOption(files);
    // An application's own --help, shown or hidden.
    if (choices & 0x10)
        parser.AddOption(ownHelp, VString("help"), VString("Our own help"), (choices & 0x20) != 0);
    int32_t result = parser.Parse();
    if (result < 0 || result > 2)
        qarn::fuzz::Fail("Parse gave a result other than 0, 1 or 2");

    VString json;
    parser.ExportAsJSON(&json);
    VString page;
    parser.ExportAsManPage(&page);
    VString help;
    parser.GetOptionsInfos().FormatHelp(arguments.back(), (choices & 0x40) != 0, help);
    return 0;
}
