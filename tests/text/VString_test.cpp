/*
 * Checks a UTF-16 string class from its storage up to its value interface. Most storage tests
 * compare the addresses returned by GetCPointer: equal addresses mean a shared or kept buffer,
 * different ones a private copy, and the texts of the other holders are read again after a write.
 * The later tests are mostly tables whose rows run the same few steps on fresh strings. All tests
 * share a fixture that installs its own memory manager in a global for the length of a test.
 * Character positions start at 1 throughout, and a search that finds nothing answers 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/CapturedErrors.h"
#include "tests/support/FailingMemory.h"
#include "tests/support/TestProcessHost.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/text/VInlineString.h"
#include "toolbox/text/VOsTypeString.h"
#include "toolbox/text/VStr.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VString_info.h"
#include "toolbox/values/VArrayString.h"

namespace qarn {
namespace {

// Reads by length and not up to the terminator, so embedded zeros stay in the comparison.
std::u16string Units(const VString& text)
{
    return std::u16string(text.GetCPointer(), static_cast<size_t>(text.GetLength()));
}

// Passes the units with an explicit length, so zeros and unpaired surrogates reach the string as
// they are.
VString Text(const std::u16string& units)
{
    VString text;
    text.FromUniString(units.data(), static_cast<int32>(units.size()));
    return text;
}

// Strings take their heap buffers from the memory manager once the program has created it.
// With a process host, as in a running application, so that the errors thrown are recorded.
class VStringTest : public test::ProcessHostTest {
protected:
    void SetUp() override
    {
        test::ProcessHostTest::SetUp();
        // The previous manager is remembered and put back in TearDown. The strings of a test body
        // are destroyed before TearDown runs, so their buffers are released while the manager that
        // lent them is still installed.
        fSaved = VObject::sCppMemMgr;
        VObject::sCppMemMgr = &fManager;
    }
    void TearDown() override
    {
        // The global must stop pointing at fManager here, because the manager is a member and dies
        // with the fixture.
        VObject::sCppMemMgr = fSaved;
        test::ProcessHostTest::TearDown();
    }

    VCppMemMgr fManager{eAllocatorSystem};
    VCppMemMgr* fSaved = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Storage states and their transitions

TEST_F(VStringTest, NewStringIsEmptyInlineNotNullAndDirty)
{
    VString text;
    EXPECT_EQ(text.GetLength(), 0);
    EXPECT_EQ(text.GetCapacity(), 0);
    // A capacity of 0 still leaves a valid terminated text: the pointer leads to a zero unit, so
    // callers can read it without a test for emptiness.
    EXPECT_EQ(text.GetCPointer()[0], 0);
    EXPECT_FALSE(text.IsNull());
    EXPECT_TRUE(text.IsDirty());
    // The bool constructor makes a null string. Null is a state beside the text, and its length
    // still reads as 0.
    EXPECT_TRUE(VString(true).IsNull());
    EXPECT_EQ(VString(true).GetLength(), 0);
}

TEST_F(VStringTest, GrowthFollowsTheMarginRule)
{
    VString text;
    text.AppendUniChar(u'a');
    // Capacities are a multiple of 16 less 3: 16 - 3 = 13 for the first buffer and 48 - 3 = 45 for
    // the next one.
    EXPECT_EQ(text.GetCapacity(), 13);
    const UniChar* first = text.GetCPointer();
    for (int i = 2; i <= 13; ++i)
        text.AppendUniChar(u'a');
    EXPECT_EQ(text.GetCPointer(), first) << "the 13 units fit the first buffer";
    text.AppendUniChar(u'b');
    EXPECT_EQ(text.GetCapacity(), 45);
    EXPECT_EQ(Units(text), u"aaaaaaaaaaaaab");
    EXPECT_TRUE(text.IsStringValid());

    // Past 64 units the margin is half the length; sizes stay multiples of 16 units.
    text.Truncate(0);
    std::u16string big(1000, u'x');
    VString large;
    large.AppendUniChars(big.data(), 100);
    // The second append is the one that has to grow an existing buffer, so the margin is worked
    // out from the new length of 1000.
    large.AppendUniChars(big.data(), 900);
    // 1000 + 500 + 16 is 1516, rounded down to a multiple of 16 it is 1504, and less 3 the
    // capacity is 1501.
    EXPECT_EQ(large.GetCapacity(), ((1000 + 500 + 16) & ~15) - 3);
}

TEST_F(VStringTest, OneUnitConstructorRequestsAHeapBuffer)
{
    VString text(u'z');
    EXPECT_EQ(Units(text), u"z");
    // One unit gets the same 13-unit buffer as a first append to an empty string, so short growth
    // afterwards needs no new allocation.
    EXPECT_EQ(text.GetCapacity(), 13);
}

TEST_F(VStringTest, CopiesShareTheHeapBufferUntilOneWrites)
{
    VString source("shared text on the heap");
    VString copy(source);
    EXPECT_EQ(copy.GetCPointer(), source.GetCPointer());
    VString assigned;
    assigned = source;
    EXPECT_EQ(assigned.GetCPointer(), source.GetCPointer());

    // Writing a single unit is enough to end the sharing: the writer moves to a copy of its own
    // and the source keeps both its address and its text.
    ASSERT_TRUE(copy.SetUniChar(1, u'S'));
    EXPECT_NE(copy.GetCPointer(), source.GetCPointer());
    EXPECT_EQ(Units(source), u"shared text on the heap");
    EXPECT_EQ(Units(copy), u"Shared text on the heap");

    // Every kind of write copies first; the other holders never see it.
    struct Row {
        const char* name;
        std::function<void(VString&)> write;
    };
    // The list mixes edits in place, whole replacements and raw access. TrimeSpaces gets a leading
    // space first so that it has something to remove.
    const std::vector<Row> rows = {
        {"AppendUniChar", [](VString& s) { s.AppendUniChar(u'!'); }},
        {"Insert", [](VString& s) { s.Insert(VString("X"), 2); }},
        {"Remove", [](VString& s) { s.Remove(2, 3); }},
        {"Replace", [](VString& s) { s.Replace(VString("X"), 1, 1); }},
        {"Truncate", [](VString& s) { s.Truncate(3); }},
        {"SubString", [](VString& s) { s.SubString(2, 4); }},
        {"Exchange", [](VString& s) { s.Exchange(u'a', u'A'); }},
        {"ExchangeRawString", [](VString& s) { s.ExchangeRawString(VString("text"), VString("TXT")); }},
        {"GetCPointerForWrite", [](VString& s) { s.GetCPointerForWrite(5)[0] = u'#'; }},
        {"Validate", [](VString& s) { s.Validate(2); }},
        {"FromLong", [](VString& s) { s.FromLong(5); }},
        {"TrimeSpaces", [](VString& s) { s.Insert(u' ', 1); s.TrimeSpaces(); }},
    };
    for (const Row& row : rows) {
        VString writer(source);
        // Without this check a row would pass for the wrong reason if the copy had never shared
        // the buffer.
        ASSERT_EQ(writer.GetCPointer(), source.GetCPointer()) << row.name;
        row.write(writer);
        EXPECT_EQ(Units(source), u"shared text on the heap") << row.name;
        EXPECT_TRUE(writer.IsStringValid()) << row.name;
    }
}

TEST_F(VStringTest, TheSourceOfASharedBufferAlsoCopiesBeforeWriting)
{
    // The append fast path writes in place when the buffer is this string's alone; every way of
    // sharing it must end that, whichever side writes next.
    struct Row {
        const char* name;
        std::function<void(VString& source, VString& holder, VInlineString& record)> share;
    };
    // The retaining rows leave their reference in the record and not in a VString. The further
    // reference is taken and dropped again, which must still leave one foreign holder. In the swap
    // row the source ends up with a different buffer from the one it was known to hold alone.
    const std::vector<Row> rows = {
        {"copy", [](VString& source, VString& holder, VInlineString&) { holder = VString(source); }},
        {"assignment", [](VString& source, VString& holder, VInlineString&) { holder = source; }},
        {"FromString", [](VString& source, VString& holder, VInlineString&) { holder.FromString(source); }},
        {"RetainBuffer", [](VString& source, VString&, VInlineString& record) {
             record.fString = source.RetainBuffer(record.fLength, record.fCapacity);
         }},
        {"a further reference on a retained buffer", [](VString& source, VString&, VInlineString& record) {
             record.fString = source.RetainBuffer(record.fLength, record.fCapacity);
             VString::RetainSharedBuffer(record.fString, record.fCapacity);
             VString::ReleaseBuffer(record.fString, record.fCapacity);
         }},
        {"swap with a shared text", [](VString& source, VString& holder, VInlineString&) {
             VString other("another text on the heap");
             holder = other;
             source.Swap(other);
             holder = VString(source);
         }},
    };
    for (const Row& row : rows) {
        VString source("text on the heap");
        source.AppendUniChar(u'.');  // known to be held alone from here
        VString holder;
        VInlineString record{};
        row.share(source, holder, record);
        // Read up to the terminator: an append into the shared buffer would overwrite it.
        const UniChar* shared = record.fString != nullptr ? record.fString : holder.GetCPointer();
        // The address is fixed before the appends, because afterwards the source has moved away
        // and only the other holder still refers to this buffer.
        std::u16string before(shared);
        source.AppendUniChar(u'!');
        source.AppendUniChars(u"??", 2);
        std::u16string after(shared);
        EXPECT_EQ(after, before) << row.name;
        // Gives back the reference taken by RetainBuffer. It comes after the last read through
        // shared, since the record may be the only holder left by then.
        if (record.fString != nullptr)
            VString::ReleaseBuffer(record.fString, record.fCapacity);
    }
}

TEST_F(VStringTest, AppendsWriteInPlaceAgainOnceTheLastOtherHolderIsGone)
{
    struct Row {
        const char* name;
        std::function<void(VString& source)> shareAndDrop;
    };
    // In both rows the second holder is gone when the lambda returns, so the source is the sole
    // holder again and needs no copy.
    const std::vector<Row> rows = {
        {"copy", [](VString& source) { VString copy(source); }},
        {"retained buffer", [](VString& source) {
             int32 length = 0;
             int32 capacity = 0;
             UniChar* buffer = source.RetainBuffer(length, capacity);
             VString::ReleaseBuffer(buffer, capacity);
         }},
    };
    for (const Row& row : rows) {
        VString source("text on the heap");
        // Appending before the sharing takes any growth up front, so a changed address later can
        // only mean a needless copy.
        source.AppendUniChar(u'.');
        row.shareAndDrop(source);
        const UniChar* buffer = source.GetCPointer();
        source.AppendUniChar(u'!');
        source.AppendUniChars(u"??", 2);
        EXPECT_EQ(source.GetCPointer(), buffer) << row.name;
        EXPECT_EQ(Units(source), u"text on the heap.!??") << row.name;
    }
}

TEST_F(VStringTest, ABufferLetGoAndMadeAgainAtTheSameAddressIsNotWrittenWhenShared)
{
    // The heap lends the same block again to a text of the same size: a string that remembered
    // its old buffer as its own must not take the shared new one for it.
    struct Row {
        const char* name;
        std::function<void(VString& source)> letGo;
    };
    const std::vector<Row> rows = {
        {"Clear", [](VString& source) { source.Clear(); }},
        {"made null", [](VString& source) { source.SetNull(true); }},
        {"moved out", [](VString& source) { VString taken(std::move(source)); }},
        {"a shorter text replaces it", [](VString& source) { source.Truncate(0); }},
    };
    int reused = 0;
    for (const Row& row : rows) {
        VString source("text on the heap");
        source.AppendUniChar(u'.');
        // Only the address is kept for comparison; the buffer behind it may be freed by the next
        // step and must not be read through it.
        const UniChar* old = source.GetCPointer();
        row.letGo(source);
        // Same text and same append as the source had, so the request has the same size and the
        // heap is likely to return the block just freed.
        VString text("text on the heap");
        text.AppendUniChar(u'.');
        // A different address cannot show the confusion this test is after, so the row is passed
        // over and not counted.
        if (text.GetCPointer() != old)
            continue;
        ++reused;
        VString holder(text);
        // The source now holds a shared buffer at the very address it once owned alone. Its next
        // append must copy, or text and holder would see the added unit.
        source = holder;
        source.AppendUniChar(u'!');
        EXPECT_EQ(Units(text), u"text on the heap.") << row.name;
        EXPECT_EQ(Units(source), u"text on the heap.!") << row.name;
    }
    // If no row got its old block back the test has shown nothing, so it is reported as skipped
    // and not as passed.
    if (reused == 0)
        GTEST_SKIP() << "the heap never gave a freed block again (a sanitizer's quarantine does that)";
}

TEST_F(VStringTest, CopiesOfOneTextAreUsedByManyThreads)
{
    const VString shared("a text every thread copies, changes and drops");
    std::vector<std::thread> threads;
    // Each thread counts in a slot of its own, so the counters need no lock. They are read only
    // after the joins.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared, &mismatches, t] {
            for (int i = 0; i < 2000; ++i) {
                VString copy(shared);
                VString second(copy);
                // The append must take copy away from the common buffer while second stays equal
                // to the original, even as other threads take and drop references to the same
                // buffer.
                copy.AppendLong(i);
                if (!second.EqualToStringRaw(shared) || copy.GetLength() <= shared.GetLength())
                    ++mismatches[static_cast<size_t>(t)];
            }
        });
    }
    // The threads hold references to shared and mismatches, so both must outlive them. The joins
    // guarantee this.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
    EXPECT_EQ(Units(shared), u"a text every thread copies, changes and drops");
}

TEST_F(VStringTest, AnUnsharedBufferIsWrittenInPlace)
{
    VString text("some text on the heap");
    const UniChar* buffer = text.GetCPointer();
    // The steps give "Some text on the heap", "Some TEXT on the heap", "TEXT on the heap" and
    // ">TEXT on the heap". None is longer than the original 21 units, so no step has a reason to
    // move the buffer.
    text.SetUniChar(1, u'S');
    text.Replace(VString("TEXT"), 6, 4);
    text.Remove(1, 5);
    text.Insert(VString(">"), 1);
    EXPECT_EQ(text.GetCPointer(), buffer);
    EXPECT_EQ(Units(text), u">TEXT on the heap");
}

TEST_F(VStringTest, NullStringsAndTheirCopies)
{
    VString null(true);
    VString copy(null);
    EXPECT_TRUE(copy.IsNull());
    EXPECT_EQ(copy.GetLength(), 0);

    VString target("was not null");
    // Assigning from a null string carries the null state over and drops the old text with its
    // buffer.
    target.FromString(null);
    EXPECT_TRUE(target.IsNull());
    EXPECT_EQ(target.GetLength(), 0);
    EXPECT_EQ(target.GetCPointer()[0], 0);
    EXPECT_EQ(target.GetCapacity(), 0) << "becoming null releases the buffer";

    // Clear is not the same as making null: it leaves an empty text that is not null, and reading
    // position 1 gives 0.
    target.Clear();
    EXPECT_FALSE(target.IsNull());
    EXPECT_EQ(target.GetUniChar(1), 0);

    VString written(true);
    // The first append to a null string ends the null state, so no separate Clear is needed before
    // writing.
    written.AppendCString("x");
    EXPECT_FALSE(written.IsNull());
    EXPECT_EQ(Units(written), u"x");

    VString shared("a text that some copy shares");
    VString holder(shared);
    // Becoming null gives up only this string's own reference. The holder keeps the buffer and its
    // text.
    shared.SetNull(true);
    EXPECT_EQ(Units(holder), u"a text that some copy shares");
}

TEST_F(VStringTest, MovesTakeTheHeapBufferAndLeaveTheSourceEmpty)
{
    VString source("a text long enough for the heap");
    const UniChar* buffer = source.GetCPointer();
    // A move hands over the heap buffer without copying, so the address stays the same and the
    // source falls back to its empty inline state.
    VString moved(std::move(source));
    EXPECT_EQ(moved.GetCPointer(), buffer);
    EXPECT_EQ(source.GetLength(), 0);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.GetCapacity(), 0);

    VString assigned("previous");
    assigned = std::move(moved);
    EXPECT_EQ(assigned.GetCPointer(), buffer);
    EXPECT_EQ(moved.GetLength(), 0);  // NOLINT(bugprone-use-after-move)

    VStr<10> inlineText("short");
    // Text stored inside the object cannot change owner, so it is copied. The source is emptied
    // all the same, which keeps one rule for all moves.
    VString fromInline(std::move(inlineText));
    EXPECT_EQ(Units(fromInline), u"short");
    EXPECT_EQ(inlineText.GetLength(), 0);  // NOLINT(bugprone-use-after-move)

    VString& self = assigned;
    // Moving a string onto itself must not empty it. The reference hides the self-move from
    // compiler warnings.
    assigned = std::move(self);
    EXPECT_EQ(Units(assigned), u"a text long enough for the heap");
}

TEST_F(VStringTest, WrappedBuffersAreNeverFreed)
{
    // A stack buffer: freeing it would be caught by the sanitizer.
    UniChar stackBuffer[16] = {u'a', u'b', u'c', 0};
    {
        // Sizes of wrapped buffers are given in bytes: 32 bytes are 16 units, and one is kept for
        // the terminator, which leaves a capacity of 15. The length of 3 is found by looking for
        // the terminator.
        VString wrapped(stackBuffer, static_cast<int32>(sizeof(stackBuffer)));
        EXPECT_EQ(wrapped.GetCPointer(), stackBuffer);
        EXPECT_EQ(wrapped.GetLength(), 3);
        EXPECT_EQ(wrapped.GetCapacity(), 15);
        wrapped.AppendCString("de");
        EXPECT_EQ(wrapped.GetCPointer(), stackBuffer) << "room left in the caller's buffer";
        EXPECT_EQ(std::u16string(stackBuffer), u"abcde");
        // A caller's buffer may disappear at any time, so a copy has to take its text elsewhere
        // and cannot share it.
        VString copy(wrapped);
        EXPECT_NE(copy.GetCPointer(), stackBuffer) << "a caller's buffer is never shared";
        // Once the text no longer fits in 15 units the string moves to storage of its own and
        // stops using the caller's array.
        wrapped.AppendCString(" and much more than sixteen units");
        EXPECT_NE(wrapped.GetCPointer(), stackBuffer);
        EXPECT_EQ(Units(wrapped), u"abcde and much more than sixteen units");
    }

    // A heap buffer of the caller's: the string's destruction leaves it to its owner.
    auto* heapBuffer = static_cast<UniChar*>(std::malloc(8 * sizeof(UniChar)));
    {
        // The length is given because malloc leaves the contents unset, so there is no terminator
        // to search for. The constructor writes one behind the 2 units.
        VString wrapped(heapBuffer, 2, 8 * static_cast<int32>(sizeof(UniChar)));
        EXPECT_EQ(wrapped.GetLength(), 2);
        EXPECT_EQ(heapBuffer[2], 0) << "the terminator is written";
    }
    // The owner frees the buffer after the wrapping string is gone. If the string had freed it
    // too, this would be a double free.
    std::free(heapBuffer);

    // A length past the given buffer size is cut to the buffer.
    UniChar small[4] = {u'x', u'y', u'z', 0};
    // 8 bytes hold 4 units, one of them for the terminator, so the claimed length of 100 becomes
    // 3.
    VString clipped(small, 100, static_cast<int32>(sizeof(small)));
    EXPECT_EQ(clipped.GetLength(), 3);

    VString nullWrap(static_cast<UniChar*>(nullptr), 0, 10);
    EXPECT_TRUE(nullWrap.IsNull());
}

// A size that cannot be had is error 107, and the text stays as it was.
TEST_F(VStringTest, SizesThatCannotBeHadAreError107)
{
    // Captured by the allocation row below. It is an ordinary positive size that only the failing
    // memory refuses, so it reaches the allocation instead of being rejected as negative or too
    // long.
    const int32 failing = static_cast<int32>(test::StFailingMemory::kFailingSize);
    struct Row {
        const char* name;
        std::function<bool(VString&)> call;
    };
    const Row rows[] = {
        {"negative size", [](VString& text) { return text.EnsureSize(-1); }},
        {"allocation fails", [&](VString& text) { return text.EnsureSize(failing); }},
        {"past the longest text", [](VString& text) { return text.EnsureSize(0x7FFFFFFF); }},
    };
    test::StFailingMemory failingMemory;
    for (const Row& row : rows) {
        VString text("kept");
        // Starts as true so that the false checked below can only come from the call.
        bool answered = true;
        test::CapturedErrors errors = test::Capture([&] { answered = row.call(text); });
        EXPECT_FALSE(answered) << row.name;
        // Comparing the whole list requires exactly one error; a second report of the same failure
        // would not pass.
        EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_STRING_ALLOC_FAILED}) << row.name;
        EXPECT_EQ(ToUTF8(text), "kept") << row.name;
    }
}

TEST_F(VStringTest, BuffersTakenBeforeTheMemoryManagerAreNeverReleased)
{
    // Puts the program in the state before a manager exists. TearDown restores the saved global
    // whatever happens here.
    VObject::sCppMemMgr = nullptr;
    const UniChar* buffer = nullptr;
    const UniChar* copyBuffer = nullptr;
    {
        VString early(u'e');
        // The addresses are saved because the buffers outlive both strings on purpose and are
        // freed by hand after the scope.
        buffer = early.GetCPointer();
        EXPECT_EQ(early.GetCapacity(), 13);
        VString copy(early);
        copyBuffer = copy.GetCPointer();
        EXPECT_NE(copyBuffer, buffer) << "such a buffer is private, never shared";
        EXPECT_EQ(Units(copy), u"e");
    }
    // Each would be a double free if the string had released it.
    std::free(const_cast<UniChar*>(buffer));
    std::free(const_cast<UniChar*>(copyBuffer));
}

TEST_F(VStringTest, TruncateKeepsOrShrinksTheBuffer)
{
    std::u16string units(1000, u'q');
    VString text = Text(units);
    VString closeEnough = Text(units.substr(0, 40));
    closeEnough.AppendUniChar(u'q');  // capacity from growth, not an exact fit
    const UniChar* buffer = closeEnough.GetCPointer();
    int32 capacity = closeEnough.GetCapacity();
    // 41 units less 5 leave 36, and 36 + 36/8 + 32 = 72, so a buffer of up to 72 units is kept.
    closeEnough.Truncate(closeEnough.GetLength() - 5);
    EXPECT_EQ(closeEnough.GetCPointer(), buffer) << "n + n/8 + 32 >= capacity keeps the buffer";
    EXPECT_EQ(closeEnough.GetCapacity(), capacity);

    // For 10 units the rule gives 10 + 1 + 32 = 43, far below the room for 1000 units, so the text
    // moves to a smaller buffer.
    text.Truncate(10);
    EXPECT_EQ(text.GetCapacity(), 45) << "a much smaller text moves to a smaller buffer";
    EXPECT_EQ(Units(text), u"qqqqqqqqqq");

    // The 1000 units cannot fit in the inline area, so local starts on the heap. Cut to 15 they
    // fit exactly, and the string goes back inside itself.
    VStr<15> local = Text(units);
    local.Truncate(15);
    EXPECT_EQ(local.GetCapacity(), 15) << "back in the inline area";
    EXPECT_EQ(Units(local), std::u16string(15, u'q'));

    VString negative("abc");
    // A negative length is treated as 0, not as an error.
    negative.Truncate(-4);
    EXPECT_EQ(negative.GetLength(), 0);

    // Number setters empty like Truncate(0): a small heap buffer is kept.
    VString number(u'1');
    const UniChar* small = number.GetCPointer();
    // With 0 units the rule allows up to 32, so the 13-unit buffer stays and receives the new
    // digits.
    number.FromLong(42);
    EXPECT_EQ(number.GetCPointer(), small);
    EXPECT_EQ(Units(number), u"42");
}

TEST_F(VStringTest, VStrStaysInlineUpToItsSize)
{
    VStr<4> text;
    const UniChar* area = text.GetCPointer();
    EXPECT_EQ(text.GetCapacity(), 4);
    text.AppendCString("abcd");
    EXPECT_EQ(text.GetCPointer(), area);
    // The capacity of 4 does not count the terminator: four letters fit inside the object and only
    // the fifth forces the move to the heap.
    text.AppendUniChar(u'e');
    EXPECT_NE(text.GetCPointer(), area);
    EXPECT_EQ(Units(text), u"abcde");
    // The count is clipped to the end of the text, which leaves "a". After the truncation the
    // string must still take new text correctly, wherever it is stored.
    text.Remove(2, 10);
    text.Truncate(0);
    text.FromCString("wxyz");
    EXPECT_EQ(Units(text), u"wxyz");

    VStr<255> big("copied from a literal");
    EXPECT_EQ(big.GetCapacity(), 255);
    // The text lies inside the object big, so a copy needs an area of its own; sharing it would
    // leave a dangling pointer once big is gone.
    VStr<255> copy(big);
    EXPECT_NE(copy.GetCPointer(), big.GetCPointer());
    EXPECT_EQ(Units(copy), u"copied from a literal");

    // Copying a shared heap text into a VStr shares it, whatever its inline room.
    VString heap("a text on the heap");
    VStr<63> local(heap);
    EXPECT_EQ(local.GetCPointer(), heap.GetCPointer());

    VOsTypeString code(FourCC("qarn"));
    EXPECT_EQ(Units(code), u"qarn");
    EXPECT_EQ(code.GetCapacity(), 4);

    // The clone is the caller's to delete. Its capacity of 255 shows that the derived type was
    // cloned although the pointer is to the base class.
    std::unique_ptr<VString> clone(big.Clone());
    EXPECT_EQ(Units(*clone), u"copied from a literal");
    EXPECT_EQ(clone->GetCapacity(), 255) << "a VStr clones as a VStr";
}

TEST_F(VStringTest, NewStringHasTheRequestedInlineRoom)
{
    // The inline room is chosen at run time here, where VStr fixes it as a template argument.
    VString* text = VString::NewString(20);
    const UniChar* area = text->GetCPointer();
    EXPECT_EQ(text->GetCapacity(), 20);
    // The literal has exactly 20 units, so it fills the inline area to its last place and the
    // following append has to leave it.
    text->AppendCString("twenty units exactly");
    EXPECT_EQ(text->GetCPointer(), area);
    text->AppendCString(", then more");
    EXPECT_NE(text->GetCPointer(), area);
    delete text;
}

// A string object built with room for a literal, the way constant strings are laid out.
class LiteralString : public VString {
public:
    // The base constructor gets the address of fArea before that member is set up. The field must
    // therefore have no initializer, since one would run afterwards and wipe what the base had
    // stored.
    LiteralString() : VString(3, L"abc", fArea) {}

private:
    // Three units and the terminator.
    UniChar fArea[4];
};

TEST_F(VStringTest, LiteralStringsLiveInTheirInlineArea)
{
    LiteralString literal;
    const UniChar* area = literal.GetCPointer();
    EXPECT_EQ(Units(literal), u"abc");
    EXPECT_EQ(literal.GetCapacity(), 3);
    // The copy must not refer to an area inside another object, so it gets storage of its own.
    VString copy(literal);
    EXPECT_NE(copy.GetCPointer(), area);
    literal.AppendCString("def");
    EXPECT_NE(literal.GetCPointer(), area);
    EXPECT_EQ(Units(literal), u"abcdef");
    // Two units fit in the three-unit area again, so the string returns to it, as a VStr does to
    // its own.
    literal.Truncate(2);
    EXPECT_EQ(literal.GetCPointer(), area) << "back in the inline area";
    EXPECT_EQ(Units(literal), u"ab");
}

TEST_F(VStringTest, RetainBufferSharesOrCopiesTheText)
{
    VString heap("text held by a JSON value");
    VInlineString record{};
    // The call returns the shared buffer, fills in length and capacity, and leaves one reference
    // with the record. That reference has to be given back with ReleaseBuffer.
    record.fString = heap.RetainBuffer(record.fLength, record.fCapacity);
    EXPECT_EQ(record.fString, heap.GetCPointer());
    EXPECT_EQ(record.fLength, heap.GetLength());
    EXPECT_EQ(record.fCapacity, heap.GetCapacity());
    {
        // Strings made from a record take references of their own. When back and assigned end with
        // this scope the record's reference is untouched.
        VString back(record);
        EXPECT_EQ(back.GetCPointer(), record.fString);
        VString assigned;
        assigned.FromString(record);
        EXPECT_EQ(assigned.GetCPointer(), record.fString);
    }
    // The string gives up its share, so from here the record alone keeps the text alive.
    heap.Clear();
    EXPECT_EQ(std::u16string(record.fString), u"text held by a JSON value") << "the record keeps the buffer alive";
    VString::ReleaseBuffer(record.fString, record.fCapacity);

    VStr<31> local("inline text");
    int32 length = 0;
    int32 capacity = 0;
    // Inline text cannot be shared, so the caller receives a new heap buffer with a capacity of
    // exactly 11, the length of the text. It is released in the same way as a shared one.
    UniChar* copy = local.RetainBuffer(length, capacity);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, local.GetCPointer());
    EXPECT_EQ(length, 11);
    EXPECT_EQ(capacity, 11);
    {
        // The aggregate is filled in the order length, buffer, capacity.
        VString shared(VInlineString{length, copy, capacity});
        EXPECT_EQ(shared.GetCPointer(), copy);
        EXPECT_EQ(Units(shared), u"inline text");
    }
    VString::ReleaseBuffer(copy, capacity);

    VString empty;
    // An empty text, like a null one below, has no buffer to hand out: the pointer is null, both
    // numbers are 0 and nothing has to be released.
    EXPECT_EQ(empty.RetainBuffer(length, capacity), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(capacity, 0);
    EXPECT_EQ(VString(true).RetainBuffer(length, capacity), nullptr);
    EXPECT_EQ(VString(VInlineString{0, nullptr, 0}).GetLength(), 0);
}

TEST_F(VStringTest, WrappingARecordNeverWritesItsSharedBuffer)
{
    VString owner("text owned by a record");
    VInlineString record{};
    record.fString = owner.RetainBuffer(record.fLength, record.fCapacity);
    {
        VString view(record, true);
        EXPECT_EQ(view.GetCPointer(), record.fString);
        // The view starts on the record's buffer, and its first write moves it to a private copy.
        // The owner and the record go on reading the old text.
        view.SetUniChar(1, u'T');
        view.Truncate(4);
        EXPECT_EQ(Units(view), u"Text");
    }
    EXPECT_EQ(Units(owner), u"text owned by a record");
    // The view did not use up the record's reference, so it is still released here.
    VString::ReleaseBuffer(record.fString, record.fCapacity);
}

TEST_F(VStringTest, NegativeSizesFailAndLeaveTheText)
{
    VString text("unchanged");
    EXPECT_FALSE(text.EnsureSize(-1));
    // A failed request gives a null pointer, which callers must test before they write.
    EXPECT_EQ(text.GetCPointerForWrite(-5), nullptr);
    EXPECT_FALSE(text.AppendUniChars(u"x", -1));
    EXPECT_FALSE(text.FromUniString(u"x", -2));
    EXPECT_FALSE(text.Validate(-1));
    // Validate accepts a length only within the present capacity. One unit more is refused,
    // because the terminator would have no place.
    EXPECT_FALSE(text.Validate(text.GetCapacity() + 1));
    EXPECT_EQ(Units(text), u"unchanged");
}

TEST_F(VStringTest, WritingThroughThePointerThenValidating)
{
    VString text("abc");
    VString copy(text);
    // Asks for room for 6 units. Since the buffer is shared with copy, the returned pointer leads
    // to a private one that already holds the old text.
    UniChar* units = text.GetCPointerForWrite(6);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(std::u16string(units, 3), u"abc") << "the text is kept";
    // This overwrites the old terminator. Until Validate sets the new length and ends the text
    // again, the string does not know of the added units.
    units[3] = u'd';
    units[4] = u'e';
    ASSERT_TRUE(text.Validate(5));
    EXPECT_EQ(Units(text), u"abcde");
    EXPECT_EQ(Units(copy), u"abc");
}

// ---------------------------------------------------------------------------------------------
// Construction and conversion of text

TEST_F(VStringTest, ConstructionFromByteAndWideTexts)
{
    struct Row {
        const char* name;
        VString text;
        std::u16string expected;
    };
    const UniChar* utf16 = u"abc";
    // The wide row keeps only the low 16 bits, so 0x1F600 becomes 0xF600 and no surrogate pair is
    // made. In the odd-sized block 5 bytes hold two whole units, and the single byte left over is
    // dropped. Null pointers give an empty string, not a null one.
    const std::vector<Row> rows = {
        {"ascii", VString("plain 8-bit"), u"plain 8-bit"},
        {"utf-8", VString("h\xC3\xA9llo \xE2\x82\xAC"), u"h\u00E9llo \u20AC"},
        {"utf-8 astral", VString("\xF0\x9F\x98\x80!"), u"\U0001F600!"},
        {"null char pointer", VString(static_cast<const char*>(nullptr)), u""},
        {"utf-16 text", VString(u"units"), u"units"},
        {"null utf-16 pointer", VString(static_cast<const UniChar*>(nullptr)), u""},
        {"wide text narrowed", VString(L"a\U0001F600b"), std::u16string{u'a', 0xF600, u'b'}},
        {"utf-16 block, odd size", VString(utf16, 5, CS_UTF_16), u"ab"},
        {"utf-8 block", VString("xyz", 2, CS_UTF_8), u"xy"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Units(row.text), row.expected) << row.name;
        EXPECT_FALSE(row.text.IsNull()) << row.name;
        EXPECT_TRUE(row.text.IsStringValid()) << row.name;
    }
}

TEST_F(VStringTest, IllFormedUTF8IsReplacedWithoutSwallowingWhatFollows)
{
    // U+FFFD, the replacement character.
    constexpr UniChar R = 0xFFFD;
    struct Row {
        const char* name;
        std::string bytes;
        std::u16string expected;
    };
    // One broken sequence gives one replacement, not one per byte: the three bytes ED A0 80 become
    // a single unit. Decoding goes on at the next character, so the A after a cut sequence
    // survives. Literals are split where the next letter would be read as part of the hex escape.
    const std::vector<Row> rows = {
        {"lone lead byte", "\xC3", {R}},
        {"truncated 3-byte", "\xE2\x82", {R}},
        {"truncated 3-byte then ascii", "\xE2\x82" "A", {R, u'A'}},
        {"truncated 4-byte at end", "ab\xF0\x9F\x98", {u'a', u'b', R}},
        {"stray trail byte", "\x80" "x", {R, u'x'}},
        {"overlong C0", "\xC0\xAF", {R}},
        {"overlong E0", "\xE0\x80\xAF", {R}},
        {"surrogate", "\xED\xA0\x80", {R}},
        {"F5 lead", "\xF5\x80", {R}},
        {"non-ascii after a long ascii run", "0123456789abcdef\xC3\xA9", u"0123456789abcdef\u00E9"},
        {"bad byte inside a long run", "01234567\xFF" "89abcdefgh", u"01234567\uFFFD89abcdefgh"},
        {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Row& row : rows) {
        VString text;
        // The byte count is passed along, so the row with an embedded zero is read past it.
        ASSERT_TRUE(text.FromBlock(row.bytes.data(), row.bytes.size(), CS_UTF_8)) << row.name;
        EXPECT_EQ(Units(text), row.expected) << row.name;
    }

    // A code point above U+10FFFF stops the decoding with a failure; what came before stays.
    VString text;
    // F4 90 80 80 would decode to 0x110000, one past the last code point. The call reports
    // failure, and the "cd" behind it is not read.
    EXPECT_FALSE(text.FromBlock("ab\xF4\x90\x80\x80" "cd", 8, CS_UTF_8));
    EXPECT_EQ(Units(text), u"ab");
}

TEST_F(VStringTest, UTF8RoundTripAndOutput)
{
    VString text(u"path/\u00E9t\u00E9/\U0001F600/\u4E2D");
    std::string bytes = ToUTF8(text);
    EXPECT_EQ(bytes, "path/\xC3\xA9t\xC3\xA9/\xF0\x9F\x98\x80/\xE4\xB8\xAD");
    VString back(bytes.c_str());
    EXPECT_TRUE(back.EqualToStringRaw(text));

    // Each unpaired half becomes EF BF BD on the way out, so the bytes are valid UTF-8 but the
    // text does not survive a round trip.
    std::u16string lone{u'a', 0xD800, u'b', 0xDC00};
    EXPECT_EQ(ToUTF8(Text(lone)), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD") << "unpaired surrogates";
}

TEST_F(VStringTest, UTF8BulkPathsAgreeAtEveryPositionAndLength)
{
    // The ASCII check, the widening and the narrowing work in blocks of 8 to 32; one other
    // character at each place of texts around those sizes must come out as if done one by one.
    struct Insert {
        const char* name;
        std::u16string units;
        std::string bytes;
    };
    const std::vector<Insert> inserts = {
        {"two-byte", u"\u00E9", "\xC3\xA9"},
        {"three-byte", u"\u4E2D", "\xE4\xB8\xAD"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    };
    for (const Insert& insert : inserts) {
        // The lengths lie just below, on and just above 8, 16, 32 and their multiples, where block
        // loops hand over to the code for the rest.
        for (size_t length : {0, 7, 8, 15, 16, 31, 32, 33, 47, 64, 70}) {
            for (size_t at = 0; at <= length; ++at) {
                std::string ascii;
                // The values run from 33 to 122, all ASCII. As 7 and 90 have no common factor,
                // nothing repeats within 90 characters, so a block copied to the wrong place shows
                // up.
                for (size_t i = 0; i < length; ++i)
                    ascii += static_cast<char>('!' + (i * 7) % 90);
                std::u16string units(ascii.begin(), ascii.end());
                units.insert(at, insert.units);
                std::string bytes = ascii;
                bytes.insert(at, insert.bytes);
                VString decoded;
                // ASSERT stops at the first bad combination, where EXPECT could print a failure
                // for each of the many positions.
                ASSERT_TRUE(decoded.FromBlock(bytes.data(), bytes.size(), CS_UTF_8));
                ASSERT_EQ(Units(decoded), units) << insert.name << " at " << at << " of " << length;
                ASSERT_EQ(ToUTF8(Text(units)), bytes) << insert.name << " at " << at << " of " << length;
            }
        }
    }

    // Longer than the encoder's buffer, with pairs that meet its edge at shifted places, and a high
    // surrogate at the very end, which is left out as the encoder leaves it.
    std::u16string units;
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        // A pair appears at steps 0, 4093, 8186, 12279 and 16372. That distance is no multiple of
        // a usual block size, so the pairs fall at different offsets within the blocks.
        if (i % 4093 == 0) {
            units += u"\U0001F600";
            bytes += "\xF0\x9F\x98\x80";
        } else {
            units += static_cast<char16_t>('a' + i % 26);
            bytes += static_cast<char>('a' + i % 26);
        }
    }
    // Putting 0 to 3 extra units in front moves each pair along, so that a buffer edge can fall
    // before, inside or after one.
    for (size_t extra = 0; extra < 4; ++extra) {
        std::u16string shifted = std::u16string(extra, u'-') + units;
        EXPECT_EQ(ToUTF8(Text(shifted)), std::string(extra, '-') + bytes) << "shifted by " << extra;
    }
    // D83D is the first half of a pair whose second half never comes. At the very end of the text
    // it adds no bytes, so the expected bytes stay the same.
    units += static_cast<char16_t>(0xD83D);
    EXPECT_EQ(ToUTF8(Text(units)), bytes);
}

TEST_F(VStringTest, ToBlockCutsAndTerminates)
{
    struct Row {
        const char* name;
        std::u16string text;
        size_t bufferSize;
        CharSet charSet;
        bool terminator;
        bool prefix;
        uint64 expectedCount;
        std::string expectedBytes;
    };
    // The returned count covers the text bytes only, without prefix or terminator. With 4 bytes
    // and a terminator in UTF-8, 3 remain for "hel". In UTF-16 the terminator takes 2 bytes, so 6
    // leave room for two units. The UTF-16 prefix is itself one unit wide and counts units, so it
    // holds 2 while the call returns 4.
    const std::vector<Row> rows = {
        {"utf-8 cut with terminator", u"hello", 4, CS_UTF_8, true, false, 3, std::string("hel\0", 4)},
        {"utf-8 whole with prefix", u"hi", 8, CS_UTF_8, true, true, 2, std::string("\x02hi\0", 4)},
        {"utf-8 never half a character", u"a\u00E9", 2, CS_UTF_8, false, false, 1, "a"},
        {"utf-8 pair does not fit", u"a\U0001F600", 4, CS_UTF_8, false, false, 1, "a"},
        {"utf-16 with terminator", u"ab", 6, CS_UTF_16, true, false, 4, std::string("a\0b\0\0\0", 6)},
        {"utf-16 prefix counts units", u"ab", 8, CS_UTF_16, false, true, 4, std::string("\x02\0a\0b\0", 6)},
        {"utf-16 never half a pair", u"a\U0001F600", 4, CS_UTF_16, false, false, 2, std::string("a\0", 2)},
        {"no room for the reserve", u"abc", 1, CS_UTF_16, true, false, 0, ""},
        {"utf-32 through its converter", u"ab", 16, CS_UTF_32, true, false, 8, std::string("a\0\0\0b\0\0\0\0", 9)},
        {"windows-1252 with prefix", u"\u20AC1", 8, CS_WINDOWS_1252, false, true, 2, "\x02\x80" "1"},
        {"charset without a converter", u"abc", 16, CS_MAC_ARABIC, false, false, 0, ""},
    };
    for (const Row& row : rows) {
        // Filled with a byte that is not zero, so a terminator found later must have been written
        // by the call.
        std::string buffer(row.bufferSize, '\x7F');
        uint64 count = Text(row.text).ToBlock(buffer.data(), row.bufferSize, row.charSet, row.terminator, row.prefix);
        EXPECT_EQ(count, row.expectedCount) << row.name;
        // Only as many bytes as the row expects are compared; what lies behind them is left
        // unchecked.
        EXPECT_EQ(buffer.substr(0, row.expectedBytes.size()), row.expectedBytes) << row.name;
    }

    std::u16string longText(300, u'x');
    std::string buffer(400, '\0');
    // 300 units need 300 bytes here, but one byte counts no further than 255. The call writes no
    // text at all instead of a cut one.
    EXPECT_EQ(Text(longText).ToBlock(buffer.data(), buffer.size(), CS_UTF_8, false, true), 0u)
        << "a one-byte prefix cannot count 256 bytes or more";
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(VStringTest, BlocksInOtherCharsetsGoThroughTheirConverters)
{
    VString text("kept ");
    EXPECT_TRUE(text.AppendBlock("a\0\0\0b\0\0\0", 8, CS_UTF_32));
    // The six bytes are one for the euro sign, a space, three letters and one for the accented e.
    // In this charset each byte is one character.
    EXPECT_TRUE(text.AppendBlock("\x80 caf\xE9", 6, CS_WINDOWS_1252));
    EXPECT_EQ(Units(text), u"kept ab\u20AC caf\u00E9");

    // Shift JIS uses two bytes for each of these characters, so four bytes give two units.
    // FromBlock replaces the text that AppendBlock had added to.
    EXPECT_TRUE(text.FromBlock("\x93\xFA\x96\x7B", 4, CS_SHIFT_JIS));
    EXPECT_EQ(Units(text), u"\u65E5\u672C");

    // Failure is reported by the return value, and the text built so far stays.
    EXPECT_FALSE(text.AppendBlock("abc", 3, CS_MAC_ARABIC)) << "a charset without a converter";
    EXPECT_EQ(Units(text), u"\u65E5\u672C");
}

TEST_F(VStringTest, ByteOrderMarksChooseTheCharset)
{
    struct Row {
        const char* name;
        std::string bytes;
        CharSet expectedCharSet;
        std::u16string expected;
    };
    // The UTF-16 mark FF FE is also the start of the UTF-32 mark FF FE 00 00, so the longer one
    // must be recognised first. Without a mark the charset passed in is used and returned.
    const std::vector<Row> rows = {
        {"utf-8 mark", "\xEF\xBB\xBF" "ab", CS_UTF_8, u"ab"},
        {"utf-16 mark", std::string("\xFF\xFE" "a\0", 4), CS_UTF_16, u"a"},
        {"utf-16 big-endian mark", std::string("\xFE\xFF\0a", 4), CS_UTF_16_BE, u"a"},
        {"utf-32 mark", std::string("\xFF\xFE\0\0" "a\0\0\0", 8), CS_UTF_32, u"a"},
        {"no mark", "ab", CS_UTF_8, u"ab"},
    };
    for (const Row& row : rows) {
        VString text;
        EXPECT_EQ(text.FromBlockWithOptionalBOM(row.bytes.data(), row.bytes.size(), CS_UTF_8), row.expectedCharSet)
            << row.name;
        // The mark itself never appears in the text.
        EXPECT_EQ(Units(text), row.expected) << row.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Positions and editing

TEST_F(VStringTest, UnitAccessOutOfRangeDoesNothing)
{
    VString text("abc");
    // Valid positions are 1 to 3 here. Reading outside them gives 0, and writing outside them
    // answers false.
    EXPECT_EQ(text.GetUniChar(0), 0);
    EXPECT_EQ(text.GetUniChar(4), 0);
    EXPECT_EQ(text.GetUniChar(3), u'c');
    EXPECT_FALSE(text.SetUniChar(0, u'x'));
    EXPECT_FALSE(text.SetUniChar(4, u'x'));
    EXPECT_EQ(Units(text), u"abc");
    VString null(true);
    EXPECT_FALSE(null.SetUniChar(1, u'x'));
}

TEST_F(VStringTest, EditingOperations)
{
    struct Row {
        const char* name;
        std::u16string initial;
        std::function<void(VString&)> edit;
        std::u16string expected;
    };
    // The rows that use the string as its own argument are the delicate ones: growing or shifting
    // the buffer must not spoil the source before it is read. Replacing units 2 and 3 of "abcdef"
    // by the whole text gives "a", "abcdef" and "def". Counts past the end are clipped, while a
    // position outside the text mostly leaves it alone; Insert past the end appends instead.
    const std::vector<Row> rows = {
        {"Remove past the end cuts", u"abcdef", [](VString& s) { s.Remove(3, 100); }, u"ab"},
        {"Remove inside", u"abcdef", [](VString& s) { s.Remove(2, 2); }, u"adef"},
        {"Remove position 0", u"abcdef", [](VString& s) { s.Remove(0, 2); }, u"abcdef"},
        {"Remove past length", u"abcdef", [](VString& s) { s.Remove(7, 1); }, u"abcdef"},
        {"Remove negative count", u"abcdef", [](VString& s) { s.Remove(2, -1); }, u"abcdef"},
        {"Remove huge count", u"abcdef", [](VString& s) { s.Remove(2, 0x7FFFFFFF); }, u"a"},
        {"Replace clipped", u"abcdef", [](VString& s) { s.Replace(VString("X"), 5, 10); }, u"abcdX"},
        {"Replace longer", u"abcdef", [](VString& s) { s.Replace(VString("XYZ"), 2, 1); }, u"aXYZcdef"},
        {"Replace count 0", u"abcdef", [](VString& s) { s.Replace(VString("X"), 2, 0); }, u"abcdef"},
        {"Replace past length", u"abcdef", [](VString& s) { s.Replace(VString("X"), 7, 1); }, u"abcdef"},
        {"Replace by itself", u"abcdef", [](VString& s) { s.Replace(s, 2, 2); }, u"aabcdefdef"},
        {"Insert past the end appends", u"abc", [](VString& s) { s.Insert(VString("X"), 99); }, u"abcX"},
        {"Insert before first", u"abc", [](VString& s) { s.Insert(VString("X"), 1); }, u"Xabc"},
        {"Insert position 0", u"abc", [](VString& s) { s.Insert(VString("X"), 0); }, u"abc"},
        {"Insert itself", u"abc", [](VString& s) { s.Insert(s, 2); }, u"aabcbc"},
        {"Insert unit", u"abc", [](VString& s) { s.Insert(u'-', 3); }, u"ab-c"},
        {"Insert unit 0", u"abc", [](VString& s) { s.Insert(UniChar(0), 2); }, u"abc"},
        {"Append itself", u"abc", [](VString& s) { s.AppendString(s); }, u"abcabc"},
        {"Append own units", u"abcdef", [](VString& s) { s.AppendUniChars(s.GetCPointer() + 1, 3); }, u"abcdefbcd"},
        {"FromUniString own units", u"abcdef", [](VString& s) { s.FromUniString(s.GetCPointer() + 2, 3); }, u"cde"},
        {"SubString", u"abcdef", [](VString& s) { s.SubString(2, 3); }, u"bcd"},
        {"SubString clipped", u"abcdef", [](VString& s) { s.SubString(4, 10); }, u"def"},
        {"SubString out of range", u"abcdef", [](VString& s) { s.SubString(9, 1); }, u"abcdef"},
        {"TrimeSpaces", u"  a b  ", [](VString& s) { s.TrimeSpaces(); }, u"a b"},
        {"TrimeSpaces only spaces", u"   ", [](VString& s) { s.TrimeSpaces(); }, u""},
        {"TrimeSpaces keeps tabs", u"\ta ", [](VString& s) { s.TrimeSpaces(); }, u"\ta"},
        {"Exchange units", u"a.b.c.d", [](VString& s) { s.Exchange(u'.', u'/', 3, 2); }, u"a.b/c/d"},
        {"Exchange start too far", u"a.b", [](VString& s) { s.Exchange(u'.', u'/', 5); }, u"a.b"},
        {"FromUniChar 0 clears", u"abc", [](VString& s) { s.FromUniChar(0); }, u""},
    };
    for (const Row& row : rows) {
        VString text = Text(row.initial);
        row.edit(text);
        EXPECT_EQ(Units(text), row.expected) << row.name;
        // Checks the string's own consistency as well, which a comparison of the text alone would
        // not cover.
        EXPECT_TRUE(text.IsStringValid()) << row.name;
    }
}

TEST_F(VStringTest, RemoveWhiteSpacesReportsWhatItRemoved)
{
    VString text(u" \t text \t\t");
    // Starting at -1 shows that the counts are really written.
    int32 leading = -1;
    int32 trailing = -1;
    // Unlike TrimeSpaces this also removes tabs: three units in front and three behind.
    text.RemoveWhiteSpaces(true, true, &leading, &trailing);
    EXPECT_EQ(Units(text), u"text");
    EXPECT_EQ(leading, 3);
    EXPECT_EQ(trailing, 3);

    VString onlyEnd(u"  x  ");
    onlyEnd.RemoveWhiteSpaces(false, true, &leading, &trailing);
    EXPECT_EQ(Units(onlyEnd), u"  x");
    // The end that was not asked for reports 0 and does not keep the 3 from the call before.
    EXPECT_EQ(leading, 0);
    EXPECT_EQ(trailing, 2);
}

TEST_F(VStringTest, ExchangeRawStringReplacesLeftToRight)
{
    struct Row {
        const char* name;
        std::u16string text;
        std::u16string pattern;
        std::u16string replacement;
        int32 start;
        int32 maxCount;
        int32 expectedCount;
        std::u16string expected;
    };
    // Used as a limit that no row can reach, meaning all matches.
    const int32 all = VString::kMaxLength;
    // Matches do not overlap: "aa" is found in "aaaa" at 1 and 3. The search goes on behind each
    // replacement, so "a" turned into "aa" is not matched again. In "aaab aab" the third unit
    // breaks the first try, yet the match starting at unit 2 must still be found.
    const std::vector<Row> rows = {
        {"same length", u"a-b-c", u"-", u"+", 1, all, 2, u"a+b+c"},
        {"shorter", u"a--b--c--", u"--", u"-", 1, all, 3, u"a-b-c-"},
        {"removal", u"xaxbxcx", u"x", u"", 1, all, 4, u"abc"},
        {"longer", u"a-b-c", u"-", u"<->", 1, all, 2, u"a<->b<->c"},
        {"longer at both ends", u"-a-", u"-", u"[]", 1, all, 2, u"[]a[]"},
        {"no overlap", u"aaaa", u"aa", u"b", 1, all, 2, u"bb"},
        {"replacement contains pattern", u"aa", u"a", u"aa", 1, all, 2, u"aaaa"},
        {"max count", u"a-b-c-d", u"-", u"+", 1, 2, 2, u"a+b+c-d"},
        {"from a start", u"a-b-c-d", u"-", u"+", 3, all, 2, u"a-b+c+d"},
        {"no match", u"abc", u"x", u"y", 1, all, 0, u"abc"},
        {"max count 0", u"a-b", u"-", u"+", 1, 0, 0, u"a-b"},
        {"start past the end", u"a-b", u"-", u"+", 5, all, 0, u"a-b"},
        {"empty pattern", u"abc", u"", u"x", 1, all, 0, u"abc"},
        {"kmp fallback", u"aaab aab", u"aab", u"X", 1, all, 2, u"aX X"},
    };
    for (const Row& row : rows) {
        VString text = Text(row.text);
        // Shares the buffer before the replacement, so rows that could work in place must copy
        // first.
        VString copy(text);
        int32 count = text.ExchangeRawString(Text(row.pattern), Text(row.replacement), row.start, row.maxCount);
        EXPECT_EQ(count, row.expectedCount) << row.name;
        EXPECT_EQ(Units(text), row.expected) << row.name;
        EXPECT_EQ(Units(copy), row.text) << row.name << ": a copy is not touched";
    }

    VString self("abc");
    // The pattern is the very string being changed, so it must stay readable until the search is
    // over.
    EXPECT_EQ(self.ExchangeRawString(self, VString("x")), 1);
    EXPECT_EQ(Units(self), u"x");
}

TEST_F(VStringTest, SwapExchangesTexts)
{
    VString heapA("first text, on the heap");
    VString heapB("second text, also on the heap");
    const UniChar* bufferA = heapA.GetCPointer();
    // Two heap strings only trade buffers, as the unchanged address shows.
    heapA.Swap(heapB);
    EXPECT_EQ(heapB.GetCPointer(), bufferA);
    EXPECT_EQ(Units(heapA), u"second text, also on the heap");

    VStr<10> local("local");
    // One side is inline here, so an exchange of pointers alone cannot work. Only the texts are
    // compared, not where they are stored.
    local.Swap(heapA);
    EXPECT_EQ(Units(local), u"second text, also on the heap");
    EXPECT_EQ(Units(heapA), u"local");

    VString null(true);
    // The null state changes sides together with the text.
    heapA.Swap(null);
    EXPECT_TRUE(heapA.IsNull());
    EXPECT_EQ(Units(null), u"local");
}

// ---------------------------------------------------------------------------------------------
// Extracting and searching

TEST_F(VStringTest, ExtractingParts)
{
    VString text("abcdef");
    struct Row {
        const char* name;
        int32 position;
        int32 count;
        std::u16string expected;
    };
    const std::vector<Row> rows = {
        {"middle", 2, 3, u"bcd"},   {"clipped", 5, 10, u"ef"},   {"count 0", 2, 0, u""},
        {"position 0", 0, 2, u""},  {"past length", 7, 1, u""}, {"negative count", 2, -1, u""},
    };
    for (const Row& row : rows) {
        // Out-of-range requests must clear the previous content. This differs from SubString,
        // which leaves its string alone when the position is out of range.
        VString out("previous");
        text.GetSubString(row.position, row.count, out);
        EXPECT_EQ(Units(out), row.expected) << row.name;
    }
    // The target is also the source, so the part must be taken before the old text is given up.
    text.GetSubString(2, 2, text);
    EXPECT_EQ(Units(text), u"bc") << "into itself";

    VString word("abcdef");
    EXPECT_EQ(Units(word.Before(3)), u"ab");
    EXPECT_EQ(Units(word.Before(0)), u"");
    // Positions out of range are clipped: Before past the end and After at 0 both give the whole
    // text.
    EXPECT_EQ(Units(word.Before(7)), u"abcdef");
    EXPECT_EQ(Units(word.After(3)), u"def");
    EXPECT_EQ(Units(word.After(0)), u"abcdef");
    EXPECT_EQ(Units(word.After(6)), u"");
}

TEST_F(VStringTest, FindRawStringAndFindUniChar)
{
    std::u16string longPattern(300, u'p');
    // The 500 repeated letters nearly match the pattern again and again until the x breaks the
    // run. The x is unit 501, so the only match starts at 502.
    std::u16string longText = std::u16string(500, u'p') + u"x" + longPattern + u"y";
    struct Row {
        const char* name;
        std::u16string text;
        std::u16string pattern;
        int32 expected;
    };
    // Positions start at 1, which leaves 0 free for not found. An empty pattern is found at 1,
    // even in an empty text.
    const std::vector<Row> rows = {
        {"empty pattern", u"abc", u"", 1},
        {"empty pattern in empty text", u"", u"", 1},
        {"found", u"hello world", u"world", 7},
        {"at start", u"abc", u"ab", 1},
        {"not found", u"abc", u"abd", 0},
        {"longer than text", u"ab", u"abc", 0},
        {"partial matches first", u"aabaabaaab", u"aaab", 7},
        {"heap failure table", longText, longPattern + u"y", 502},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(VString::FindRawString(row.text.data(), static_cast<int32>(row.text.size()), row.pattern.data(),
                                         static_cast<int32>(row.pattern.size())),
                  row.expected)
            << row.name;
    }

    VString text("a.b.c");
    EXPECT_EQ(text.FindUniChar(u'.'), 2);
    EXPECT_EQ(text.FindUniChar(u'.', 3), 4);
    EXPECT_EQ(text.FindUniChar(u'.', 99, true), 4) << "start clipped to the length";
    // Searching backward from unit 3 meets the dot at 2, while the forward search from the same
    // place meets the one at 4.
    EXPECT_EQ(text.FindUniChar(u'.', 3, true), 2);
    EXPECT_EQ(text.FindUniChar(u'x'), 0);
    EXPECT_EQ(VString().FindUniChar(u'x'), 0);

    EXPECT_TRUE(text.BeginsWithRawString(VString("a.")));
    EXPECT_FALSE(text.BeginsWithRawString(VString("A.")));
    EXPECT_TRUE(text.EndsWithRawString(VString(".c")));
    EXPECT_FALSE(text.EndsWithRawString(VString("longer than the text")));
}

TEST_F(VStringTest, SplittingOnOneUnit)
{
    using List = std::vector<std::u16string>;
    struct Row {
        const char* name;
        std::u16string text;
        bool keepEmpty;
        bool trimSpaces;
        List expected;
        bool expectedResult;
    };
    // The result tells whether a separator was met, not whether there are pieces: "abc" gives one
    // piece and false. Trimming comes before the test for empty pieces, so the blank tail of " a ,
    // b ,  " is dropped unless empty pieces are kept.
    const std::vector<Row> rows = {
        {"drop empty", u"a,,b,", false, false, {u"a", u"b"}, true},
        {"keep empty", u"a,,b,", true, false, {u"a", u"", u"b", u""}, true},
        {"empty text", u"", false, false, {}, false},
        {"empty text, keep empty", u"", true, false, {u""}, false},
        {"no separator", u"abc", false, false, {u"abc"}, false},
        {"trim", u" a , b ,  ", false, true, {u"a", u"b"}, true},
        {"trim, keep empty", u" a ,  ", true, true, {u"a", u""}, true},
    };
    for (const Row& row : rows) {
        // The stale entry shows that the list is replaced and not added to.
        std::vector<VString> parts{VString("stale")};
        bool result = Text(row.text).GetSubStrings(u',', parts, row.keepEmpty, row.trimSpaces);
        EXPECT_EQ(result, row.expectedResult) << row.name;
        List got;
        for (const VString& part : parts)
            got.push_back(Units(part));
        EXPECT_EQ(got, row.expected) << row.name;

        // The string array form gives the same pieces, replacing what the array held.
        VArrayString array;
        array.AppendString(VString("stale"));
        EXPECT_EQ(Text(row.text).GetSubStrings(u',', array, row.keepEmpty, row.trimSpaces), row.expectedResult)
            << row.name;
        List fromArray;
        VString piece;
        // The array counts from 1 up to and including its count.
        for (int32 i = 1; i <= array.GetCount(); ++i) {
            ASSERT_TRUE(array.GetString(piece, i)) << row.name;
            fromArray.push_back(Units(piece));
        }
        EXPECT_EQ(fromArray, row.expected) << row.name;
    }
}

TEST_F(VStringTest, Joining)
{
    std::vector<VString> parts{VString("a"), VString(""), VString("bc")};
    VString joined("previous");
    // Empty parts still get their separators, which is why two commas stand in a row.
    ASSERT_TRUE(joined.Join(parts, VString(", ")));
    EXPECT_EQ(Units(joined), u"a, , bc");
    joined.Join(parts, u'/');
    EXPECT_EQ(Units(joined), u"a//bc");
    joined.Join({}, u'/');
    EXPECT_EQ(joined.GetLength(), 0);

    VString self("x");
    // The separator is the target itself and must be read as "x" until the end: x, x, x, x and y.
    self.Join({self, self, VString("y")}, self);
    EXPECT_EQ(Units(self), u"xxxxy");
}

// ---------------------------------------------------------------------------------------------
// Comparisons

TEST_F(VStringTest, RawComparisons)
{
    struct Row {
        const char* name;
        const char* a;
        const char* b;
        CompareResult raw;
        CompareResult rawCase;
    };
    // Units are compared as unsigned numbers: A is 65 and sorts before a, 97, and the accented e
    // is 233 and sorts after z, 122. In the row with both cases the raw order is settled by the
    // first letter, the folded one only by c against D.
    const std::vector<Row> rows = {
        {"equal", "abc", "abc", CR_EQUAL, CR_EQUAL},
        {"smaller unit", "abc", "abd", CR_SMALLER, CR_SMALLER},
        {"prefix sorts first", "ab", "abc", CR_SMALLER, CR_SMALLER},
        {"longer sorts last", "abc", "ab", CR_BIGGER, CR_BIGGER},
        {"case", "ABC", "abc", CR_SMALLER, CR_EQUAL},
        {"case folded on both sides", "aBc", "AbD", CR_BIGGER, CR_SMALLER},
        {"units compare unsigned", "\xC3\xA9", "z", CR_BIGGER, CR_BIGGER},
        {"empty", "", "a", CR_SMALLER, CR_SMALLER},
    };
    for (const Row& row : rows) {
        VString a(row.a);
        VString b(row.b);
        EXPECT_EQ(a.CompareToStringRaw(b), row.raw) << row.name;
        EXPECT_EQ(a.CompareToStringRawCase(b), row.rawCase) << row.name;
        EXPECT_EQ(a.EqualToStringRaw(b), row.raw == CR_EQUAL) << row.name;
    }

    EXPECT_TRUE(VString("abc").EqualToUSASCIICString("abc"));
    EXPECT_FALSE(VString("abc").EqualToUSASCIICString("ab"));
    EXPECT_FALSE(VString("ab").EqualToUSASCIICString("abc"));
    // A null C string counts as an empty text.
    EXPECT_TRUE(VString().EqualToUSASCIICString(nullptr));

    EXPECT_DOUBLE_EQ(VString("abc").SimilarToString(VString("abc")), 1.0);
    // Three of the four units are found in order in the other text, so 3 / 4 = 0.75. Extra units
    // in the other text do not lower the result, as the next line shows, and an empty side gives
    // 0.
    EXPECT_DOUBLE_EQ(VString("abcd").SimilarToString(VString("abxd")), 0.75);
    EXPECT_DOUBLE_EQ(VString("ab").SimilarToString(VString("xaxbx")), 1.0);
    EXPECT_DOUBLE_EQ(VString("").SimilarToString(VString("abc")), 0.0);
    EXPECT_DOUBLE_EQ(VString("abc").SimilarToString(VString()), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Numbers in and out

TEST_F(VStringTest, NumbersToText)
{
    struct Row {
        const char* name;
        std::function<void(VString&)> set;
        std::u16string expected;
    };
    // The smallest integers are listed because their positive value does not fit the same type, so
    // the sign cannot simply be dropped before the digits are made. Reals have 14 significant
    // digits, so a third ends after fourteen threes.
    const std::vector<Row> rows = {
        {"AppendLong min", [](VString& s) { s.AppendLong(std::numeric_limits<int32>::min()); }, u"-2147483648"},
        {"AppendLong max", [](VString& s) { s.AppendLong(std::numeric_limits<int32>::max()); }, u"2147483647"},
        {"AppendLong 0", [](VString& s) { s.AppendLong(0); }, u"0"},
        {"AppendLong8 min", [](VString& s) { s.AppendLong8(std::numeric_limits<int64>::min()); },
         u"-9223372036854775808"},
        {"AppendULong8 max", [](VString& s) { s.AppendULong8(std::numeric_limits<uint64>::max()); },
         u"18446744073709551615"},
        {"FromLong8 0", [](VString& s) { s.FromLong8(0); }, u"0"},
        {"FromByte is signed", [](VString& s) { s.FromByte(-128); }, u"-128"},
        {"FromWord", [](VString& s) { s.FromWord(-32768); }, u"-32768"},
        {"FromReal third", [](VString& s) { s.FromReal(1.0 / 3); }, u"0.33333333333333"},
        {"FromReal 1e20", [](VString& s) { s.FromReal(1e20); }, u"1E+20"},
        {"FromReal 0.1", [](VString& s) { s.FromReal(0.1); }, u"0.1"},
        {"FromReal 1e-5", [](VString& s) { s.FromReal(1e-5); }, u"1E-05"},
        {"FromReal 123456", [](VString& s) { s.FromReal(123456.0); }, u"123456"},
        {"FromReal infinity", [](VString& s) { s.FromReal(std::numeric_limits<double>::infinity()); }, u"INF"},
        {"FromReal -infinity", [](VString& s) { s.FromReal(-std::numeric_limits<double>::infinity()); }, u"-INF"},
        {"FromReal nan", [](VString& s) { s.FromReal(std::numeric_limits<double>::quiet_NaN()); }, u"NAN"},
        {"FromBoolean", [](VString& s) { s.FromBoolean(false); }, u"false"},
        {"FromOsType", [](VString& s) { s.FromOsType(FourCC("BNDL")); }, u"BNDL"},
        {"ToString unsigned long", [](VString& s) { s = ToString(4000000000ul); }, u"4000000000"},
        {"ToString int", [](VString& s) { s = ToString(-7); }, u"-7"},
        {"operator+", [](VString& s) { s = VString("ab") + VString("cd"); }, u"abcd"},
    };
    for (const Row& row : rows) {
        VString text("previous text that is long enough for the heap");
        // The Append rows need an empty string to start from. The others run on the long previous
        // text, which shows that they replace it.
        if (std::string(row.name).rfind("Append", 0) == 0)
            text.Clear();
        row.set(text);
        EXPECT_EQ(Units(text), row.expected) << row.name;
    }
}

TEST_F(VStringTest, TextToNumbers)
{
    struct Row {
        const char* name;
        const char* text;
        int64 long8;
        int32 long4;
        int16 word;
    };
    // Characters that are not digits are skipped, so "a1b2" is 12, but a decimal point ends the
    // number. A minus counts only before the digits, and two of them do not cancel out. A value
    // too big for the smaller type gives 0, not the nearest limit: 70000 is past 32767 and so
    // gives 0 as a word.
    const std::vector<Row> rows = {
        {"letters skipped", "12abc34", 1234, 1234, 1234},
        {"double minus", "--5", -5, -5, -5},
        {"trailing minus", "5-", 5, 5, 5},
        {"space skipped", "1 234", 1234, 1234, 1234},
        {"decimal separator ends", "-12.7", -12, -12, -12},
        {"mixed", "a1b2", 12, 12, 12},
        {"empty", "", 0, 0, 0},
        {"too big for 32 bits", "3000000000", 3000000000LL, 0, 0},
        {"too big for 16 bits", "70000", 70000, 70000, 0},
        {"32-bit min", "-2147483648", -2147483648LL, std::numeric_limits<int32>::min(), 0},
    };
    for (const Row& row : rows) {
        VString text(row.text);
        EXPECT_EQ(text.GetLong8(), row.long8) << row.name;
        EXPECT_EQ(text.GetLong(), row.long4) << row.name;
        EXPECT_EQ(text.GetWord(), row.word) << row.name;
    }
}

TEST_F(VStringTest, TextToRealsAndOtherValues)
{
    struct RealRow {
        const char* name;
        const char* text;
        double expected;
        bool overflow;
    };
    // Reading stops at the first character that cannot belong to the number, so "2.5e3xyz" is
    // 2500. The flag is also set for a value too small to represent, and it stays false for a
    // written INF, although 1e999 gives the same value.
    const std::vector<RealRow> reals = {
        {"plain", "1.5", 1.5, false},
        {"leading space and exponent", "  2.5e3xyz", 2500.0, false},
        {"not a number", "abc", 0.0, false},
        {"overflow", "1e999", HUGE_VAL, true},
        {"underflow", "1e-999", 0.0, true},
        {"comma is not a decimal point", "1,5", 1.0, false},
        {"infinity", "INF", HUGE_VAL, false},
    };
    for (const RealRow& row : reals) {
        // Starts as the opposite of what is expected, so the call has to set it in either case.
        bool overflow = !row.overflow;
        EXPECT_EQ(VString(row.text).GetRealCheckOverflow(overflow), row.expected) << row.name;
        EXPECT_EQ(overflow, row.overflow) << row.name;
    }
    // NaN is not equal to itself, so it cannot be a row of the table above.
    EXPECT_TRUE(std::isnan(VString("nan").GetReal()));

    // Case is ignored, but the whole text must match: one trailing space makes it false.
    EXPECT_TRUE(VString("TRUE").GetBoolean());
    EXPECT_TRUE(VString("True").GetBoolean());
    EXPECT_FALSE(VString("1").GetBoolean());
    EXPECT_FALSE(VString("true ").GetBoolean());

    EXPECT_EQ(VString("0x1F").GetHexLong(), 0x1Fu);
    // Separators between the digits are passed over, and both cases of the letters count.
    EXPECT_EQ(VString("de:ad-BE.ef").GetHexLong(), 0xDEADBEEFu);
    EXPECT_EQ(VString("FFFFFFFFFFFFFFFF").GetHexLong(), std::numeric_limits<uint64>::max());

    EXPECT_EQ(VString("qarn").GetOsType(), FourCC("qarn"));
    // Codes shorter than four characters are filled up with spaces, and longer ones give 0. The
    // limit applies to the UTF-8 form: three accented letters already take 6 bytes.
    EXPECT_EQ(VString("ab").GetOsType(), FourCC("ab  "));
    EXPECT_EQ(VString("toolong").GetOsType(), 0u);
    EXPECT_EQ(VString("\xC3\xA9\xC3\xA9\xC3\xA9").GetOsType(), 0u) << "more than 4 bytes in UTF-8";

    // The form is strict, with a two-digit month and hyphens.
    EXPECT_TRUE(VString("2024-02-29").IsISODate());
    EXPECT_FALSE(VString("2024-2-29").IsISODate());
    EXPECT_FALSE(VString("2024/02/29").IsISODate());
    EXPECT_TRUE(VString("!!2024-02-29!!").IsNonAmbigousDate());
    EXPECT_FALSE(VString("2024-02-29").IsNonAmbigousDate());
}

TEST_F(VStringTest, HashValue)
{
    EXPECT_EQ(VString().GetHashValue(), 0u);
    // 257 + 97 = 354, and 354 + 708 = 1062.
    EXPECT_EQ(VString("a").GetHashValue(), 1062u) << "h = 1 * 257 + 97, then h + (h << 1)";
    VString a("0123456789abcdefg");
    // The texts differ only in unit 9 of 17, which lies between the first 8 and the last 8 units.
    // Equal hashes therefore never prove equal texts.
    VString b("01234567X9abcdefg");
    ASSERT_EQ(a.GetLength(), 17);
    ASSERT_FALSE(a.EqualToStringRaw(b));
    EXPECT_EQ(a.GetHashValue(), b.GetHashValue()) << "only the first and last 8 units count";
    VString c("X123456789abcdefg");
    EXPECT_NE(a.GetHashValue(), c.GetHashValue());
}

// ---------------------------------------------------------------------------------------------
// Value interface and the flat form

TEST_F(VStringTest, FlatFormRoundTrip)
{
    VString text(u"flat \u00E9 form");
    // Eight spare bytes with a known filling follow the flat form. They are part of the comparison
    // after the two byte swaps below.
    std::vector<char> buffer(static_cast<size_t>(text.GetSpace()) + 8, '\x55');
    // A 4-byte length and 2 bytes per unit: 11 units take 4 + 22 = 26 bytes.
    EXPECT_EQ(text.GetSpace(), 4 + 2 * text.GetLength());
    void* end = text.WriteToPtr(buffer.data());
    EXPECT_EQ(static_cast<char*>(end) - buffer.data(), text.GetSpace());

    VString loaded("previous");
    const void* after = loaded.LoadFromPtr(buffer.data());
    // Reading must stop exactly where writing did, so that values stored one after another can be
    // loaded in turn.
    EXPECT_EQ(after, end);
    EXPECT_TRUE(loaded.EqualToStringRaw(text));

    // This form makes a new object, which belongs to the caller.
    std::unique_ptr<VValue> generated(VString::sInfo.LoadFromPtr(buffer.data()));
    EXPECT_TRUE(static_cast<VString*>(generated.get())->EqualToStringRaw(text));
    EXPECT_EQ(VString::sInfo.GetSizeOfValueDataPtr(buffer.data()), text.GetSpace());
    EXPECT_EQ(VString::sInfo.GetKind(), VK_STRING);
    EXPECT_EQ(text.GetValueKind(), VK_STRING);
    EXPECT_EQ(VValue::ValueInfoFromValueKind(VK_STRING), &VString::sInfo);

    std::vector<char> swapped = buffer;
    EXPECT_EQ(VString::sInfo.ByteSwapPtr(swapped.data(), true), swapped.data() + text.GetSpace());
    // On a little-endian machine the low byte of the length stands first, so after the swap it is
    // the fourth byte.
    EXPECT_EQ(swapped[3], static_cast<char>(text.GetLength())) << "length word swapped";
    // The flag is true above, where the data is in native order, and false here for the way back.
    // The length has to be read in the right order to know how many units follow.
    VString::sInfo.ByteSwapPtr(swapped.data(), false);
    EXPECT_EQ(swapped, buffer);

    // A limit smaller than the flat form writes only what fits.
    std::vector<char> limited(12, '\x55');
    char* limitedEnd = static_cast<char*>(text.WriteToPtr(limited.data(), false, 9));
    // Of 9 bytes the length takes 4, and the 5 left hold two whole units. The stored length is
    // that of the cut text, or the load below would read too far.
    EXPECT_EQ(limitedEnd - limited.data(), 4 + 2 * 2);
    VString cut;
    cut.LoadFromPtr(limited.data());
    EXPECT_EQ(Units(cut), u"fl");
    // With fewer than 4 bytes nothing is written, and the returned pointer has not moved.
    EXPECT_EQ(text.WriteToPtr(limited.data(), false, 3), limited.data()) << "no room even for the length";
}

TEST_F(VStringTest, ValueInterface)
{
    VString text("value");
    std::unique_ptr<VString> clone(text.Clone());
    EXPECT_TRUE(clone->EqualToStringRaw(text));

    VString other;
    text.GetValue(other);
    EXPECT_EQ(Units(other), u"value");
    other.FromValue(VString("from a value"));
    EXPECT_EQ(Units(other), u"from a value");
    other.AppendValue(VString("!"));
    EXPECT_EQ(Units(other), u"from a value!");
    // Takes the other value by pointer and replaces the text, while AppendValue above adds to it.
    EXPECT_TRUE(other.FromValueSameKind(&text));
    EXPECT_EQ(Units(other), u"value");

    std::unique_ptr<VValue> generated(VValue::NewValueFromValueKind(VK_STRING));
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ(generated->GetValueKind(), VK_STRING);

    char dump[8];
    int32 size = sizeof(dump);
    EXPECT_EQ(VString("abcdef").DebugDump(dump, size), CS_UTF_16);
    // 8 bytes less 2 leave room for three units of "abcdef".
    EXPECT_EQ(size, 6) << "the buffer size less 2 bytes";
    // Comparing all 8 bytes includes the terminating zero unit behind "abc".
    EXPECT_EQ(std::memcmp(dump, u"abc", 8), 0);

    EXPECT_EQ(VString("abc").CompareTo(VString("abd")), CR_SMALLER);
    // The second argument false makes the comparison ignore case.
    EXPECT_EQ(VString("ABC").CompareTo(VString("abc"), false), CR_EQUAL);

    VString cleared("x");
    // A new string starts dirty, so the flag must be cleared first to show that FromLong sets it.
    cleared.SetDirty(false);
    cleared.FromLong(3);
    EXPECT_TRUE(cleared.IsDirty());
}

}  // namespace
}  // namespace qarn
