/*
 * Checks a pointer stream on its own, both over a copy of given bytes and starting empty as a
 * growing buffer. Each test opens a session, moves data or the position, and compares the results
 * and the bytes held with fixed values. Errors stick until the stream is opened again, which is
 * why the tests for opening use a new stream for each rule and why some results are checked only
 * at the last call of a run.
 */
#include "tests/support/TestBytes.h"
#include "toolbox/files/VPtrStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qarn {
namespace {

using test::Bytes;

TEST(VPtrStreamTest, ReadingPastTheEndGivesWhatIsThereAndEndOfStream)
{
    const unsigned char data[4] = {1, 2, 3, 4};
    VPtrStream stream(data, sizeof(data));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    unsigned char buffer[10];
    // The filler makes a write past the four available bytes visible at buffer[4].
    std::memset(buffer, 0xEE, sizeof(buffer));
    uint64 read = 99;
    // A short read still delivers its bytes, so end of stream has to be judged together with the
    // count in read.
    EXPECT_EQ(stream.GetData(buffer, sizeof(buffer), &read), VE_STREAM_EOF);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{1, 2, 3, 4, 0xEE}));
    EXPECT_EQ(stream.GetPos(), 4);
}

TEST(VPtrStreamTest, AnErrorStaysUntilTheStreamIsOpenedAgain)
{
    const unsigned char data[2] = {7, 0};
    VPtrStream stream(data, sizeof(data));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    int32 number = 5;
    // A long needs four bytes and there are two. The target keeps its 5, and no half-read value
    // gets out.
    EXPECT_EQ(stream.GetLong(number), VE_STREAM_EOF);
    EXPECT_EQ(number, 5);
    int16 word = 0;
    // Moving back does not clear the error: this call, the read after it and the close all return
    // it.
    ASSERT_EQ(stream.SetPos(0), VE_STREAM_EOF);
    EXPECT_EQ(stream.GetWord(word), VE_STREAM_EOF);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(stream.CloseReading(), VE_STREAM_EOF);

    ASSERT_EQ(stream.OpenReading(), VE_OK);
    // No byte order was set, so a result of 7 from the bytes 07 00 relies on the default order
    // putting the low byte first.
    EXPECT_EQ(stream.GetWord(word), VE_OK);
    EXPECT_EQ(word, 7);
}

TEST(VPtrStreamTest, OpeningRules)
{
    // A stream that was never opened refuses to read, write or move, each with its own error code.
    VPtrStream stream;
    uint8 byte = 0;
    EXPECT_EQ(stream.GetByte(byte), VE_STREAM_CANNOT_READ);

    VPtrStream writer;
    EXPECT_EQ(writer.PutByte(1), VE_STREAM_CANNOT_WRITE);
    VPtrStream positioned;
    EXPECT_EQ(positioned.SetPos(1), VE_STREAM_NOT_OPENED);

    VPtrStream twice;
    ASSERT_EQ(twice.OpenWriting(), VE_OK);
    EXPECT_EQ(twice.OpenReading(), VE_STREAM_ALREADY_OPENED);

    VPtrStream readOnly;
    // The flag is set before opening, and it is the opening that is refused, not a later write.
    readOnly.SetReadOnly(true);
    EXPECT_EQ(readOnly.OpenWriting(), VE_STREAM_CANNOT_WRITE);
    VPtrStream writeOnly;
    writeOnly.SetWriteOnly(true);
    EXPECT_EQ(writeOnly.OpenReading(), VE_STREAM_CANNOT_READ);
}

TEST(VPtrStreamTest, ScalarsFollowTheByteOrder)
{
    struct Row {
        const char* name;
        bool bigEndian;
        Bytes image;
    };
    // Both images hold the same values in 23 bytes: a word, a long, an eight-byte integer, the
    // double 1.0 and one byte. Only the order within each value differs, for example 02 01 against
    // 01 02 for the word.
    const Row rows[] = {
        {"little-endian", false, {0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0xAB}},
        {"big-endian", true, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 1, 2, 3, 4, 5, 6, 7, 8, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xAB}},
    };
    for (const Row& row : rows) {
        VPtrStream stream;
        if (row.bigEndian)
            stream.SetBigEndian();
        else
            stream.SetLittleEndian();
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        stream.PutWord(0x0102);
        stream.PutLong(0x03040506);
        stream.PutLong8(0x0102030405060708LL);
        stream.PutReal(1.0);
        // Also stands for the four writes above, whose errors would stick and come back here.
        EXPECT_EQ(stream.PutByte(0xAB), VE_OK) << row.name;
        ASSERT_EQ(stream.CloseWriting(), VE_OK);
        EXPECT_EQ(Bytes(stream.GetDataPtr(), stream.GetDataPtr() + stream.GetDataSize()), row.image) << row.name;

        // The same stream is opened again and reads from the start what it has just written, with
        // the byte order still set.
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        int16 word = 0;
        int32 number = 0;
        int64 wide = 0;
        double real = 0;
        uint8 byte = 0;
        stream.GetWord(word);
        stream.GetLong(number);
        stream.GetLong8(wide);
        stream.GetReal(real);
        EXPECT_EQ(stream.GetByte(byte), VE_OK) << row.name;
        EXPECT_EQ(word, 0x0102) << row.name;
        EXPECT_EQ(number, 0x03040506) << row.name;
        EXPECT_EQ(wide, 0x0102030405060708LL) << row.name;
        EXPECT_EQ(real, 1.0) << row.name;
        EXPECT_EQ(byte, 0xAB) << row.name;
        EXPECT_EQ(stream.GetByte(byte), VE_STREAM_EOF) << row.name;
    }
}

TEST(VPtrStreamTest, WritingAtAPositionOverwritesAndGrows)
{
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    const unsigned char abc[3] = {'a', 'b', 'c'};
    stream.PutData(abc, 3);
    ASSERT_EQ(stream.SetPos(1), VE_OK);
    // Overwrites from position 1 and runs one byte past the end: abc becomes aabc.
    stream.PutData(abc, 3);
    EXPECT_EQ(stream.GetSize(), 4);
    // Positions 4 and 5 were never written. They come into being here as zeros.
    ASSERT_EQ(stream.SetPos(6), VE_OK);
    EXPECT_EQ(stream.GetSize(), 6);
    EXPECT_EQ(stream.SetPos(-1), VE_INVALID_PARAMETER);
    // The session ends with the error of the negative position, and the six bytes stay readable
    // through GetDataPtr.
    ASSERT_EQ(stream.CloseWriting(), VE_INVALID_PARAMETER);
    EXPECT_EQ(Bytes(stream.GetDataPtr(), stream.GetDataPtr() + stream.GetDataSize()),
              (Bytes{'a', 'a', 'b', 'c', 0, 0}));
}

TEST(VPtrStreamTest, SetSizeCutsTheDataAndThePosition)
{
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    const unsigned char data[5] = {1, 2, 3, 4, 5};
    stream.PutData(data, 5);
    ASSERT_EQ(stream.SetSize(2), VE_OK);
    // The cut moves the position from 5 to 2, because it may not lie past the end.
    EXPECT_EQ(stream.GetPos(), 2);
    stream.PutByte(9);
    // Cutting to zero also takes the position back to 0 from 3, where the extra byte had left it.
    ASSERT_EQ(stream.SetSize(0), VE_OK);
    EXPECT_EQ(stream.GetDataSize(), 0u);
    EXPECT_EQ(stream.GetPos(), 0);
}

}  // namespace
}  // namespace qarn
