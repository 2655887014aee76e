#ifndef QARN_TESTS_UPDATER_UPDATEENGINETEST_H
#define QARN_TESTS_UPDATER_UPDATEENGINETEST_H

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/CommandLineGlobals.h"
#include "tests/support/TempFolder.h"
#include "updater/VUpdateEngine.h"

namespace qarn::test {

// A real engine in this process, started as the updater starts, with bundles that do not exist:
// each test gives it its own afterwards. fRoot is the real path of a fresh temporary folder.
class UpdateEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CommandLineGlobals commandLine(
            {"updater", "--outdated-app=/nonexistent/Outdated.app", "--uptodate-app=/nonexistent/UpToDate.app"});
        ASSERT_TRUE(fEngine.Init(kProcessInit_Default));
        fRoot = fTemp.RealPath();
    }

    VUpdateEngine fEngine;
    TempFolder fTemp;
    std::filesystem::path fRoot;
};

}  // namespace qarn::test

#endif
