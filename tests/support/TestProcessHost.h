#ifndef QARN_TESTS_SUPPORT_TESTPROCESSHOST_H
#define QARN_TESTS_SUPPORT_TESTPROCESSHOST_H

#include <gtest/gtest.h>

#include "toolbox/kernel/IProcessHost.h"

namespace qarn::test {

// The least process a test needs for errors to be recorded: without an installed host a thrown
// error is dropped, and a test could not tell a reported failure from a silent one.
class TestProcessHost : public IProcessHost {
public:
    ILogger* GetProcessLogger() const override { return nullptr; }
    IRefCountable* RetainActivityToken(const VString&) override { return nullptr; }
};

// A fixture that installs the host for each test and puts back whatever was there before.
class ProcessHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fPrevious = IProcessHost::Get();
        IProcessHost::Install(&fHost);
    }
    void TearDown() override { IProcessHost::Install(fPrevious); }

private:
    TestProcessHost fHost;
    IProcessHost* fPrevious = nullptr;
};

}  // namespace qarn::test

#endif
