/*
 * Checks that scalar values survive being written as bytes and read back, both in the flat form in
 * memory and in the stream form with either byte order. A shared table pairs a factory for each
 * sample with its expected sizes, and the looping tests build a fresh value from it, write it,
 * reload it through the value info or a stream, and compare kind and bytes. Other tests fix the
 * exact byte images, the effect of loading on the null and dirty flags, and the outcome of short
 * or unknown input. The expected flat images are those of a little-endian machine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "tests/support/TestBytes.h"
#include "toolbox/files/VPtrStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VByte.h"
#include "toolbox/values/VEmpty.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VValueInfo.h"
#include "toolbox/values/VWord.h"

namespace qarn {
namespace {

using ValuePtr = std::unique_ptr<VValueSingle>;
using Factory = std::function<ValuePtr()>;
using test::Bytes;

// The arguments are captured by copy, so the factory can be called repeatedly and yields a new,
// independent value each time. Their types are deduced, which is why callers write int8{-1} or
// int64{...} to fix the width handed to the constructor.
template <typename T, typename... Args>
Factory Make(Args... args)
{
    return [=] { return ValuePtr(new T(args...)); };
}

// Two values hold the same datum: same kind and bit-identical flat forms (NaN included).
void ExpectSameDatum(const VValueSingle& expected, const VValue& actual, const char* name)
{
    // Kind and size must match before the buffers are used: both are sized from the expected
    // value, so a larger actual value would write past the end of its own. A failed ASSERT leaves
    // this helper but not the calling test.
    ASSERT_EQ(actual.GetValueKind(), expected.GetValueKind()) << name;
    ASSERT_EQ(actual.GetSpace(), expected.GetSpace()) << name;
    // The extra byte keeps the buffer non-empty for VEmpty, whose flat size is 0. Neither write
    // reaches it, so it does not affect the comparison.
    Bytes a(static_cast<size_t>(expected.GetSpace()) + 1);
    Bytes b(a.size());
    expected.WriteToPtr(a.data());
    actual.WriteToPtr(b.data());
    EXPECT_EQ(a, b) << name;
}

struct Sample {
    const char* name;
    Factory make;
    // Bytes written by WriteToPtr, without kind or flags.
    int32 flatSize;
    // Bytes of the datum in a stream, not counting the two bytes of the kind that PutValue writes
    // first.
    int32 streamSize;
};

// Booleans and bytes take one byte flat but two in a stream, where they travel as 16-bit words.
// The samples favour limits and patterns with distinct bytes, such as 0x01020304, in which a lost
// or misplaced byte shows up.
std::vector<Sample> EveryScalarKind()
{
    return {
        {"empty", Make<VEmpty>(), 0, 0},
        {"boolean true", Make<VBoolean>(true), 1, 2},
        {"boolean false", Make<VBoolean>(false), 1, 2},
        {"byte -1", Make<VByte>(int8{-1}), 1, 2},
        {"byte -128", Make<VByte>(int8{-128}), 1, 2},
        {"byte 127", Make<VByte>(int8{127}), 1, 2},
        {"word -2", Make<VWord>(int16{-2}), 2, 2},
        {"word max", Make<VWord>(std::numeric_limits<int16>::max()), 2, 2},
        {"long min", Make<VLong>(std::numeric_limits<int32>::min()), 4, 4},
        {"long 0x01020304", Make<VLong>(0x01020304), 4, 4},
        {"long8 min", Make<VLong8>(std::numeric_limits<int64>::min()), 8, 8},
        {"long8 0x0102030405060708", Make<VLong8>(int64{0x0102030405060708LL}), 8, 8},
        {"real -0.1", Make<VReal>(-0.1), 8, 8},
        {"real smallest subnormal", Make<VReal>(std::numeric_limits<double>::denorm_min()), 8, 8},
        {"real infinity", Make<VReal>(std::numeric_limits<double>::infinity()), 8, 8},
        {"real NaN", Make<VReal>(std::numeric_limits<double>::quiet_NaN()), 8, 8},
    };
}

// Loads each flat form in two ways, as a new value made by the info and into an existing value,
// because the two paths have separate entry points and the second must also update the flags.
TEST(VValueFormsTest, FlatFormRoundTripsThroughTheValueInfo)
{
    for (const Sample& sample : EveryScalarKind()) {
        ValuePtr value = sample.make();
        const VValueInfo* info = value->GetValueInfo();
        ASSERT_EQ(value->GetSpace(), sample.flatSize) << sample.name;

        // One guard byte follows the datum. For a VLong the buffer has five bytes: the first four
        // are overwritten and the last must still be 0xEE.
        Bytes flat(static_cast<size_t>(sample.flatSize) + 1, 0xEE);
        void* end = value->WriteToPtr(flat.data());
        // WriteToPtr returns the address just past what it wrote, so a caller can place the next
        // value there.
        EXPECT_EQ(end, flat.data() + sample.flatSize) << sample.name;
        EXPECT_EQ(flat.back(), 0xEE) << sample.name << ": wrote past its flat size";
        EXPECT_EQ(info->GetSizeOfValueDataPtr(flat.data()), sample.flatSize) << sample.name;
        EXPECT_EQ(info->GetAvgSpace(), sample.flatSize) << sample.name;

        std::unique_ptr<VValue> loaded(info->LoadFromPtr(flat.data()));
        ASSERT_NE(loaded, nullptr) << sample.name;
        ExpectSameDatum(*value, *loaded, sample.name);

        // The target starts null and clean, so the flag checks below can succeed only if loading
        // itself clears null and sets dirty.
        std::unique_ptr<VValue> target(info->Generate());
        target->SetNull(true);
        target->SetDirty(false);
        EXPECT_EQ(target->LoadFromPtr(flat.data()), flat.data() + sample.flatSize) << sample.name;
        ExpectSameDatum(*value, *target, sample.name);
        // VEmpty is left out because it stays null whatever is done to it.
        if (sample.flatSize > 0) {
            EXPECT_FALSE(target->IsNull()) << sample.name;
            EXPECT_TRUE(target->IsDirty()) << sample.name;
        }
    }
}

// Flat data may start at an odd address, so loading and comparing must not rely on the alignment
// of double.
TEST(VValueFormsTest, FlatFormIsReadUnaligned)
{
    unsigned char buffer[16] = {};
    double real = -3.25;
    // Copied bytewise, since storing through a misaligned double pointer would itself be
    // undefined. The value -3.25 is exact in binary, so the checks need no tolerance.
    std::memcpy(buffer + 1, &real, sizeof(real));
    std::unique_ptr<VValue> loaded(VReal::sInfo.LoadFromPtr(buffer + 1));
    EXPECT_EQ(loaded->IsVValueSingle()->GetReal(), -3.25);
    EXPECT_EQ(VReal(-3.25).CompareToSameKindPtr(buffer + 1), CR_EQUAL);
}

// The first swap gets machine-order data and true, the second gets swapped data and false, and the
// pair must restore the original bytes. One-byte kinds and the empty kind come out unchanged.
TEST(VValueFormsTest, ByteSwapPtrReversesTheScalarAndSkipsIt)
{
    struct Row {
        const char* name;
        Factory make;
        // Flat bytes in the little-endian order of the machine: 0x0102 is stored as 02 01.
        Bytes machine;
        Bytes swapped;
    };
    const Row rows[] = {
        {"boolean", Make<VBoolean>(true), {0x01}, {0x01}},
        {"byte", Make<VByte>(int8{-2}), {0xFE}, {0xFE}},
        {"word", Make<VWord>(int16{0x0102}), {0x02, 0x01}, {0x01, 0x02}},
        {"long", Make<VLong>(0x01020304), {0x04, 0x03, 0x02, 0x01}, {0x01, 0x02, 0x03, 0x04}},
        {"long8", Make<VLong8>(int64{0x0102030405060708LL}), {8, 7, 6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"real 1.0", Make<VReal>(1.0), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"empty", Make<VEmpty>(), {}, {}},
    };
    for (const Row& row : rows) {
        ValuePtr value = row.make();
        // There is no spare byte here, because the whole vector is compared with the row's image,
        // which is empty for VEmpty.
        Bytes flat(static_cast<size_t>(value->GetSpace()));
        value->WriteToPtr(flat.data());
        ASSERT_EQ(flat, row.machine) << row.name;
        const VValueInfo* info = value->GetValueInfo();
        EXPECT_EQ(info->ByteSwapPtr(flat.data(), true), flat.data() + flat.size()) << row.name;
        EXPECT_EQ(flat, row.swapped) << row.name;
        info->ByteSwapPtr(flat.data(), false);
        EXPECT_EQ(flat, row.machine) << row.name;
    }
}

// Writes the value with its kind in the given byte order and reads it back as a new value.
void StreamRoundTrip(const Sample& sample, bool swap)
{
    ValuePtr value = sample.make();
    VPtrStream stream;
    // The swap setting is made before the stream is opened and is not touched again, so writing
    // and reading use the same order.
    stream.SetNeedSwap(swap);
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    ASSERT_EQ(stream.PutValue(*value), VE_OK) << sample.name;
    ASSERT_EQ(stream.CloseWriting(), VE_OK);
    EXPECT_EQ(value->GetStreamSpace(), sample.streamSize) << sample.name;
    // PutValue writes a two-byte kind ahead of the datum, so a VLong takes 2 + 4 = 6 bytes.
    EXPECT_EQ(stream.GetDataSize(), 2u + static_cast<uint64>(sample.streamSize)) << sample.name;

    ASSERT_EQ(stream.OpenReading(), VE_OK);
    // GetValue reads the kind first and creates a matching value from it, which the caller then
    // owns.
    std::unique_ptr<VValue> read(stream.GetValue());
    ASSERT_NE(read, nullptr) << sample.name;
    ExpectSameDatum(*value, *read, sample.name);
    // Reading must consume exactly what was written, or a following value in the same stream would
    // start at the wrong place.
    EXPECT_EQ(stream.GetPos(), stream.GetSize()) << sample.name;
    EXPECT_EQ(stream.CloseReading(), VE_OK);
}

TEST(VValueFormsTest, StreamFormRoundTripsInBothByteOrders)
{
    for (const Sample& sample : EveryScalarKind()) {
        StreamRoundTrip(sample, false);
        StreamRoundTrip(sample, true);
    }
}

// A round trip would still pass if writer and reader shared the same mistake, so the bytes
// themselves are fixed here.
TEST(VValueFormsTest, StreamByteImages)
{
    struct Row {
        const char* name;
        Factory make;
        bool bigEndian;
        // The datum alone, without a kind: the long 1 in big-endian order is 00 00 00 01.
        Bytes image;
    };
    // FromByte keeps the 5 in the flat form, which the bool constructor cannot produce. The stream
    // form must still be the word 1.
    auto booleanFromByte = [] {
        auto value = std::make_unique<VBoolean>();
        value->FromByte(5);
        return ValuePtr(std::move(value));
    };
    // A byte is sign-extended to 16 bits before the order is applied, so -2 becomes 0xFFFE and
    // goes out as FF FE in big-endian order.
    const Row rows[] = {
        {"byte -1 is an int16", Make<VByte>(int8{-1}), false, {0xFF, 0xFF}},
        {"byte -2 big-endian", Make<VByte>(int8{-2}), true, {0xFF, 0xFE}},
        {"byte 1 little-endian", Make<VByte>(int8{1}), false, {0x01, 0x00}},
        {"boolean true little-endian", Make<VBoolean>(true), false, {0x01, 0x00}},
        {"boolean true big-endian", Make<VBoolean>(true), true, {0x00, 0x01}},
        {"boolean from byte 5 writes 1", booleanFromByte, false, {0x01, 0x00}},
        {"word little-endian", Make<VWord>(int16{0x0102}), false, {0x02, 0x01}},
        {"word big-endian", Make<VWord>(int16{0x0102}), true, {0x01, 0x02}},
        {"long big-endian", Make<VLong>(1), true, {0, 0, 0, 1}},
        {"long little-endian", Make<VLong>(-2), false, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"long8 big-endian", Make<VLong8>(int64{0x0102030405060708LL}), true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"real big-endian", Make<VReal>(1.0), true, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"real little-endian", Make<VReal>(-2.0), false, {0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"empty writes nothing", Make<VEmpty>(), true, {}},
    };
    for (const Row& row : rows) {
        ValuePtr value = row.make();
        EXPECT_EQ(test::StreamImage(*value, row.bigEndian), row.image) << row.name;
    }
}

TEST(VValueFormsTest, StreamReadingOfBooleansAndBytes)
{
    struct Row {
        const char* name;
        Factory make;
        Bytes image;
        int64 expected;
    };
    // The words are big-endian. 0x0002 is non-zero and becomes true, while 0x0180 is cut to its
    // low byte 0x80, which is -128 as a signed byte. Each value starts out different from what it
    // should read.
    const Row rows[] = {
        {"boolean reads any non-zero word as true", Make<VBoolean>(false), {0x00, 0x02}, 1},
        {"boolean reads zero as false", Make<VBoolean>(true), {0x00, 0x00}, 0},
        {"byte keeps the low byte", Make<VByte>(int8{0}), {0x01, 0x80}, -128},
        {"word", Make<VWord>(int16{0}), {0x80, 0x00}, -32768},
    };
    for (const Row& row : rows) {
        ValuePtr value = row.make();
        VPtrStream stream(row.image.data(), row.image.size());
        stream.SetBigEndian();
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        EXPECT_EQ(value->ReadFromStream(&stream), VE_OK) << row.name;
        EXPECT_EQ(value->GetLong8(), row.expected) << row.name;
    }
}

// Unlike loading a flat form, reading from a stream replaces the datum only: a null, clean value
// stays null and clean although it now holds 7.
TEST(VValueFormsTest, ReadingFromAStreamKeepsTheFlags)
{
    VLong value(3);
    value.SetNull(true);
    value.SetDirty(false);
    int32 seven = 7;
    VPtrStream stream(&seven, sizeof(seven));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    ASSERT_EQ(value.ReadFromStream(&stream), VE_OK);
    EXPECT_EQ(value.GetLong(), 7);
    EXPECT_TRUE(value.IsNull());
    EXPECT_FALSE(value.IsDirty());
}

TEST(VValueFormsTest, ATruncatedStreamLeavesTheValueUnchanged)
{
    for (const Sample& sample : EveryScalarKind()) {
        // With no bytes in the stream there is nothing to cut off.
        if (sample.streamSize == 0)
            continue;
        ValuePtr written = sample.make();
        VPtrStream full;
        ASSERT_EQ(full.OpenWriting(), VE_OK);
        // WriteToStream is used rather than PutValue because ReadFromStream expects the datum
        // without a leading kind.
        ASSERT_EQ(written->WriteToStream(&full), VE_OK);
        full.CloseWriting();

        // One byte short, so a VLong finds three of its four bytes.
        VPtrStream truncated(full.GetDataPtr(), full.GetDataSize() - 1);
        ASSERT_EQ(truncated.OpenReading(), VE_OK);
        // A generated value holds 0, so a 0 after the failed read means that no partial datum was
        // stored.
        std::unique_ptr<VValue> target(written->GetValueInfo()->Generate());
        EXPECT_EQ(target->ReadFromStream(&truncated), VE_STREAM_EOF) << sample.name;
        EXPECT_EQ(target->IsVValueSingle()->GetLong8(), 0) << sample.name;
    }
}

// A null result has two meanings that GetLastError tells apart: an unknown kind leaves VE_OK,
// whereas missing bytes give VE_STREAM_EOF.
TEST(VValueFormsTest, GetValueGivesNullForUnknownKindsAndShortData)
{
    struct Row {
        const char* name;
        Bytes image;
        VError error;
    };
    const Row rows[] = {
        {"unused kind 7", {0x07, 0x00, 1, 2, 3, 4}, VE_OK},
        {"long cut short", {0x04, 0x00, 1, 2}, VE_STREAM_EOF},
        {"kind cut short", {0x04}, VE_STREAM_EOF},
        {"nothing", {}, VE_STREAM_EOF},
    };
    for (const Row& row : rows) {
        VPtrStream stream(row.image.data(), row.image.size());
        // Fixes the order of the kind bytes, so that 07 00 is read as 7 on any machine.
        stream.SetLittleEndian();
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        EXPECT_EQ(stream.GetValue(), nullptr) << row.name;
        EXPECT_EQ(stream.GetLastError(), row.error) << row.name;
    }
}

TEST(VValueFormsTest, CloneCopiesTheDatumAndFlagsAndMarksDirty)
{
    for (const Sample& sample : EveryScalarKind()) {
        for (bool null : {false, true}) {
            ValuePtr value = sample.make();
            value->SetNull(null);
            // Cleared so that a dirty clone proves that cloning sets the flag instead of copying
            // it.
            value->SetDirty(false);
            std::unique_ptr<VValueSingle> clone(value->Clone());
            ExpectSameDatum(*value, *clone, sample.name);
            // Compared with the source and not with the loop variable, because VEmpty remains null
            // even after SetNull(false).
            EXPECT_EQ(clone->IsNull(), value->IsNull()) << sample.name;
            EXPECT_TRUE(clone->IsDirty()) << sample.name;
            EXPECT_FALSE(value->IsDirty()) << sample.name;
        }
    }
}

TEST(VValueFormsTest, ClearSetsZeroNotNullAndDirty)
{
    for (const Sample& sample : EveryScalarKind()) {
        // VEmpty has no datum to zero and cannot become non-null.
        if (sample.flatSize == 0)
            continue;
        ValuePtr value = sample.make();
        value->SetNull(true);
        value->SetDirty(false);
        value->Clear();
        EXPECT_EQ(value->GetReal(), 0.0) << sample.name;
        EXPECT_FALSE(value->IsNull()) << sample.name;
        EXPECT_TRUE(value->IsDirty()) << sample.name;
    }
}

// The second constructor argument chooses between loading and initialising: false takes the stored
// number and leaves the value clean, true ignores it and gives a dirty, non-null 0.
TEST(VValueFormsTest, ConstructionFromAFlatForm)
{
    int64 stored = -77;
    EXPECT_EQ(VLong8(&stored, false).GetLong8(), -77);
    EXPECT_FALSE(VLong8(&stored, false).IsDirty());
    VLong8 initialised(&stored, true);
    EXPECT_EQ(initialised.GetLong8(), 0);
    EXPECT_FALSE(initialised.IsNull());
    EXPECT_TRUE(initialised.IsDirty());
}

}  // namespace
}  // namespace qarn
