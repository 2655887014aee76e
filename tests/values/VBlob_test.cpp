/*
 * Checks a byte-array value through the forms it can take: live bytes, a flat memory image, a
 * stream image and an attribute inside a bag. The tests build blobs with BlobOf, act on them and
 * compare the outcome with Contents. The flat and stream forms share one layout, a four-byte count
 * followed by the raw bytes, so much of the checking concerns how that count is limited, swapped
 * and distrusted. Refused calls are followed by a look at the blob to show that it kept its old
 * bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "tests/support/TestBytes.h"
#include "toolbox/files/VPtrStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VBlob.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {
namespace {

using test::Bytes;

// Copies the bytes out, so the result stays valid after the blob changes. A null data pointer
// counts as no bytes, which keeps the iterator range from being built on null.
Bytes Contents(const VBlob& blob)
{
    const auto* bytes = static_cast<const uint8*>(blob.GetDataPtr());
    return bytes == nullptr ? Bytes() : Bytes(bytes, bytes + blob.GetSize());
}

// EXPECT is used because an ASSERT needs a function returning void. The rows also pass empty
// vectors, whose data pointer may be null, so a put of zero bytes has to succeed.
VBlob BlobOf(const Bytes& bytes)
{
    VBlob blob;
    EXPECT_EQ(blob.PutData(bytes.data(), bytes.size(), 0), VE_OK);
    return blob;
}

TEST(VBlobTest, EditingTheBytes)
{
    VBlob blob;
    EXPECT_EQ(blob.GetSize(), 0);
    EXPECT_FALSE(blob.IsNull());

    const uint8 abc[] = {'a', 'b', 'c'};
    // Writing past the end fills the gap with zeros.
    ASSERT_EQ(blob.PutData(abc, 3, 2), VE_OK);
    EXPECT_EQ(Contents(blob), (Bytes{0, 0, 'a', 'b', 'c'}));
    // Two bytes written at offset 0 of a five-byte blob replace only those two: a put can lengthen
    // the blob but does not cut its tail.
    ASSERT_EQ(blob.PutData(abc, 2, 0), VE_OK);
    EXPECT_EQ(Contents(blob), (Bytes{'a', 'b', 'a', 'b', 'c'}));

    ASSERT_EQ(blob.SetSize(7), VE_OK);
    EXPECT_EQ(Contents(blob), (Bytes{'a', 'b', 'a', 'b', 'c', 0, 0}));
    ASSERT_EQ(blob.SetSize(2), VE_OK);
    EXPECT_EQ(Contents(blob), (Bytes{'a', 'b'}));

    // The nines show which bytes GetData touches. From offset 1 of a two-byte blob only one of the
    // four requested bytes exists, so the count is 1 and buffer[1] stays 9. Starting past the end
    // is a successful read of nothing.
    uint8 buffer[4] = {9, 9, 9, 9};
    uint64 read = 99;
    ASSERT_EQ(blob.GetData(buffer, 4, 1, &read), VE_OK);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(buffer[0], 'b');
    EXPECT_EQ(buffer[1], 9);
    ASSERT_EQ(blob.GetData(buffer, 4, 10, &read), VE_OK);
    EXPECT_EQ(read, 0u);

    // Refusals leave the blob as it was.
    EXPECT_EQ(blob.GetData(buffer, 1, -1, &read), VE_INVALID_PARAMETER);
    EXPECT_EQ(blob.PutData(abc, 1, -1), VE_INVALID_PARAMETER);
    EXPECT_EQ(blob.SetSize(-1), VE_INVALID_PARAMETER);
    // Negative sizes and offsets are invalid parameters, while sums that are too large report a
    // full memory. An offset of kMaxSize - 2 plus 3 bytes ends one past the limit. The UINT64_MAX
    // and INT64_MAX cases would wrap if the sum were formed before the range check.
    EXPECT_EQ(blob.SetSize(VBlob::kMaxSize + 1), VE_MEMORY_FULL);
    EXPECT_EQ(blob.PutData(abc, 3, VBlob::kMaxSize - 2), VE_MEMORY_FULL);
    EXPECT_EQ(blob.PutData(abc, UINT64_MAX, 0), VE_MEMORY_FULL);
    EXPECT_EQ(blob.PutData(abc, 3, INT64_MAX), VE_MEMORY_FULL);
    EXPECT_EQ(Contents(blob), (Bytes{'a', 'b'}));

    blob.SetDirty(false);
    blob.SetNull(true);
    EXPECT_EQ(blob.GetSize(), 0);
    ASSERT_EQ(blob.PutData(abc, 1, 0), VE_OK);
    EXPECT_FALSE(blob.IsNull());
    EXPECT_TRUE(blob.IsDirty());
    // The dirty flag is lowered after SetNull, so the raised flag seen below can only come from
    // Clear.
    blob.SetNull(true);
    blob.SetDirty(false);
    blob.Clear();
    EXPECT_EQ(blob.GetSize(), 0);
    EXPECT_FALSE(blob.IsNull());
    EXPECT_TRUE(blob.IsDirty());
}

TEST(VBlobTest, EqualByBytesButNeverOrdered)
{
    // The last two rows differ only by a trailing zero, so equality has to compare the lengths as
    // well as the bytes.
    const struct {
        const char* name;
        Bytes a;
        Bytes b;
        bool equal;
    } rows[] = {
        {"same bytes", {1, 2, 3}, {1, 2, 3}, true},
        {"both empty", {}, {}, true},
        {"one byte differs", {1, 2, 3}, {1, 2, 4}, false},
        {"prefix", {1, 2}, {1, 2, 0}, false},
        {"empty and a zero", {}, {0}, false},
    };
    for (const auto& row : rows) {
        VBlob a = BlobOf(row.a);
        VBlob b = BlobOf(row.b);
        EXPECT_EQ(a.EqualToSameKind(&b), row.equal) << row.name;
        EXPECT_EQ(a.EqualTo(b), row.equal) << row.name;
        // GetSpace gives the size of the flat form, so the buffer must be sized from it before
        // WriteToPtr. The same pair is then compared as objects, as object against flat data, and
        // as two flat images, and the answers must agree.
        Bytes flat(static_cast<size_t>(b.GetSpace()));
        b.WriteToPtr(flat.data());
        EXPECT_EQ(a.EqualToSameKindPtr(flat.data()), row.equal) << row.name;
        EXPECT_EQ(a.CompareTo(b), CR_UNRELEVANT) << row.name;
        EXPECT_EQ(a.CompareToSameKind(&b), CR_UNRELEVANT) << row.name;
        EXPECT_EQ(a.CompareToSameKindPtr(flat.data()), CR_UNRELEVANT) << row.name;
        Bytes flatA(static_cast<size_t>(a.GetSpace()));
        a.WriteToPtr(flatA.data());
        EXPECT_EQ(VBlob::sInfo.CompareTwoPtrToData(flatA.data(), flat.data()), CR_UNRELEVANT) << row.name;
    }
    // These four bytes are "hi" as 16-bit little-endian text. Even so, a blob and a string are
    // different kinds and do not compare equal.
    VBlob blob = BlobOf({'h', 0, 'i', 0});
    VString text("hi");
    EXPECT_FALSE(blob.EqualToSameKind(&text));
    EXPECT_FALSE(blob.EqualTo(text));
}

TEST(VBlobTest, CopiesAndClonesOwnTheirBytes)
{
    VBlob blob = BlobOf({1, 2, 3});
    // Clearing the flag on the source first shows that the clone is born dirty without taking or
    // changing the state of its source.
    blob.SetDirty(false);
    std::unique_ptr<VBlob> clone(blob.Clone());
    EXPECT_TRUE(clone->EqualToSameKind(&blob));
    EXPECT_TRUE(clone->IsDirty());
    EXPECT_FALSE(blob.IsDirty());
    const uint8 nine = 9;
    clone->PutData(&nine, 1, 0);
    EXPECT_EQ(Contents(blob), (Bytes{1, 2, 3}));

    VBlob assigned;
    assigned.FromValue(*clone);
    EXPECT_EQ(Contents(assigned), (Bytes{9, 2, 3}));
    VBlob self = BlobOf({4});
    // Assigning a blob to itself must not release the bytes before they are copied.
    self.FromValue(self);
    EXPECT_EQ(Contents(self), (Bytes{4}));
    VLong number(5);
    // A value of another kind is refused by the return value, and the target keeps what it held.
    EXPECT_FALSE(assigned.FromValueSameKind(&number));
    EXPECT_EQ(Contents(assigned), (Bytes{9, 2, 3}));

    std::unique_ptr<VValue> made(VValue::NewValueFromValueKind(VK_BLOB));
    // The factory hands back a base pointer, so the cast checks the real type before the kind code
    // is trusted.
    ASSERT_NE(dynamic_cast<VBlob*>(made.get()), nullptr);
    EXPECT_EQ(made->GetValueKind(), VK_BLOB);
}

TEST(VBlobTest, FlatFormCountsTheBytes)
{
    // Four count bytes and three data bytes make 7. The eighth byte of the buffer keeps its 0xEE
    // to show that nothing is written past the end.
    VBlob blob = BlobOf({0xAA, 0xBB, 0xCC});
    ASSERT_EQ(blob.GetSpace(), 7);
    Bytes flat(8, 0xEE);
    EXPECT_EQ(blob.WriteToPtr(flat.data()), flat.data() + 7);
    const int32 count = 3;
    Bytes expected = {0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xEE};
    // The count is copied in the machine's own byte order, which keeps the expected image right on
    // either kind of processor.
    std::memcpy(expected.data(), &count, sizeof(count));
    EXPECT_EQ(flat, expected);
    EXPECT_EQ(VBlob::sInfo.GetSizeOfValueDataPtr(flat.data()), 7);

    std::unique_ptr<VValue> loaded(VBlob::sInfo.LoadFromPtr(flat.data()));
    EXPECT_EQ(Contents(static_cast<VBlob&>(*loaded)), (Bytes{0xAA, 0xBB, 0xCC}));

    // Cut to fit a limit; too small for the count writes nothing.
    Bytes cut(8, 0xEE);
    // With a limit of 5, four bytes go to the count and one to the data. The stored count is
    // therefore 1, not 3, and the cut image still describes itself correctly. A limit of 3 cannot
    // hold the count, so the returned pointer has not moved.
    EXPECT_EQ(blob.WriteToPtr(cut.data(), false, 5), cut.data() + 5);
    EXPECT_EQ(VBlob::sInfo.GetSizeOfValueDataPtr(cut.data()), 5);
    EXPECT_EQ(blob.WriteToPtr(cut.data(), false, 3), cut.data());

    // Only the count changes with the byte order.
    void* end = VBlob::sInfo.ByteSwapPtr(flat.data(), true);
    EXPECT_EQ(end, flat.data() + 7);
    EXPECT_EQ(Bytes(flat.begin() + 4, flat.begin() + 7), (Bytes{0xAA, 0xBB, 0xCC}));
    EXPECT_NE(VBlob::sInfo.GetSizeOfValueDataPtr(flat.data()), 7);
    EXPECT_EQ(VBlob::sInfo.ByteSwapPtr(flat.data(), false), flat.data() + 7);
    EXPECT_EQ(VBlob::sInfo.GetSizeOfValueDataPtr(flat.data()), 7);

    const struct {
        const char* name;
        int32 count;
        size_t available;
        int64 expected;
    } bounded[] = {
        {"fits exactly", 3, 7, 7},
        {"room to spare", 3, 100, 7},
        {"bytes cut", 3, 6, -1},
        {"count cut", 3, 3, -1},
        {"negative count", -1, 100, -1},
        {"huge count", INT32_MAX, 100, -1},
    };
    for (const auto& row : bounded) {
        // The buffer is at least four bytes because the whole count is always copied in. The check
        // itself is told only row.available, so the "count cut" row has to fail with 3.
        Bytes data(std::max<size_t>(row.available, 4));
        std::memcpy(data.data(), &row.count, 4);
        EXPECT_EQ(VBlob::sInfo.GetSizeOfValueDataPtrWithin(data.data(), row.available), row.expected) << row.name;
    }
}

TEST(VBlobTest, StreamFormInBothByteOrders)
{
    VBlob blob = BlobOf({1, 2, 3});
    // The stream's byte order decides the order of the count alone, and the data bytes stay in
    // sequence. An empty blob is just a zero count.
    EXPECT_EQ(test::StreamImage(blob, true), (Bytes{0, 0, 0, 3, 1, 2, 3}));
    EXPECT_EQ(test::StreamImage(blob, false), (Bytes{3, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(test::StreamImage(VBlob(), true), (Bytes{0, 0, 0, 0}));

    for (bool big : {false, true}) {
        VPtrStream stream;
        big ? stream.SetBigEndian() : stream.SetLittleEndian();
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        ASSERT_EQ(stream.PutValue(blob), VE_OK);
        ASSERT_EQ(stream.CloseWriting(), VE_OK);
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        std::unique_ptr<VValue> read(stream.GetValue());
        ASSERT_NE(read, nullptr) << big;
        EXPECT_TRUE(blob.EqualToSameKind(read.get())) << big;
        // Ending at the stream's size shows that the reader consumed exactly what the writer
        // produced.
        EXPECT_EQ(stream.GetPos(), stream.GetSize()) << big;
    }
}

// A damaged count fails without reserving what it claims, and the blob keeps its bytes.
TEST(VBlobTest, DamagedStreamFormsAreRefused)
{
    // The counts are little-endian. 0x7F000000 is within what a blob may hold, so it fails only
    // because the stream runs out, whereas 0x7FFFFFFF is over the limit and is refused as a
    // parameter. 0xFFFFFFFF is -1 as a signed count.
    const struct {
        const char* name;
        Bytes image;
        VError expected;
    } rows[] = {
        {"claims two billion bytes", {0x00, 0x00, 0x00, 0x7F, 'a', 'b', 'c', 'd'}, VE_STREAM_EOF},
        {"claims more than a blob holds", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}, VE_INVALID_PARAMETER},
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, VE_INVALID_PARAMETER},
        {"one byte short", {0x03, 0x00, 0x00, 0x00, 'a', 'b'}, VE_STREAM_EOF},
        {"count cut", {0x03, 0x00}, VE_STREAM_EOF},
    };
    for (const auto& row : rows) {
        VPtrStream stream(row.image.data(), row.image.size());
        stream.SetLittleEndian();
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        // A known byte and a lowered dirty flag make any partial effect of a failed read visible.
        VBlob blob = BlobOf({7});
        blob.SetDirty(false);
        EXPECT_EQ(blob.ReadFromStream(&stream), row.expected) << row.name;
        EXPECT_EQ(Contents(blob), Bytes{7}) << row.name;
        EXPECT_FALSE(blob.IsDirty()) << row.name;
    }
}

// Inside a bag the blob's count is read in the stream's order before the bytes are swapped,
// so an odd-sized blob followed by another attribute comes back in either order, and the bag
// read is equal to the one written.
TEST(VBlobTest, TravelsInABagInBothByteOrders)
{
    VRefPtr<VValueBag> bag(new VValueBag(), true);
    bag->SetAttribute("data", BlobOf({1, 2, 3}));
    bag->SetAttribute("after", VLong(42));
    for (bool big : {false, true}) {
        Bytes image = test::StreamImage(*bag, big);
        VPtrStream stream(image.data(), image.size());
        big ? stream.SetBigEndian() : stream.SetLittleEndian();
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        VValueBag back;
        ASSERT_EQ(back.ReadFromStream(&stream), VE_OK) << big;
        const VValueSingle* data = back.GetAttribute("data");
        ASSERT_NE(data, nullptr) << big;
        EXPECT_EQ(data->GetValueKind(), VK_BLOB) << big;
        EXPECT_TRUE(data->EqualTo(BlobOf({1, 2, 3}))) << big;
        // The second attribute comes out as 42 only if the reader found the exact end of the three
        // blob bytes.
        EXPECT_EQ(back.GetAttribute("after")->GetLong(), 42) << big;
        EXPECT_TRUE(back.EqualToSameKind(bag.Get())) << big;
    }
}

}  // namespace
}  // namespace qarn
