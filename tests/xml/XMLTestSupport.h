#ifndef QARN_TESTS_XML_XMLTESTSUPPORT_H
#define QARN_TESTS_XML_XMLTESTSUPPORT_H

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/CapturedErrors.h"
#include "tests/support/FileObjects.h"
#include "tests/support/ProcessTest.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFiles.h"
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

// XML tests that read files, each in a fresh folder of its own. A relative path names an item of
// that folder; an absolute one is taken as it stands.
class XMLFileTest : public XMLTest {
protected:
    std::filesystem::path Write(const std::string& relative, const std::string& content) const
    {
        std::filesystem::path path = fTemp.Path() / relative;
        WriteAll(path, content);
        return path;
    }
    VRefPtr<VFolder> Folder(const std::filesystem::path& where) const { return FolderAt(fTemp.Path() / where); }
    VRefPtr<VFile> File(const std::filesystem::path& where) const { return FileAt(fTemp.Path() / where); }

    TempFolder fTemp;
};

}  // namespace qarn::test

#endif
