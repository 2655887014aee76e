#include <gtest/gtest.h>

#include "tests/support/TestMemoryManager.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "toolbox/values/VObject.h"

namespace qarn {
namespace {

// Brings the toolbox up as the program's entry does, without a process object: the memory
// manager first, then the test program's main thread becomes the main task.
class TaskMgrEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (VObject::sCppMemMgr == nullptr)
            VObject::sCppMemMgr = test::MakeTestMemoryManager();
        ASSERT_TRUE(VTaskMgr::Init(nullptr));
    }
    void TearDown() override
    {
        EXPECT_TRUE(VTaskMgr::Get()->KillAllTasks(10000));
        VTaskMgr::DeInit();
    }
};

::testing::Environment* const sEnvironment =
    ::testing::AddGlobalTestEnvironment(new TaskMgrEnvironment);

}  // namespace
}  // namespace qarn
