// Stands in for the desktop's text viewer in tests: appends each argument it is started with, one
// per line, to the file named by OPEN_RECORDER_LOG.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const char* logPath = std::getenv("OPEN_RECORDER_LOG");
    if (logPath == nullptr)
        return 1;
    FILE* log = std::fopen(logPath, "a");
    if (log == nullptr)
        return 1;
    for (int i = 1; i < argc; ++i)
        std::fprintf(log, "%s\n", argv[i]);
    std::fclose(log);
    return 0;
}
