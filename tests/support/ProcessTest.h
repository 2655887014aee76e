#ifndef QARN_TESTS_SUPPORT_PROCESSTEST_H
#define QARN_TESTS_SUPPORT_PROCESSTEST_H

#include <gtest/gtest.h>

#include "toolbox/kernel/VProcess.h"
#include "toolbox/kernel/VTask.h"

namespace qarn::test {

// Errors are recorded only while a process object and the task manager exist: a test starts
// with a process and no errors, and leaves none behind.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fProcess.Init(0));
        VTask::FlushErrors();
    }
    void TearDown() override { VTask::FlushErrors(); }

    VProcess fProcess;
};

}  // namespace qarn::test

#endif
