#ifndef QARN_TESTS_JSON_JSONTESTSUPPORT_H
#define QARN_TESTS_JSON_JSONTESTSUPPORT_H

#include <gtest/gtest.h>

#include "tests/support/CapturedErrors.h"
#include "toolbox/kernel/VProcess.h"
#include "toolbox/kernel/VTask.h"

namespace qarn::test {

// Errors are recorded only while a process object and the task manager exist.
class JSONTest : public ::testing::Test {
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
