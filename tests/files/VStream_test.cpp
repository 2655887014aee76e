/*
 * Exercises the stream classes over files, blobs, growing memory and constant memory blocks:
 * scalars in both byte orders, signatures, character-set guessing, line and text reading,
 * buffering, error reporting and progress. A typical test writes through one stream, closes it,
 * takes the raw bytes from its storage and compares them with a hand-written table, or lays such
 * bytes under a VConstPtrStream and reads them back. Byte order, character set and progress
 * indicator are set before the stream is opened. A failed read leaves its error on the stream, so
 * checks made after a failure either expect that error again or reopen the stream first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/CapturedErrors.h"
#include "tests/support/FailingMemory.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcessHost.h"
#include "tests/support/TestBytes.h"
#include "toolbox/files/VBlobStream.h"
#include "toolbox/files/VConstPtrStream.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileStream.h"
#include "toolbox/files/VPtrStream.h"
#include "toolbox/kernel/VProgressIndicator.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VBlob.h"

namespace qarn {
namespace {

using test::Bytes;

// Returns an empty string when the file cannot be opened, so a missing file and an empty one look
// the same to the caller. Reading goes around the stream classes on purpose: it shows what is
// really on disk, not what a stream still holds in its buffer.
std::string ReadFileBytes(const std::string& path)
{
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

// Replaces the whole content of the file. ASSERT_NE needs a function returning void, and on
// failure it leaves this helper but not the test that called it.
void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// googletest builds a new fixture for each test, so each test gets its own fFolder and names such
// as "data.bin" cannot collide between tests.
class VStreamTest : public test::ProcessHostTest {
protected:
    test::TempFolder fFolder;

    VRefPtr<VFile> File(const char* name)
    {
        return VRefPtr<VFile>(new VFile(FromUTF8(fFolder.Path().string() + "/" + name), FPS_POSIX), true);
    }
    std::string PathOf(const char* name) { return fFolder.Path().string() + "/" + name; }
};

// Writes with one stream kind, then reads the bytes back through each kind that can read them.
TEST_F(VStreamTest, ScalarsAndArraysInBothByteOrdersOnEveryStream)
{
    const int16 words[] = {0x0102, -2};
    const int32 longs[] = {0x01020304, -3};
    const int64 long8s[] = {0x0102030405060708LL};
    const double reals[] = {1.5};
    // The expected bytes in writing order: two words at 0 and 2, two longs at 4 and 8, the 64-bit
    // value at 12, the double at 20 and the single byte at 28, 29 bytes in all. Negative values
    // are two's complement, so -2 is FF FE. The double 1.5 has exponent field 3FF and its top
    // fraction bit set, which gives 3F F8 and six zero bytes.
    const Bytes bigEndian = {0x01, 0x02, 0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFD,
                             0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                             0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0xAB};
    for (bool big : {true, false}) {
        // The loop variable is a std::string rather than a const char*, so that the == tests below
        // compare text and not pointers.
        for (const std::string kind : {"memory", "file", "blob"}) {
            SCOPED_TRACE(kind + (big ? " big-endian" : " little-endian"));
            VRefPtr<VFile> file = File("scalars.bin");
            std::unique_ptr<VStream> out;
            if (kind == "file")
                out = std::make_unique<VFileStream>(file.Get(), FO_CREATE_IF_NOT_FOUND);
            else if (kind == "blob")
                out = std::make_unique<VBlobStream>();
            else
                out = std::make_unique<VPtrStream>();
            big ? out->SetBigEndian() : out->SetLittleEndian();
            ASSERT_EQ(out->OpenWriting(), VE_OK);
            EXPECT_EQ(out->PutWords(words, 2), VE_OK);
            EXPECT_EQ(out->PutLongs(longs, 2), VE_OK);
            EXPECT_EQ(out->PutLong8s(long8s, 1), VE_OK);
            EXPECT_EQ(out->PutReals(reals, 1), VE_OK);
            EXPECT_EQ(out->PutByte(0xAB), VE_OK);
            // Closing comes before the bytes are fetched, because a file stream may still hold
            // written data in its buffer, which ReadFileBytes would not see.
            ASSERT_EQ(out->CloseWriting(true), VE_OK);

            std::string raw;
            if (kind == "file") {
                raw = ReadFileBytes(PathOf("scalars.bin"));
            } else if (kind == "blob") {
                // The downcast relies on kind having picked the concrete class above; the two
                // choices must stay in step.
                const VBlob* blob = static_cast<VBlobStream*>(out.get())->GetBlob();
                raw.assign(static_cast<const char*>(blob->GetDataPtr()), static_cast<size_t>(blob->GetSize()));
            } else {
                const auto* ptr = static_cast<VPtrStream*>(out.get());
                raw.assign(reinterpret_cast<const char*>(ptr->GetDataPtr()), ptr->GetDataSize());
            }
            Bytes expected = bigEndian;
            if (!big) {
                // Each scalar reversed in place.
                auto reverse = [&](size_t at, size_t size) {
                    std::reverse(expected.begin() + at, expected.begin() + at + size);
                };
                // The offsets follow the layout of bigEndian. For example the word 01 02 at 0
                // becomes 02 01, and the long at 4 becomes 04 03 02 01. The byte at 28 is left
                // alone because a single byte has no order.
                reverse(0, 2), reverse(2, 2), reverse(4, 4), reverse(8, 4), reverse(12, 8), reverse(20, 8);
            }
            ASSERT_EQ(Bytes(raw.begin(), raw.end()), expected);

            // The block is read where it lies, so raw has to outlive this stream.
            VConstPtrStream in(raw.data(), raw.size());
            big ? in.SetBigEndian() : in.SetLittleEndian();
            ASSERT_EQ(in.OpenReading(), VE_OK);
            int16 w[2] = {};
            int32 l[2] = {};
            int64 l8 = 0;
            double r = 0;
            // The count goes both ways: the caller passes how many values it wants and gets back
            // how many were read. It is therefore set again before the later calls.
            int32 count = 2;
            EXPECT_EQ(in.GetWords(w, &count), VE_OK);
            EXPECT_EQ(count, 2);
            count = 2;
            EXPECT_EQ(in.GetLongs(l, &count), VE_OK);
            count = 1;
            EXPECT_EQ(in.GetLong8s(&l8, &count), VE_OK);
            count = 1;
            EXPECT_EQ(in.GetReals(&r, &count), VE_OK);
            EXPECT_EQ(w[0], words[0]);
            EXPECT_EQ(w[1], words[1]);
            EXPECT_EQ(l[0], longs[0]);
            EXPECT_EQ(l[1], longs[1]);
            EXPECT_EQ(l8, long8s[0]);
            EXPECT_EQ(r, 1.5);
            // One byte left: no whole long, and the end of the stream.
            count = 1;
            // The scalars took 28 of the 29 bytes, so a four-byte long cannot be completed. The
            // call reports the end of the stream and sets count to 0 instead of counting a partial
            // value.
            EXPECT_EQ(in.GetLongs(l, &count), VE_STREAM_EOF);
            EXPECT_EQ(count, 0);
        }
    }
}

TEST_F(VStreamTest, ConstantBlockReadsInPlaceAndRefusesWrites)
{
    const uint8 data[4] = {1, 2, 3, 4};
    VConstPtrStream stream(data, sizeof(data));
    EXPECT_EQ(stream.OpenWriting(), VE_STREAM_CANNOT_WRITE);
    // A second stream over the same bytes does the reading, so the refused OpenWriting above has
    // no bearing on the checks that follow.
    VConstPtrStream reader(data, sizeof(data));
    ASSERT_EQ(reader.OpenReading(), VE_OK);
    uint8 buffer[10] = {};
    uint64 read = 0;
    // Ten bytes are asked for and four exist. A short read is an error, but it still reports
    // through read how many bytes were delivered.
    EXPECT_EQ(reader.GetData(buffer, sizeof(buffer), &read), VE_STREAM_EOF);
    EXPECT_EQ(read, 4u);
    // The error stays until the stream is opened again.
    EXPECT_EQ(reader.SetPos(0), VE_STREAM_EOF);
    // Closing hands back the error that the session ended with. The OpenReading that follows
    // succeeds, which shows that opening clears it.
    EXPECT_EQ(reader.CloseReading(), VE_STREAM_EOF);
    ASSERT_EQ(reader.OpenReading(), VE_OK);
    EXPECT_EQ(reader.SetPos(5), VE_STREAM_EOF);
    ASSERT_EQ(reader.CloseReading(), VE_STREAM_EOF);
    ASSERT_EQ(reader.OpenReading(), VE_OK);
    uint8 first[2];
    ASSERT_EQ(reader.GetData(first, 2), VE_OK);
    // Two bytes have been read since opening, so there is no room in front of the position for
    // three to go back.
    EXPECT_EQ(reader.UngetData(first, 3), VE_STREAM_CANNOT_UNGET_DATA);
}

TEST_F(VStreamTest, SignatureInEitherOrderSetsSwapping)
{
    const uint32 signature = 0x51524E31;
    // The first pass writes in the stream's default order and the second with swapping on. The
    // reader is told nothing about it and has to work out the order from the signature alone.
    for (bool reversed : {false, true}) {
        VPtrStream out;
        if (reversed)
            out.SetNeedSwap(true);
        ASSERT_EQ(out.OpenWriting(), VE_OK);
        int32 values[] = {static_cast<int32>(signature), 7};
        out.PutLongs(values, 2);
        out.CloseWriting();
        VConstPtrStream in(out.GetDataPtr(), out.GetDataSize());
        ASSERT_EQ(in.OpenReading(signature), VE_OK) << reversed;
        // The signature has been consumed and the swap setting adopted by now, so the next long
        // read is the 7, in the right order in both passes.
        EXPECT_EQ(in.NeedSwap(), reversed);
        int32 value = 0;
        int32 count = 1;
        EXPECT_EQ(in.GetLongs(&value, &count), VE_OK);
        EXPECT_EQ(value, 7) << reversed;
    }
    const uint8 other[] = {1, 2, 3, 4};
    VConstPtrStream wrong(other, sizeof(other));
    EXPECT_EQ(wrong.OpenReading(signature), VE_STREAM_BAD_SIGNATURE);
    // A block that matches the signature in neither order is refused, and the position is back at
    // the start.
    EXPECT_EQ(wrong.GetPos(), 0);
}

TEST_F(VStreamTest, CharSetGuessedFromLeadingBytes)
{
    // The inputs are bytes, fallback and detectUTF8; the rest is what the guess must give.
    // position is the length of the mark when there is one, since the mark is skipped, and 0
    // otherwise, since bytes looked at for the guess must remain readable.
    struct Row {
        const char* name;
        Bytes bytes;
        CharSet fallback;
        bool detectUTF8;
        CharSet expected;
        bool bom;
        int64 position;
    };
    // The UTF-32 LE mark FF FE 00 00 begins with the UTF-16 LE mark FF FE, so the longer one has
    // to win. Without a mark, zero bytes in alternate places tell UTF-16 and its order. With
    // detectUTF8 on, C3 A9 is a valid pair and selects UTF-8, while E9 followed by 42 is not a
    // valid sequence and leaves the fallback. Empty input counts as valid UTF-8.
    const Row rows[] = {
        {"UTF-8 mark", {0xEF, 0xBB, 0xBF, 0x41}, CS_WINDOWS_1252, false, CS_UTF_8, true, 3},
        {"UTF-16 BE mark", {0xFE, 0xFF, 0x00, 0x41}, CS_WINDOWS_1252, false, CS_UTF_16_BE, true, 2},
        {"UTF-16 LE mark", {0xFF, 0xFE, 0x41, 0x00}, CS_WINDOWS_1252, false, CS_UTF_16, true, 2},
        {"UTF-32 BE mark", {0x00, 0x00, 0xFE, 0xFF}, CS_WINDOWS_1252, false, CS_UTF_32_BE, true, 4},
        {"UTF-32 LE mark", {0xFF, 0xFE, 0x00, 0x00}, CS_WINDOWS_1252, false, CS_UTF_32, true, 4},
        {"UTF-16 BE text", {0x00, 0x41, 0x00, 0x42}, CS_WINDOWS_1252, false, CS_UTF_16_BE, false, 0},
        {"UTF-16 LE text", {0x41, 0x00, 0x42, 0x00}, CS_WINDOWS_1252, false, CS_UTF_16, false, 0},
        {"ASCII with a UTF-16 fallback", {0x41, 0x42, 0x43, 0x44}, CS_UTF_16, false, CS_UTF_8, false, 0},
        {"ASCII otherwise", {0x41, 0x42, 0x43, 0x44}, CS_WINDOWS_1252, false, CS_WINDOWS_1252, false, 0},
        {"short", {0x41}, CS_WINDOWS_1252, false, CS_WINDOWS_1252, false, 0},
        {"valid UTF-8 detected", {0x41, 0xC3, 0xA9, 0x42}, CS_WINDOWS_1252, true, CS_UTF_8, false, 0},
        {"invalid UTF-8 kept", {0x41, 0xE9, 0x42, 0x43}, CS_WINDOWS_1252, true, CS_WINDOWS_1252, false, 0},
        {"empty", {}, CS_WINDOWS_1252, true, CS_UTF_8, false, 0},
    };
    for (const Row& row : rows) {
        VConstPtrStream stream(row.bytes.data(), row.bytes.size());
        ASSERT_EQ(stream.OpenReading(), VE_OK) << row.name;
        // Starts as the opposite of the expected answer, so the check fails if the call does not
        // write the flag.
        bool bom = !row.bom;
        EXPECT_EQ(stream.GuessCharSetFromLeadingBytes(row.fallback, row.detectUTF8, &bom), VE_OK) << row.name;
        EXPECT_EQ(stream.GetCharSet(), row.expected) << row.name;
        EXPECT_EQ(bom, row.bom) << row.name;
        EXPECT_EQ(stream.GetPos(), row.position) << row.name;
    }
}

// Collects lines until the stream reports its end. That report must come with an empty line: a
// last line without a terminator is returned with VE_OK first, and the end follows on the next
// call. A null terminator selects the usual line ends.
std::vector<std::string> ReadLines(VStream& stream, bool keep, const UniChar* terminator = nullptr)
{
    std::vector<std::string> lines;
    // The bound stops a stream that does not reach its end from hanging the test. It also limits
    // the result to 100 lines, so longer inputs would need a larger bound.
    for (int guard = 0; guard < 100; ++guard) {
        VString line;
        VError error = stream.GetTextLine(line, keep, terminator);
        if (error == VE_STREAM_EOF) {
            EXPECT_TRUE(line.IsEmpty());
            break;
        }
        EXPECT_EQ(error, VE_OK);
        lines.push_back(ToUTF8(line));
    }
    return lines;
}

TEST_F(VStreamTest, LinesInSeveralCharSets)
{
    using Lines = std::vector<std::string>;
    std::string longLine(1000, 'x');
    longLine[500] = '\xC3';  // a two-byte character across the 256-byte chunks
    longLine[501] = '\xA9';
    struct Row {
        const char* name;
        std::string bytes;
        CharSet charSet;
        bool keep;
        Lines expected;
    };
    // A terminator at the very end does not add an empty line, while two in a row do: "c\r\n\nd\n"
    // gives "c", "" and "d". With keep on, even the unterminated last "c" comes back as "c\r". The
    // UTF-16 rows pass explicit lengths because their bytes contain zeros, at which a plain
    // literal would be cut short.
    const Row rows[] = {
        {"CR LF, then a last line", "a\r\nb", CS_UTF_8, false, {"a", "b"}},
        {"every line end", "a\rb\nc\r\n\nd\n", CS_UTF_8, false, {"a", "b", "c", "", "d"}},
        {"kept ends become CR", "a\r\nb\nc", CS_UTF_8, true, {"a\r", "b\r", "c\r"}},
        {"a long UTF-8 line", longLine + "\nz", CS_UTF_8, false, {std::string(longLine), "z"}},
        {"Latin-1", "caf\xE9\n", CS_ISO_8859_1, false, {"caf\xC3\xA9"}},
        {"UTF-16 LE", std::string("a\0\r\0\n\0b\0", 8), CS_UTF_16, false, {"a", "b"}},
        {"UTF-16 BE", std::string("\0a\0\n\0\xE9", 6), CS_UTF_16_BE, false, {"a", "\xC3\xA9"}},
        {"empty", "", CS_UTF_8, false, {}},
    };
    for (const Row& row : rows) {
        VConstPtrStream stream(row.bytes.data(), row.bytes.size());
        stream.SetCharSet(row.charSet);
        ASSERT_EQ(stream.OpenReading(), VE_OK) << row.name;
        EXPECT_EQ(ReadLines(stream, row.keep), row.expected) << row.name;

        // Lines push back what they read past their end: a blob stream must give it again.
        VBlobStream blobStream;
        // The data goes straight into the stream's own blob, before opening, so that this pass
        // tests reading without depending on the stream's writing side.
        ASSERT_EQ(blobStream.GetBlob()->PutData(row.bytes.data(), row.bytes.size(), 0), VE_OK);
        blobStream.SetCharSet(row.charSet);
        ASSERT_EQ(blobStream.OpenReading(), VE_OK) << row.name;
        EXPECT_EQ(ReadLines(blobStream, row.keep), row.expected) << row.name << " (blob)";
    }
    // A CR that ends a chunk still pairs with the LF at the start of the next.
    std::string crAtChunkEnd = std::string(255, 'y') + "\r\nq";
    VConstPtrStream split(crAtChunkEnd.data(), crAtChunkEnd.size());
    split.SetCharSet(CS_UTF_8);
    ASSERT_EQ(split.OpenReading(), VE_OK);
    EXPECT_EQ(ReadLines(split, false), (Lines{std::string(255, 'y'), "q"}));

    const UniChar semicolon = u';';
    std::string fields = "a;b\r\nc;";
    VConstPtrStream custom(fields.data(), fields.size());
    custom.SetCharSet(CS_UTF_8);
    ASSERT_EQ(custom.OpenReading(), VE_OK);
    // A custom terminator replaces the usual line ends, so CR LF is ordinary content of the second
    // field. With keep on, the semicolon itself is returned and not turned into a CR.
    EXPECT_EQ(ReadLines(custom, true, &semicolon), (Lines{"a;", "b\r\nc;"}));
}

TEST_F(VStreamTest, WholeAndBoundedText)
{
    // A three-byte character across the 4096-byte passes.
    std::string text = std::string(4095, 'a') + "\xE2\x82\xAC" + "end";
    VConstPtrStream whole(text.data(), text.size());
    whole.SetCharSet(CS_UTF_8);
    ASSERT_EQ(whole.OpenReading(), VE_OK);
    VString out;
    EXPECT_EQ(whole.GetText(out), VE_OK);
    EXPECT_EQ(ToUTF8(out), text);

    // E2 82 are the first two bytes of a three-byte character. Running out of data inside a
    // character is a conversion failure, not a plain end of stream.
    std::string cut = "ab\xE2\x82";
    VConstPtrStream truncated(cut.data(), cut.size());
    truncated.SetCharSet(CS_UTF_8);
    ASSERT_EQ(truncated.OpenReading(), VE_OK);
    EXPECT_EQ(truncated.GetText(out), VE_STREAM_TEXT_CONVERSION_FAILURE);

    std::string words = "h\xC3\xA9llo world";
    VConstPtrStream bounded(words.data(), words.size());
    bounded.SetCharSet(CS_UTF_8);
    ASSERT_EQ(bounded.OpenReading(), VE_OK);
    VString some(">");
    // The count is in characters, not bytes: the five characters "héllo" take six bytes, hence
    // position 6 below. With false as the last argument the text is added after the ">" already in
    // the string.
    EXPECT_EQ(bounded.GetText(some, 5, false), VE_OK);
    EXPECT_EQ(ToUTF8(some), ">h\xC3\xA9llo");
    EXPECT_EQ(bounded.GetPos(), 6);  // the rest went back
    VString rest;
    // Asking for more than is left reports the end of the stream but still delivers the six
    // characters that were there.
    EXPECT_EQ(bounded.GetText(rest, 50, false), VE_STREAM_EOF);
    EXPECT_EQ(ToUTF8(rest), " world");

    // Five bytes are two whole UTF-16 units and half of a third. The read returns the two units
    // with the end-of-stream error, and the odd byte is not consumed, so the position stays at 4.
    std::string utf16("h\0i\0!", 5);
    VConstPtrStream units(utf16.data(), utf16.size());
    units.SetCharSet(CS_UTF_16);
    ASSERT_EQ(units.OpenReading(), VE_OK);
    VString two;
    EXPECT_EQ(units.GetText(two, 3, false), VE_STREAM_EOF);
    EXPECT_EQ(ToUTF8(two), "hi");
    EXPECT_EQ(units.GetPos(), 4);
}

// A character outside the BMP is one character, two UTF-16 units, wherever it falls in the
// count; the bytes after the characters asked for stay in the stream.
TEST_F(VStreamTest, BoundedTextCountsCharactersOutsideTheBMPWhole)
{
    // The same character, U+1F600, in three encodings. For UTF-16, 1F600 less 10000 is F600; its
    // upper ten bits, 3D, give the high unit D83D and its lower ten bits, 200, give the low unit
    // DE00.
    const std::string smileUTF8 = "\xF0\x9F\x98\x80";
    const std::string smileLE("\x3D\xD8\x00\xDE", 4);
    const std::string smileBE("\xD8\x3D\xDE\x00", 4);
    const std::u16string smile = u"\U0001F600";
    struct Row {
        const char* name;
        CharSet charSet;
        std::string bytes;
        int32 count;
        std::u16string expected;
        VError error;
        int64 position;
    };
    // In the first row two characters are one byte plus four, so the position ends at 5 and "b"
    // stays unread, though the result has three UTF-16 units. A lone high surrogate counts as one
    // character, and the unit read after it must go back: position 4, not 6. In that row the
    // literal is split before "b" because b is a hex digit and would otherwise join the escape
    // \xD8.
    const Row rows[] = {
        {"UTF-8, last of two", CS_UTF_8, "a" + smileUTF8 + "b", 2, u"a" + smile, VE_OK, 5},
        {"UTF-8, the only one", CS_UTF_8, smileUTF8, 1, smile, VE_OK, 4},
        {"UTF-8, two in a row", CS_UTF_8, smileUTF8 + smileUTF8 + "x", 2, smile + smile, VE_OK, 8},
        {"UTF-8, after a run", CS_UTF_8, "ab" + smileUTF8 + "c", 3, u"ab" + smile, VE_OK, 6},
        {"UTF-8, stream ends first", CS_UTF_8, "a" + smileUTF8, 3, u"a" + smile, VE_STREAM_EOF, 5},
        {"UTF-16 LE, last of two", CS_UTF_16, std::string("a\0", 2) + smileLE + std::string("b\0", 2), 2,
         u"a" + smile, VE_OK, 6},
        {"UTF-16 LE, the only one", CS_UTF_16, smileLE, 1, smile, VE_OK, 4},
        {"UTF-16 LE, two in a row", CS_UTF_16, smileLE + smileLE + std::string("x\0", 2), 2, smile + smile,
         VE_OK, 8},
        {"UTF-16 LE, lone high surrogate last", CS_UTF_16, std::string("a\0\x3D\xD8" "b\0", 6), 2,
         std::u16string{u'a', char16_t{0xD83D}}, VE_OK, 4},
        {"UTF-16 BE, the first of two", CS_UTF_16_BE, smileBE + std::string("\0x", 2), 1, smile, VE_OK, 4},
    };
    for (const Row& row : rows) {
        VConstPtrStream stream(row.bytes.data(), row.bytes.size());
        stream.SetCharSet(row.charSet);
        ASSERT_EQ(stream.OpenReading(), VE_OK) << row.name;
        VString out;
        EXPECT_EQ(stream.GetText(out, row.count, false), row.error) << row.name;
        // Compares UTF-16 units directly, because a lone surrogate has no valid UTF-8 form to
        // compare through.
        EXPECT_EQ(std::u16string(out.GetCPointer(), static_cast<size_t>(out.GetLength())), row.expected) << row.name;
        EXPECT_EQ(stream.GetPos(), row.position) << row.name;
    }
}

// The stream errors reach the task's error stack with their codes.
TEST_F(VStreamTest, TextErrorsAreReported)
{
    std::string cut = "ab\xE2\x82";
    VConstPtrStream truncated(cut.data(), cut.size());
    truncated.SetCharSet(CS_UTF_8);
    ASSERT_EQ(truncated.OpenReading(), VE_OK);
    VString out;
    test::CapturedErrors unterminated = test::Capture([&] { truncated.GetText(out); });
    // Reported with its detail, then as the stream's error.
    EXPECT_EQ(unterminated.Codes(),
              (std::vector<VError>{VE_STREAM_TEXT_CONVERSION_FAILURE, VE_STREAM_TEXT_CONVERSION_FAILURE}));
    EXPECT_EQ(unterminated.Text(0, "p1"), "unterminated unicode conversion.");

    std::string word = "word";
    VConstPtrStream shortStream(word.data(), word.size());
    shortStream.SetCharSet(CS_UTF_8);
    ASSERT_EQ(shortStream.OpenReading(), VE_OK);
    test::CapturedErrors ended = test::Capture([&] { shortStream.GetText(out, 10, false); });
    // Running out of characters is reported once, unlike the conversion failure above, which adds
    // an entry with its detail.
    EXPECT_EQ(ended.Codes(), std::vector<VError>{VE_STREAM_EOF});
}

// Memory that cannot be had is error 100, for the text a bounded read must make room for and
// for a memory stream that must grow.
TEST_F(VStreamTest, MemoryFailuresAreError100)
{
    std::string word = "word";
    VConstPtrStream stream(word.data(), word.size());
    stream.SetCharSet(CS_UTF_8);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    {
        // Lives in this inner block, so the failing memory is in force for these two cases and
        // gone at the closing brace.
        test::StFailingMemory failing;
        VString out("kept");
        test::CapturedErrors errors = test::Capture([&] {
            // The stream holds four bytes, yet the call fails, because room is made for the
            // requested count before it is known how much text there is. The string must come
            // through the failure with its old content.
            EXPECT_EQ(stream.GetText(out, static_cast<int32>(test::StFailingMemory::kFailingSize), false),
                      VE_MEMORY_FULL);
        });
        // The string reports its own failure first.
        EXPECT_EQ(errors.Codes(), (std::vector<VError>{VE_STRING_ALLOC_FAILED, VE_MEMORY_FULL}));
        EXPECT_EQ(ToUTF8(out), "kept");

        VPtrStream growing;
        ASSERT_EQ(growing.OpenWriting(), VE_OK);
        // The source is a std::vector of the same size, so the test relies on this allocation
        // succeeding while the stream's own growth fails.
        std::vector<uint8> big(test::StFailingMemory::kFailingSize);
        test::CapturedErrors growth = test::Capture([&] {
            EXPECT_EQ(growing.PutData(big.data(), big.size()), VE_MEMORY_FULL);
        });
        EXPECT_EQ(growth.Codes(), std::vector<VError>{VE_MEMORY_FULL});
        growing.CloseWriting(false);
    }
}

TEST_F(VStreamTest, TextMarksAndHexOut)
{
    struct Row {
        CharSet charSet;
        Bytes expected;
    };
    // The character set alone fixes both the mark and the byte order of the text: CS_UTF_16 and
    // CS_UTF_32 are little-endian here. ISO 8859-1 has no mark, so WriteBOM writes nothing for it
    // and still returns VE_OK.
    const Row rows[] = {
        {CS_UTF_8, {0xEF, 0xBB, 0xBF, 'h', 'i'}},
        {CS_UTF_16_BE, {0xFE, 0xFF, 0, 'h', 0, 'i'}},
        {CS_UTF_16, {0xFF, 0xFE, 'h', 0, 'i', 0}},
        {CS_UTF_32, {0xFF, 0xFE, 0, 0, 'h', 0, 0, 0, 'i', 0, 0, 0}},
        {CS_ISO_8859_1, {'h', 'i'}},
    };
    for (const Row& row : rows) {
        VPtrStream out;
        out.SetCharSet(row.charSet);
        ASSERT_EQ(out.OpenWriting(), VE_OK);
        EXPECT_EQ(out.WriteBOM(), VE_OK);
        EXPECT_EQ(out.PutText(VString("hi")), VE_OK);
        out.CloseWriting();
        EXPECT_EQ(Bytes(out.GetDataPtr(), out.GetDataPtr() + out.GetDataSize()), row.expected) << row.charSet;

        VBlob blob;
        // This stream writes into the caller's blob rather than one of its own. The blob is
        // declared first so that it outlives the stream, and the result is read from it directly.
        VBlobStream toBlob(&blob);
        toBlob.SetCharSet(row.charSet);
        ASSERT_EQ(toBlob.OpenWriting(), VE_OK);
        EXPECT_EQ(toBlob.WriteBOM(), VE_OK);
        EXPECT_EQ(toBlob.PutText(VString("hi")), VE_OK);
        toBlob.CloseWriting();
        const auto* bytes = static_cast<const uint8*>(blob.GetDataPtr());
        EXPECT_EQ(Bytes(bytes, bytes + blob.GetSize()), row.expected) << row.charSet << " (blob)";
    }
    VPtrStream hex;
    ASSERT_EQ(hex.OpenWriting(), VE_OK);
    // Each byte becomes two uppercase digits with no separator, leading zero included: 01 AB FF
    // gives "01ABFF". The formatted text then follows directly at the current position.
    EXPECT_EQ(hex.PutHexBytes("\x01\xAB\xFF", 3), VE_OK);
    EXPECT_EQ(hex.PutPrintf("-%d", 42), VE_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hex.GetDataPtr()), hex.GetDataSize()), "01ABFF-42");
}

// The line-ending mode is the stream's to keep: it starts as CR, stays through opening, closing
// and a change of character set, and changes none of the bytes written.
TEST_F(VStreamTest, LineEndingModeTravelsWithTheStream)
{
    VPtrStream out;
    EXPECT_EQ(out.GetCarriageReturnMode(), CR_MODE_CR);
    out.SetCarriageReturnMode(CR_MODE_LF);
    out.SetCharSet(CS_UTF_8);
    ASSERT_EQ(out.OpenWriting(), VE_OK);
    // The text holds both a CR LF pair and a lone CR, so a conversion to the LF mode set above
    // would show in the bytes compared below.
    EXPECT_EQ(out.PutText(VString("a\r\nb\rc")), VE_OK);
    out.CloseWriting();
    EXPECT_EQ(out.GetCarriageReturnMode(), CR_MODE_LF);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetDataPtr()), out.GetDataSize()), "a\r\nb\rc");
}

TEST_F(VStreamTest, FileStreamAcrossBufferBoundaries)
{
    std::string pattern(100000, '\0');
    // With i * 7 alone the low byte would repeat every 256 positions, and data misplaced by a
    // multiple of 256 could go unnoticed. The slowly growing i / 251 breaks that: position 0 holds
    // 0, while position 256 holds 1792 + 1, whose low byte is 1.
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>(i * 7 + i / 251);
    VRefPtr<VFile> file = File("big.bin");
    {
        VFileStream out(file.Get(), FO_CREATE_IF_NOT_FOUND);
        ASSERT_EQ(out.OpenWriting(), VE_OK);
        // Tiny and large pieces alternate so that writes start and end at uneven places. One round
        // is 77873 bytes; in the second round the third piece is cut to the 22026 bytes that
        // remain.
        const size_t pieces[] = {1, 100, 32767, 2, 40000, 5000, 3};
        size_t at = 0;
        for (size_t i = 0; at < pattern.size(); ++i) {
            size_t piece = std::min(pieces[i % std::size(pieces)], pattern.size() - at);
            ASSERT_EQ(out.PutData(pattern.data() + at, piece), VE_OK);
            at += piece;
        }
        ASSERT_EQ(out.CloseWriting(true), VE_OK);
    }
    EXPECT_EQ(ReadFileBytes(PathOf("big.bin")), pattern);

    VFileStream in(file.Get());
    ASSERT_EQ(in.OpenReading(), VE_OK);
    EXPECT_EQ(in.GetSize(), 100000);
    std::string back(pattern.size(), '\0');
    // The sizes differ from those used for writing, so reads do not line up with the earlier
    // writes. The last one ends exactly at the end of the file and must still return VE_OK, since
    // it gets all it asked for.
    const size_t reads[] = {3, 33000, 1, 40000, 100, 7};
    size_t at = 0;
    for (size_t i = 0; at < back.size(); ++i) {
        size_t piece = std::min(reads[i % std::size(reads)], back.size() - at);
        ASSERT_EQ(in.GetData(back.data() + at, piece), VE_OK) << at;
        at += piece;
    }
    EXPECT_EQ(back, pattern);
    // Back and forth: a position inside, then past the end.
    ASSERT_EQ(in.SetPos(50000), VE_OK);
    char byte = 0;
    ASSERT_EQ(in.GetData(&byte, 1), VE_OK);
    EXPECT_EQ(byte, pattern[50000]);
    EXPECT_EQ(in.SetPos(100001), VE_STREAM_EOF);
    in.CloseReading();

    // Small writes wait in the buffer until a flush.
    VRefPtr<VFile> small = File("small.bin");
    VFileStream buffered(small.Get(), FO_CREATE_IF_NOT_FOUND);
    ASSERT_EQ(buffered.OpenWriting(), VE_OK);
    std::string hundred(100, 'h');
    ASSERT_EQ(buffered.PutData(hundred.data(), 100), VE_OK);
    ASSERT_EQ(buffered.PutData(hundred.data(), 100), VE_OK);
    // ReadFileBytes gives an empty string for a missing file too, so this holds whether or not the
    // file has been created by now.
    EXPECT_EQ(ReadFileBytes(PathOf("small.bin")).size(), 0u);
    ASSERT_EQ(buffered.Flush(), VE_OK);
    EXPECT_EQ(ReadFileBytes(PathOf("small.bin")).size(), 200u);
    // Closing with setSize cuts a longer file to what was written.
    ASSERT_EQ(buffered.SetPos(10), VE_OK);
    ASSERT_EQ(buffered.PutData("xyz", 3), VE_OK);
    ASSERT_EQ(buffered.SetSize(13), VE_OK);
    ASSERT_EQ(buffered.CloseWriting(true), VE_OK);
    EXPECT_EQ(ReadFileBytes(PathOf("small.bin")), std::string(10, 'h') + "xyz");

    // A stream can be built without a file; the error comes when it is opened.
    VFileStream none(nullptr);
    EXPECT_EQ(none.OpenReading(), VE_STREAM_NO_FILE);
}

TEST_F(VStreamTest, DamagedLengthInAFileFailsWithoutReservingIt)
{
    // A string whose header claims two billion code units, followed by four bytes.
    WriteFileBytes(PathOf("damaged.bin"), std::string("\x01\x00\x00\x80" "abcd", 8));
    VRefPtr<VFile> file = File("damaged.bin");
    VFileStream in(file.Get());
    in.SetLittleEndian();
    ASSERT_EQ(in.OpenReading(), VE_OK);
    VString text("kept");
    // Which error comes back is left open. What matters is that the read fails and that the string
    // does not take on the claimed length.
    EXPECT_NE(text.ReadFromStream(&in, 0), VE_OK);
    EXPECT_LT(text.GetLength(), 1000);
    in.CloseReading();

    VPtrStream copy;
    ASSERT_EQ(copy.OpenWriting(), VE_OK);
    // The copy is made from a stream that has been closed after a failed read, and it still has to
    // deliver the file from its first byte, header included.
    EXPECT_EQ(in.PutContentInto(&copy), VE_OK);
    EXPECT_EQ(copy.GetDataSize(), 8u);
}

// A reader follows a file stream's progress and stops it half way; the stop stays the stream's
// error, and closing ends the session.
TEST_F(VStreamTest, ProgressFollowsTransfersAndAStopFailsTheNextOne)
{
    WriteFileBytes(PathOf("data.bin"), std::string(10000, 'p'));
    VRefPtr<VFile> file = File("data.bin");
    VRefPtr<VProgressIndicator> progress(new VProgressIndicator, true);
    VFileStream in(file.Get());
    in.SetProgressIndicator(progress.Get());
    ASSERT_EQ(in.OpenReading(), VE_OK);
    EXPECT_EQ(progress->GetSessionCount(), 1);
    EXPECT_EQ(ToUTF8(progress->GetTitle()), "Reading From Stream");
    EXPECT_EQ(progress->GetMaxValue(), 10000);
    char buffer[4000];
    ASSERT_EQ(in.GetData(buffer, sizeof(buffer)), VE_OK);
    VString line;
    // The line reader asks for more than is left and pushes back nothing: the value is the
    // bytes that moved.
    ASSERT_EQ(in.GetTextLine(line, false), VE_OK);
    EXPECT_EQ(line.GetLength(), 6000);
    EXPECT_EQ(progress->GetValue(), 10000);

    VFileStream again(file.Get());
    again.SetProgressIndicator(progress.Get());
    // Both streams share one indicator, so the first session is closed before the second opens.
    // The value then counts from zero again: 1000 after the first read, not 11000.
    in.CloseReading();
    EXPECT_EQ(progress->GetSessionCount(), 0);
    ASSERT_EQ(again.OpenReading(), VE_OK);
    ASSERT_EQ(again.GetData(buffer, 1000), VE_OK);
    EXPECT_EQ(progress->GetValue(), 1000);
    // The request is only noted on the indicator; the stream acts on it at its next transfer. That
    // transfer moves nothing, so read, preset to 1, must become 0 and the position must stay at
    // 1000.
    progress->UserAbort();
    uint64 read = 1;
    EXPECT_EQ(again.GetData(buffer, 1000, &read), VE_STREAM_USER_ABORTED);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(again.GetPos(), 1000);
    EXPECT_EQ(again.GetData(buffer, 1), VE_STREAM_USER_ABORTED);
    EXPECT_EQ(again.CloseReading(), VE_STREAM_USER_ABORTED);
    EXPECT_EQ(progress->GetSessionCount(), 0);
    // Ending the session also clears the request, which lets the same indicator serve the writing
    // stream below without stopping it at once.
    EXPECT_FALSE(progress->IsAbortRequested());

    VPtrStream out;
    out.SetProgressIndicator(progress.Get());
    ASSERT_EQ(out.OpenWriting(), VE_OK);
    EXPECT_EQ(ToUTF8(progress->GetTitle()), "Writing to Stream");
    // A writer cannot know its final length when it opens, so the maximum is -1 here, where a
    // reader gives the stream's size.
    EXPECT_EQ(progress->GetMaxValue(), -1);
    ASSERT_EQ(out.PutData(buffer, 300), VE_OK);
    EXPECT_EQ(progress->GetValue(), 300);
}

}  // namespace
}  // namespace qarn
