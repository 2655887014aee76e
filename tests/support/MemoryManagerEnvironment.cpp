#include <gtest/gtest.h>

#include "tests/support/TestMemoryManager.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/values/VObject.h"

namespace qarn::test {
namespace {

// A program creates the object memory manager before anything else and keeps it to the end;
// without it string buffers come from the system heap and are never given back. Every test
// program starts the same way.
class MemoryManagerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (VObject::sCppMemMgr == nullptr)
            VObject::sCppMemMgr = test::MakeTestMemoryManager();
    }
};

[[maybe_unused]] ::testing::Environment* const sEnvironment =
    ::testing::AddGlobalTestEnvironment(new MemoryManagerEnvironment);

}  // namespace
}  // namespace qarn::test
