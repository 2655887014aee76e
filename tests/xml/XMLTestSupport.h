#ifndef QARN_TESTS_XML_XMLTESTSUPPORT_H
#define QARN_TESTS_XML_XMLTESTSUPPORT_H

#include <gtest/gtest.h>

#include "tests/support/CapturedErrors.h"
#include "toolbox/kernel/VProcess.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/xml/VXMLParser.h"

namespace qarn::test {

// Errors are recorded only while a process object and the task manager exist; the XML library
// stays started for the whole test.
class XMLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fProcess.Init(0));
        ASSERT_TRUE(VXMLParser::Init());
        VTask::FlushErrors();
    }
    void TearDown() override
    {
        VTask::FlushErrors();
        VXMLParser::DeInit();
    }

    VProcess fProcess;
};

}  // namespace qarn::test

#endif
