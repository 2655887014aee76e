#ifndef QARN_TESTS_XML_XMLTESTSUPPORT_H
#define QARN_TESTS_XML_XMLTESTSUPPORT_H

#include <gtest/gtest.h>

#include "tests/support/CapturedErrors.h"
#include "tests/support/ProcessTest.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/xml/VXMLParser.h"

namespace qarn::test {

// The XML library stays started for the whole test.
class XMLTest : public ProcessTest {
protected:
    void SetUp() override
    {
        ProcessTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(VXMLParser::Init());
        VTask::FlushErrors();
    }
    void TearDown() override
    {
        ProcessTest::TearDown();
        VXMLParser::DeInit();
    }
};

}  // namespace qarn::test

#endif
