/*
 * Drives a row of strings and a parallel row of std::u16string models through the same random
 * operations, so that a write leaking through a shared buffer shows up as a difference in some
 * other slot. A step picks one or two slots and an operation, applies it to both sides, and then
 * all the slots are compared, not just those touched. The models also spell out the edge rules of
 * the string calls, such as one-based positions and ignored ranges. The fixture installs its own
 * memory manager around the runs and repeats them for a plain string and two inline sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/text/VStr.h"
#include "toolbox/text/VString.h"

namespace qarn {
namespace {

// Copy-on-write against a plain model: random copies, moves, writes, inserts and removals on a
// few strings that share buffers, each step compared with std::u16string. Strings with a small
// inline area cross between inline and heap storage all the time, where sharing faults hide.
template <typename S>
class CopyOnWriteModel {
public:
    static constexpr size_t kSlots = 5;

    explicit CopyOnWriteModel(uint32_t seed) : fRandom(seed) {}

    // The ASSERT macros leave just the function they stand in, so the loop has to ask for failures
    // itself. The question covers the whole test: once one seed has failed, the seeds after it run
    // no steps.
    void Run(int steps)
    {
        for (fStep = 0; fStep < steps && !::testing::Test::HasFailure(); ++fStep) {
            Step();
            Check();
        }
    }

private:
    // Both ends are included, and low must not exceed high.
    int32 Pick(int32 low, int32 high) { return std::uniform_int_distribution<int32>(low, high)(fRandom); }
    // Two draws may give the same slot, which is how the self-assignment, self-append and
    // self-insert cases arise.
    size_t Slot() { return static_cast<size_t>(Pick(0, kSlots - 1)); }
    UniChar Unit() { return static_cast<UniChar>(u'a' + Pick(0, 25)); }

    std::u16string Piece()
    {
        // Mostly short pieces, sometimes one that forces a heap buffer on every kind of string.
        int32 length = Pick(0, 9) == 0 ? Pick(16, 40) : Pick(0, 5);
        std::u16string piece;
        for (int32 i = 0; i < length; ++i)
            piece.push_back(Unit());
        return piece;
    }

    static VString Text(const std::u16string& units)
    {
        VString text;
        text.FromUniString(units.data(), static_cast<int32>(units.size()));
        return text;
    }

    void Step()
    {
        size_t a = Slot();
        size_t b = Slot();
        S& s = fStrings[a];
        std::u16string& m = fModels[a];
        // The length before the operation. The cases still need it after s has changed, to decide
        // what the model should do.
        const int32 length = static_cast<int32>(m.size());
        // Thirteen operations, 0 to 12; the last one lands in the default branch.
        fLast = Pick(0, 12);
        switch (fLast) {
            case 0:  // copy assignment, self included
                s = fStrings[b];
                m = fModels[b];
                break;
            case 1: {  // copy construction, then moved into place
                S copy(fStrings[b]);
                // The local copy is destroyed at the end of this block, so slot a must hold its
                // text without it, while slot b keeps the same text.
                s = std::move(copy);
                m = fModels[b];
                break;
            }
            case 2: {  // move: the source keeps its text or is left empty, never anything else
                if (a == b)
                    break;
                std::u16string moved = fModels[b];
                // The casts select the move assignment of VString itself rather than one of S, so
                // strings with inline areas are also moved through their base type.
                static_cast<VString&>(s) = std::move(static_cast<VString&>(fStrings[b]));
                m = moved;
                const VString& source = fStrings[b];
                std::u16string left(source.GetCPointer(), static_cast<size_t>(source.GetLength()));
                ASSERT_TRUE(left.empty() || left == moved) << "a moved-from string holds another text";
                // Both outcomes are accepted, so the model takes over what the source really
                // holds; otherwise Check would reject one of them.
                fModels[b] = left;
                break;
            }
            case 3: {  // append a unit, a piece, or another string (itself included)
                int32 how = Pick(0, 2);
                if (how == 0) {
                    UniChar c = Unit();
                    s.AppendUniChar(c);
                    m.push_back(c);
                } else if (how == 1) {
                    std::u16string piece = Piece();
                    s.AppendUniChars(piece.data(), static_cast<int32>(piece.size()));
                    m += piece;
                } else {
                    // Taken before the append, since slot b may be slot a: "ab" appended to itself
                    // must give "abab".
                    std::u16string other = fModels[b];
                    s.AppendString(fStrings[b]);
                    m += other;
                }
                break;
            }
            case 4: {  // insert a unit anywhere, out of range included
                int32 position = Pick(-1, length + 2);
                UniChar c = Unit();
                s.Insert(c, position);
                // Positions count from 1. Below 1 nothing is inserted, and past the end the unit
                // is appended: with length 3 and position 5, min(4, 3) gives index 3.
                if (position >= 1)
                    m.insert(static_cast<size_t>(std::min(position - 1, length)), 1, c);
                break;
            }
            case 5: {  // insert another string (itself included) anywhere
                int32 position = Pick(-1, length + 2);
                // With a equal to b the inserted text is the one from before the call: "abc"
                // inserted into itself at 2 gives "aabcbc".
                std::u16string other = fModels[b];
                s.Insert(fStrings[b], position);
                if (position >= 1)
                    m.insert(static_cast<size_t>(std::min(position - 1, length)), other);
                break;
            }
            case 6: {  // remove
                int32 position = Pick(-1, length + 1);
                int32 count = Pick(-1, 6);
                s.Remove(position, count);
                // A count that runs past the end is cut there by erase: with length 3, position 3
                // and count 6, one unit goes. A position of length + 1 removes nothing, and the
                // test on it also keeps the index valid for the model.
                if (position >= 1 && count >= 0 && position <= length)
                    m.erase(static_cast<size_t>(position - 1), static_cast<size_t>(count));
                break;
            }
            case 7: {  // replace by a piece
                int32 position = Pick(-1, length + 1);
                int32 count = Pick(-1, 6);
                std::u16string piece = Piece();
                s.Replace(Text(piece), position, count);
                // A count of 0 changes nothing here, so Replace does not serve as an insertion,
                // and a position past the end does not append.
                if (count >= 1 && position >= 1 && position <= length)
                    m.replace(static_cast<size_t>(position - 1), static_cast<size_t>(count), piece);
                break;
            }
            case 8: {  // write one unit
                int32 position = Pick(0, length + 1);
                UniChar c = Unit();
                s.SetUniChar(position, c);
                // Positions 0 and length + 1 are drawn too and must leave the text alone.
                if (position >= 1 && position <= length)
                    m[static_cast<size_t>(position - 1)] = c;
                break;
            }
            case 9: {  // write through the pointer, then validate a new length
                int32 newLength = Pick(0, length + 20);
                UniChar* units = s.GetCPointerForWrite(newLength);
                ASSERT_NE(units, nullptr);
                m.resize(static_cast<size_t>(newLength), u'#');
                // Units past the old end have no known content until they are written, so both
                // sides get the same filler. When the text shrinks the loop does not run.
                for (int32 i = length; i < newLength; ++i)
                    units[i] = u'#';
                if (newLength > 0) {
                    UniChar c = Unit();
                    units[newLength - 1] = c;
                    m.back() = c;
                }
                // Check afterwards expects exactly newLength units and a terminator, also when
                // newLength is 0 or the buffer had to grow.
                s.Validate(newLength);
                break;
            }
            case 10: {  // truncate
                int32 newLength = Pick(-1, length + 1);
                s.Truncate(newLength);
                // A negative length empties the text, and one at or above the current length
                // leaves it alone: for length 3, -1 gives 0 units and 4 keeps 3.
                if (newLength < length)
                    m.resize(static_cast<size_t>(std::max(newLength, 0)));
                break;
            }
            case 11:  // swap
                s.Swap(fStrings[b]);
                std::swap(m, fModels[b]);
                break;
            default:  // replace the whole text
                if (Pick(0, 1) == 0) {
                    s.Clear();
                    m.clear();
                } else {
                    std::u16string piece = Piece();
                    s.FromUniString(piece.data(), static_cast<int32>(piece.size()));
                    m = piece;
                }
                break;
        }
    }

    void Check()
    {
        for (size_t i = 0; i < kSlots; ++i) {
            const S& s = fStrings[i];
            std::u16string actual(s.GetCPointer(), static_cast<size_t>(s.GetLength()));
            ASSERT_EQ(actual, fModels[i]) << "slot " << i << " after step " << fStep << " (operation " << fLast << ")";
            ASSERT_TRUE(s.IsStringValid()) << "slot " << i << " is not terminated after step " << fStep;
        }
    }

    // Seeded by the constructor, so a reported seed and step can be replayed. The distributions in
    // Pick are left to the standard library, so another library may draw other operations.
    std::mt19937 fRandom;
    // Slot i here belongs to slot i of fModels; an operation has to update both or Check fails.
    std::array<S, kSlots> fStrings{};
    std::array<std::u16string, kSlots> fModels{};
    int fStep = 0;
    int32 fLast = 0;
};

class VStringCopyOnWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager is a member of the fixture and dies with it, so TearDown must put the old
        // pointer back.
        fSaved = VObject::sCppMemMgr;
        VObject::sCppMemMgr = &fManager;
    }
    void TearDown() override { VObject::sCppMemMgr = fSaved; }

    template <typename S>
    void RunSeeds()
    {
        for (uint32_t seed : {1u, 2u, 3u, 20261215u}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed);
            // The model is a temporary, so its strings are destroyed at the end of this statement,
            // while the fixture's manager is still installed.
            CopyOnWriteModel<S>(seed).Run(4000);
        }
    }

    VCppMemMgr fManager{eAllocatorSystem};
    VCppMemMgr* fSaved = nullptr;
};

TEST_F(VStringCopyOnWriteTest, HeapStringsFollowTheModel) { RunSeeds<VString>(); }
// Pieces of up to 5 units against a size of 4 make short texts cross the inline limit often, in
// both directions.
TEST_F(VStringCopyOnWriteTest, SmallInlineStringsFollowTheModel) { RunSeeds<VStr<4>>(); }
TEST_F(VStringCopyOnWriteTest, InlineStringsFollowTheModel) { RunSeeds<VStr<15>>(); }

}  // namespace
}  // namespace qarn
