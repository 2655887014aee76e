/*
 * Checks how a growing byte buffer chooses its capacity, that its contents survive each growth,
 * and that refused requests leave it as it was.
 */
#include <string>

#include <gtest/gtest.h>

#include "toolbox/kernel/VMemoryBuffer.h"

namespace qarn {
namespace {

std::string Bytes(const VMemoryBuffer& buffer)
{
    return std::string(static_cast<const char*>(buffer.GetDataPtr()), buffer.GetDataSize());
}

TEST(MemoryBuffer, AppendGrowsByHalfUpToOneMebibyteRoundedToTheGranule)
{
    struct Row {
        uint64 needed;
        uint64 capacity;
    };
    const Row rows[] = {
        {1, 1024},
        {1024, 2048},           // 1536 rounds up
        {2000, 3072},           // 3000
        {1048576, 1572864},     // 1 MiB + 512 KiB, already a multiple
        {2097151, 3145728},     // just below 2 MiB: half of it, rounded up
        {2097152, 3145728},     // from 2 MiB on: plus 1 MiB
        {10000000, 11048960},   // 10000000 + 1048576 = 11048576, rounded up
    };
    for (const Row& row : rows) {
        std::string data(row.needed, 'x');
        // A new buffer for each row, because capacity left from an earlier append would change the
        // result.
        VMemoryBuffer buffer;
        ASSERT_TRUE(buffer.AddData(data.data(), data.size()));
        EXPECT_EQ(buffer.GetAllocatedSize(), row.capacity) << row.needed;
    }
}

TEST(MemoryBuffer, AppendsKeepEveryByteAcrossGrowth)
{
    VMemoryBuffer buffer;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        std::string piece = std::to_string(i) + ",";
        ASSERT_TRUE(buffer.AddData(piece.data(), piece.size()));
        expected += piece;
    }
    EXPECT_EQ(Bytes(buffer), expected);
    // A null source is accepted only with a length of zero; neither call changes the size.
    EXPECT_FALSE(buffer.AddData(nullptr, 5));
    EXPECT_TRUE(buffer.AddData(nullptr, 0));
    EXPECT_EQ(buffer.GetDataSize(), expected.size());
}

TEST(MemoryBuffer, ImpossibleSizesFailAndLeaveTheContents)
{
    VMemoryBuffer buffer;
    ASSERT_TRUE(buffer.AddData("keep", 4));
    EXPECT_FALSE(buffer.SetSize(UINT64_MAX / 2 + 1));
    // 4 + UINT64_MAX wraps around to 3, which would seem to fit, so the overflow has to be noticed
    // before anything is copied from the one-character source.
    EXPECT_FALSE(buffer.AddData("x", UINT64_MAX));
    EXPECT_EQ(Bytes(buffer), "keep");
}

}  // namespace
}  // namespace qarn
