// Runs one tree operation of the Linux layer and prints its result, so that a test can run it as
// another user: tree_ops copy FROM TO | delete PATH. Prints the error code in hexadecimal, then
// the item the operation stopped at, one per line.
#include <cstdio>
#include <cstring>
#include <string>

#include "toolbox/platform/linux/XLinuxFileOps.h"

int main(int argc, char** argv)
{
    using qarn::XLinuxFileOps;
    if (argc == 4 && std::strcmp(argv[1], "copy") == 0) {
        XLinuxFileOps::CopyReport report;
        qarn::VError error = XLinuxFileOps::CopyItem(argv[2], argv[3], &report);
        std::printf("%llx\n%s\n", static_cast<unsigned long long>(error), report.failedItem.c_str());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "delete") == 0) {
        std::string failed;
        qarn::VError error = XLinuxFileOps::DeleteTree(argv[2], nullptr, &failed);
        std::printf("%llx\n%s\n", static_cast<unsigned long long>(error), failed.c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: tree_ops copy FROM TO | delete PATH\n");
    return 64;
}
