/*
 * Runs the same checks over a pointer stream and a blob stream, so that both keep one contract for
 * reading, writing, positioning and errors. MemoryKinds supplies a maker and a content reader for
 * each kind, and the tests loop over them, with the kind's name in the failure messages. A session
 * is opened, used and closed, and the first error sticks until the next opening, so many tests
 * check a late call to cover the ones before it. The last test uses a blob stream alone, over a
 * blob that outlives it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestBytes.h"
#include "toolbox/files/VBlobStream.h"
#include "toolbox/files/VPtrStream.h"
#include "toolbox/values/VBlob.h"

namespace qarn {
namespace {

using test::Bytes;

// The two streams over memory that can be written, each made over a copy of some bytes, with a
// way to see the bytes it holds.
struct MemoryKind {
    const char* name;
    // Gives a new, unopened stream each time, so no error or position is carried from one check to
    // another.
    std::function<std::unique_ptr<VStream>(const Bytes&)> make;
    // Casts to the concrete stream class without a check, so it must be given a stream that came
    // from make of the same entry.
    std::function<Bytes(VStream&)> contents;
};

std::vector<MemoryKind> MemoryKinds()
{
    return {
        {"pointer stream",
         [](const Bytes& data) { return std::make_unique<VPtrStream>(data.data(), data.size()); },
         [](VStream& stream) {
             auto& ptr = static_cast<VPtrStream&>(stream);
             return Bytes(ptr.GetDataPtr(), ptr.GetDataPtr() + ptr.GetDataSize());
         }},
        {"blob stream",
         [](const Bytes& data) {
             auto stream = std::make_unique<VBlobStream>();
             // EXPECT is used because ASSERT returns from the function with no value, which does
             // not compile in a lambda that returns a pointer.
             EXPECT_EQ(stream->GetBlob()->PutData(data.data(), data.size(), 0), VE_OK);
             return stream;
         },
         [](VStream& stream) {
             const VBlob* blob = static_cast<VBlobStream&>(stream).GetBlob();
             const auto* bytes = static_cast<const uint8*>(blob->GetDataPtr());
             // A blob without data may give a null pointer, which is turned into an empty list
             // before any pointer arithmetic.
             return bytes == nullptr ? Bytes() : Bytes(bytes, bytes + blob->GetSize());
         }},
    };
}

TEST(VMemoryStreamsTest, ReadingPastTheEndGivesWhatIsThereAndEndOfStream)
{
    for (const MemoryKind& kind : MemoryKinds()) {
        auto stream = kind.make({1, 2, 3, 4});
        ASSERT_EQ(stream->OpenReading(), VE_OK) << kind.name;
        unsigned char buffer[10];
        // The filler shows that the bytes after the four that were read are left alone. In the
        // same way, the 99 in read shows that the count is really written.
        std::memset(buffer, 0xEE, sizeof(buffer));
        uint64 read = 99;
        EXPECT_EQ(stream->GetData(buffer, sizeof(buffer), &read), VE_STREAM_EOF) << kind.name;
        EXPECT_EQ(read, 4u) << kind.name;
        EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{1, 2, 3, 4, 0xEE})) << kind.name;
        EXPECT_EQ(stream->GetPos(), 4) << kind.name;
    }
}

TEST(VMemoryStreamsTest, AnErrorStaysUntilTheStreamIsOpenedAgain)
{
    for (const MemoryKind& kind : MemoryKinds()) {
        // Two bytes are too few for a four-byte long, so GetLong fails and must leave number at 5.
        auto stream = kind.make({7, 0});
        ASSERT_EQ(stream->OpenReading(), VE_OK) << kind.name;
        int32 number = 5;
        EXPECT_EQ(stream->GetLong(number), VE_STREAM_EOF) << kind.name;
        EXPECT_EQ(number, 5) << kind.name;
        int16 word = 0;
        // Position 0 is valid in itself. The call returns the earlier end-of-stream error, as does
        // the close below.
        ASSERT_EQ(stream->SetPos(0), VE_STREAM_EOF) << kind.name;
        EXPECT_EQ(stream->GetWord(word), VE_STREAM_EOF) << kind.name;
        EXPECT_EQ(word, 0) << kind.name;
        EXPECT_EQ(stream->CloseReading(), VE_STREAM_EOF) << kind.name;

        // Fixes the byte order so that the bytes 07 00 read as 7 and not as 0x0700. The word read
        // also shows that reopening starts at position 0.
        stream->SetLittleEndian();
        ASSERT_EQ(stream->OpenReading(), VE_OK) << kind.name;
        EXPECT_EQ(stream->GetWord(word), VE_OK) << kind.name;
        EXPECT_EQ(word, 7) << kind.name;
    }
}

TEST(VMemoryStreamsTest, OpeningRules)
{
    for (const MemoryKind& kind : MemoryKinds()) {
        SCOPED_TRACE(kind.name);
        uint8 byte = 0;
        // Each check takes a fresh stream, because an error left by one call would hide the result
        // of the next.
        EXPECT_EQ(kind.make({})->GetByte(byte), VE_STREAM_CANNOT_READ);
        EXPECT_EQ(kind.make({})->PutByte(1), VE_STREAM_CANNOT_WRITE);
        EXPECT_EQ(kind.make({})->SetPos(1), VE_STREAM_NOT_OPENED);

        auto twice = kind.make({});
        // A stream has one session at a time: while it is open for writing, it can't be opened for
        // reading too.
        ASSERT_EQ(twice->OpenWriting(), VE_OK);
        EXPECT_EQ(twice->OpenReading(), VE_STREAM_ALREADY_OPENED);

        auto readOnly = kind.make({});
        readOnly->SetReadOnly(true);
        EXPECT_EQ(readOnly->OpenWriting(), VE_STREAM_CANNOT_WRITE);
        auto writeOnly = kind.make({});
        writeOnly->SetWriteOnly(true);
        EXPECT_EQ(writeOnly->OpenReading(), VE_STREAM_CANNOT_READ);
    }
}

TEST(VMemoryStreamsTest, ScalarsFollowTheByteOrder)
{
    struct Row {
        const char* name;
        bool bigEndian;
        Bytes image;
    };
    // The image is 2 + 4 + 8 + 8 bytes of scalars and one last byte, 23 in all. The double 1.0 is
    // 0x3FF0000000000000, so its two non-zero bytes come last in little-endian order and first in
    // big-endian order. The single byte 0xAB is the same in both.
    const Row rows[] = {
        {"little-endian", false, {0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0xAB}},
        {"big-endian", true, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 1, 2, 3, 4, 5, 6, 7, 8, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xAB}},
    };
    for (const MemoryKind& kind : MemoryKinds()) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(kind.name) + " " + row.name);
            auto stream = kind.make({});
            if (row.bigEndian)
                stream->SetBigEndian();
            else
                stream->SetLittleEndian();
            ASSERT_EQ(stream->OpenWriting(), VE_OK);
            // The results of these four calls are not checked one by one: an error in any of them
            // would stick and show in PutByte.
            stream->PutWord(0x0102);
            stream->PutLong(0x03040506);
            stream->PutLong8(0x0102030405060708LL);
            stream->PutReal(1.0);
            EXPECT_EQ(stream->PutByte(0xAB), VE_OK);
            ASSERT_EQ(stream->CloseWriting(), VE_OK);
            EXPECT_EQ(kind.contents(*stream), row.image);

            ASSERT_EQ(stream->OpenReading(), VE_OK);
            int16 word = 0;
            int32 number = 0;
            int64 wide = 0;
            double real = 0;
            uint8 byte = 0;
            stream->GetWord(word);
            stream->GetLong(number);
            stream->GetLong8(wide);
            stream->GetReal(real);
            EXPECT_EQ(stream->GetByte(byte), VE_OK);
            EXPECT_EQ(word, 0x0102);
            EXPECT_EQ(number, 0x03040506);
            EXPECT_EQ(wide, 0x0102030405060708LL);
            EXPECT_EQ(real, 1.0);
            EXPECT_EQ(byte, 0xAB);
            // All 23 bytes have been read, so one more byte is past the end.
            EXPECT_EQ(stream->GetByte(byte), VE_STREAM_EOF);
        }
    }
}

TEST(VMemoryStreamsTest, WritingAtAPositionOverwritesAndGrows)
{
    for (const MemoryKind& kind : MemoryKinds()) {
        SCOPED_TRACE(kind.name);
        auto stream = kind.make({});
        ASSERT_EQ(stream->OpenWriting(), VE_OK);
        const unsigned char abc[3] = {'a', 'b', 'c'};
        stream->PutData(abc, 3);
        // Writing abc again from position 1 replaces b and c and adds one byte, which gives aabc
        // and a size of 4.
        ASSERT_EQ(stream->SetPos(1), VE_OK);
        stream->PutData(abc, 3);
        EXPECT_EQ(stream->GetSize(), 4);
        // Moving past the end while writing grows the data at once, without a write, and fills
        // bytes 4 and 5 with zeros.
        ASSERT_EQ(stream->SetPos(6), VE_OK);
        EXPECT_EQ(stream->GetSize(), 6);
        EXPECT_EQ(stream->SetPos(-1), VE_INVALID_PARAMETER);
        // Closing reports the error of the negative position, but what was written before it is
        // kept.
        ASSERT_EQ(stream->CloseWriting(), VE_INVALID_PARAMETER);
        EXPECT_EQ(kind.contents(*stream), (Bytes{'a', 'a', 'b', 'c', 0, 0}));
    }
}

TEST(VMemoryStreamsTest, SetSizeCutsTheDataAndThePosition)
{
    for (const MemoryKind& kind : MemoryKinds()) {
        SCOPED_TRACE(kind.name);
        auto stream = kind.make({});
        ASSERT_EQ(stream->OpenWriting(), VE_OK);
        const unsigned char data[5] = {1, 2, 3, 4, 5};
        stream->PutData(data, 5);
        // The position was 5, past the new end, so it is pulled back to 2 and the next byte lands
        // right after the 2.
        ASSERT_EQ(stream->SetSize(2), VE_OK);
        EXPECT_EQ(stream->GetPos(), 2);
        stream->PutByte(9);
        // The stream is still open here: with these two kinds, written bytes can be seen without
        // closing.
        EXPECT_EQ(kind.contents(*stream), (Bytes{1, 2, 9}));
        ASSERT_EQ(stream->SetSize(0), VE_OK);
        EXPECT_EQ(kind.contents(*stream), Bytes());
        EXPECT_EQ(stream->GetPos(), 0);
    }
}

// A caller's blob is the stream's storage: what was written is in the blob, what the blob holds
// is read, and it stays the caller's when the stream goes. Reading never grows it.
TEST(VMemoryStreamsTest, BlobStreamWorksOnTheCallersBlob)
{
    VBlob blob;
    const uint8 start[] = {1, 2, 3};
    ASSERT_EQ(blob.PutData(start, sizeof(start), 0), VE_OK);
    // Clears the mark left by filling the blob, so that a mark seen later comes from the stream.
    blob.SetDirty(false);
    {
        // The inner block ends the stream's life before the blob is checked for the last time.
        VBlobStream stream(&blob);
        ASSERT_EQ(stream.GetBlob(), &blob);
        EXPECT_EQ(stream.GetSize(), 3);
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        // The position just after the last byte is valid for reading, and one further is not.
        EXPECT_EQ(stream.SetPos(3), VE_OK);
        EXPECT_EQ(stream.SetPos(4), VE_STREAM_EOF);
        EXPECT_EQ(stream.CloseReading(), VE_STREAM_EOF);
        EXPECT_EQ(blob.GetSize(), 3);
        EXPECT_FALSE(blob.IsDirty());

        stream.SetBigEndian();
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        // The word starts on the last of the three bytes, so it replaces the 3 and adds one byte,
        // giving a size of 4.
        ASSERT_EQ(stream.SetPos(2), VE_OK);
        ASSERT_EQ(stream.PutWord(0x0A0B), VE_OK);
        ASSERT_EQ(stream.CloseWriting(), VE_OK);
    }
    EXPECT_TRUE(blob.IsDirty());
    ASSERT_EQ(blob.GetSize(), 4);
    EXPECT_EQ(Bytes(static_cast<const uint8*>(blob.GetDataPtr()), static_cast<const uint8*>(blob.GetDataPtr()) + 4),
              (Bytes{1, 2, 0x0A, 0x0B}));
}

}  // namespace
}  // namespace qarn
