#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "toolbox/errors/VErrorContext.h"

// A program of its own: it replaces the global allocator so that a test can make it fail.
// GCC pairs the replaced operators with the library's when it inlines them, and warns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

thread_local bool tFailAllocations = false;

}  // namespace

void* operator new(std::size_t size)
{
    if (tFailAllocations)
        throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace qarn {
namespace {

class StFailingAllocations {
public:
    StFailingAllocations() { tFailAllocations = true; }
    ~StFailingAllocations() { tFailAllocations = false; }
};

TEST(VErrorContextMemory, PushingWithoutMemoryAnswersFalse)
{
    VRefPtr<VErrorContext> context(new VErrorContext(true, false), true);
    VRefPtr<VErrorBase> error(new VErrorBase(MakeVError(FourCC("TEST"), 1)), true);
    bool pushed = true;
    {
        StFailingAllocations failing;
        pushed = context->PushError(error.Get());
    }
    EXPECT_FALSE(pushed);
    EXPECT_TRUE(context->IsEmpty());
    EXPECT_TRUE(context->FailedForMemory());
    EXPECT_EQ(error->GetRefCount(), 1);

    EXPECT_TRUE(context->PushError(error.Get()));
    EXPECT_EQ(context->GetLastError(), MakeVError(FourCC("TEST"), 1));
}

}  // namespace
}  // namespace qarn
