/*
 * Builds application bundles around the sample program and reads back the record which that
 * program leaves when it is launched. A test makes the bundle, has it started, and then calls
 * WaitForLaunchRecord with the path of the executable inside it, which polls for the record and
 * parses it.
 */
#ifndef QARN_TESTS_UPDATER_SAMPLEBUNDLE_H
#define QARN_TESTS_UPDATER_SAMPLEBUNDLE_H

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qarn::test {

// How the sample application found itself started (see sample_app.cpp).
struct LaunchRecord {
    std::string workingFolder;
    bool sessionLeader = false;
    bool inputIsDevNull = false;
    std::vector<std::string> arguments;
};

// An Info.plist that names the bundle's executable.
inline void WriteInfoPlist(const std::filesystem::path& bundle, const std::string& executableName)
{
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    std::ofstream(bundle / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
        << "<key>CFBundleExecutable</key><string>" << executableName << "</string>\n"
        << "</dict></plist>\n";
}

// An application bundle whose executable, named executableName, is the sample application.
inline void MakeSampleBundle(const std::filesystem::path& bundle, const std::string& executableName = "sample")
{
    // Has to come first: it creates Contents/MacOS, and copy_file does not create missing folders.
    WriteInfoPlist(bundle, executableName);
    std::filesystem::copy_file(QARN_SAMPLE_APP, bundle / "Contents" / "MacOS" / executableName);
}

// Waits up to ten seconds for the record the sample application writes beside its executable.
inline std::optional<LaunchRecord> WaitForLaunchRecord(const std::filesystem::path& executable)
{
    // The suffix is added to the full file name, so "sample" gives "sample.launched" in the same
    // folder.
    std::filesystem::path path = executable.string() + ".launched";
    for (int i = 0; i < 1000; ++i) {
        std::ifstream file(path, std::ios::binary);
        if (file) {
            std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            std::vector<std::string> fields;
            std::string field;
            for (char c : bytes) {
                // A null byte ends each field, so empty arguments are kept. The fields "/tmp",
                // "1", "0" and "-x" give that working folder, a session leader, an input other
                // than /dev/null and one argument.
                if (c == '\0') {
                    fields.push_back(field);
                    field.clear();
                } else {
                    field.push_back(c);
                }
            }
            if (fields.size() < 3)
                return std::nullopt;
            LaunchRecord record;
            record.workingFolder = fields[0];
            record.sessionLeader = fields[1] == "1";
            record.inputIsDevNull = fields[2] == "1";
            record.arguments.assign(fields.begin() + 3, fields.end());
            return record;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

}  // namespace qarn::test

#endif
