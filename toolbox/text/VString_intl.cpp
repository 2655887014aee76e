/*
 * Hands the units of the text to a collator or to the task's intl manager, and adds the index
 * arithmetic, the assembly of replaced text and the splitting around those calls. The collator's
 * FindString returns a 1-based position counted from where the search began, with 0 for no match.
 * Find turns that into a 1-based position in the whole text, while Exchange and GetSubStrings turn
 * it into 0-based offsets. Exchange works on a separate result, so the text stays readable until
 * the final swap.
 */
#include "toolbox/text/VString.h"

#include <algorithm>

#include "toolbox/kernel/VTask.h"
#include "toolbox/text/VIntlMgr.h"
#include "toolbox/text/VStringCompare_p.h"

// VString: comparison, search, case and normalisation by the language rules of the current task.

namespace qarn {

using stringcompare::CurrentCollator;

CompareResult VString::CompareToString(const VString& s, bool diacritical) const
{
    return CurrentCollator().CompareString(fString, fLength, s.fString, s.fLength, diacritical);
}

bool VString::EqualToString(const VString& s, bool diacritical) const
{
    return CurrentCollator().EqualString(fString, fLength, s.fString, s.fLength, diacritical);
}

CompareResult VString::CompareToString_Like(const VString& s, bool diacritical) const
{
    return CurrentCollator().CompareString_Like(fString, fLength, s.fString, s.fLength, diacritical);
}

bool VString::EqualToString_Like(const VString& s, bool diacritical) const
{
    return CurrentCollator().EqualString_Like(fString, fLength, s.fString, s.fLength, diacritical);
}

int32 VString::Find(const VString& pattern, int32 start, bool diacritical, int32* outMatchedLength) const
{
    // Cleared before the range check, so a caller that gets 0 for a bad start also reads a length
    // of 0.
    if (outMatchedLength != nullptr)
        *outMatchedLength = 0;
    // A start of fLength + 1 is accepted and searches the empty tail; anything beyond it is turned
    // away before the pointer is formed.
    if (start < 1 || start > fLength + 1)
        return 0;
    int32 found = CurrentCollator().FindString(fString + start - 1, fLength - start + 1, pattern.fString,
                                               pattern.fLength, diacritical, outMatchedLength);
    // Both positions are 1-based, hence the - 1: a search from start 4 that finds the pattern at 2
    // has matched at unit 5 of the whole text.
    return found == 0 ? 0 : start + found - 1;
}

// The sum is made in 64 bits because a prefix length near INT32_MAX plus 16 would overflow. For a
// prefix of 3 units and a text of 1000, the collator is given 19 units.
bool VString::BeginsWith(const VString& s, bool diacritical) const
{
    // A prefix may match a few more or fewer units than it has ("ss" and "ß"); the collator does
    // not need the rest of a long text to tell.
    int32 length = std::min<int64>(fLength, static_cast<int64>(s.fLength) + 16);
    return CurrentCollator().BeginsWithString(fString, length, s.fString, s.fLength, diacritical, nullptr);
}

bool VString::EndsWith(const VString& s, bool diacritical) const
{
    return CurrentCollator().EndsWithString(fString, fLength, s.fString, s.fLength, diacritical, nullptr);
}

// Upper and lower case share one manager call, told apart by its last argument; the manager is
// given this string itself and its result is returned as it is.
bool VString::ToUpperCase(bool flag)
{
    return VTask::GetCurrentIntlManager()->ToUpperLowerCase(*this, flag, true);
}

bool VString::ToLowerCase(bool flag)
{
    return VTask::GetCurrentIntlManager()->ToUpperLowerCase(*this, flag, false);
}

bool VString::Decompose()
{
    return VTask::GetCurrentIntlManager()->NormalizeString(*this, eNormalizationDecomposed);
}

bool VString::Compose()
{
    return VTask::GetCurrentIntlManager()->NormalizeString(*this, eNormalizationComposed);
}

// Replaces up to maxCount matches from the 1-based start on, and returns false only when the
// result cannot grow, in which case this text is unchanged. Having nothing to replace counts as
// success. For "aXbX" with "X" replaced by "--", the first match appends "a--", the second "b--",
// and the text becomes "a--b--".
bool VString::Exchange(const VString& pattern, const VString& replacement, int32 start, int32 maxCount,
                       bool diacritical, const VCollator* collator)
{
    // An empty pattern matches everywhere without moving on: there is nothing to replace.
    if (maxCount <= 0 || pattern.fLength == 0 || start < 1 || start > fLength + 1)
        return true;
    if (collator == nullptr)
        collator = &CurrentCollator();

    VString result;
    // Starts at 0 rather than at start - 1, so that the units before start are carried into the
    // result with the first match.
    int32 copied = 0;
    int32 position = start - 1;
    int32 done = 0;
    while (done < maxCount && position < fLength) {
        int32 matched = 0;
        int32 found = collator->FindString(fString + position, fLength - position, pattern.fString, pattern.fLength,
                                           diacritical, &matched);
        if (found == 0)
            break;
        // The length of a match comes from the collator, not from the pattern, since the language
        // rules may match a different number of units.
        int32 matchStart = position + found - 1;
        if (!result.AppendUniChars(fString + copied, matchStart - copied) || !result.AppendString(replacement))
            return false;
        // A match is never empty for a pattern that is not; the step keeps the scan moving anyway.
        copied = matchStart + std::max(matched, 1);
        position = copied;
        ++done;
    }
    if (done == 0)
        return true;
    if (!result.AppendUniChars(fString + copied, fLength - copied))
        return false;
    // The text is exchanged only here, after every append has succeeded. Until then pattern or
    // replacement may even be this same string, as its units have not moved.
    Swap(result);
    return true;
}

// Returns true only if the separator was found by the loop. An empty or null text gives false and
// no pieces; a missing separator gives false and the whole text as the one piece, with its spaces
// left on.
bool VString::GetSubStrings(const VString& separator, std::vector<VString>& out, bool keepEmpty, bool trimSpaces,
                            bool diacritical) const
{
    out.clear();
    if (fLength == 0 || IsNull())
        return false;
    const VCollator& collator = CurrentCollator();
    if (separator.fLength == 0 || separator.IsNull() ||
        collator.FindString(fString, fLength, separator.fString, separator.fLength, true, nullptr) == 0) {
        out.push_back(*this);
        return false;
    }

    // Takes a piece as 0-based offsets, last being one past its end. Trimming comes before the
    // empty test, so a piece of spaces alone is dropped unless keepEmpty is set. Only the plain
    // space is trimmed, not tabs or other blanks.
    auto addPiece = [&](int32 first, int32 last) {
        if (trimSpaces) {
            while (first < last && fString[first] == u' ')
                ++first;
            while (last > first && fString[last - 1] == u' ')
                --last;
        }
        if (last > first || keepEmpty) {
            out.emplace_back();
            out.back().FromUniString(fString + first, last - first);
        }
    };
    bool found = false;
    int32 pieceStart = 0;
    while (pieceStart < fLength) {
        int32 position = collator.FindString(fString + pieceStart, fLength - pieceStart, separator.fString,
                                             separator.fLength, diacritical, nullptr);
        if (position == 0)
            break;
        found = true;
        int32 matchStart = pieceStart + position - 1;
        addPiece(pieceStart, matchStart);
        // The scan resumes after as many units as the separator has, whatever the match's length.
        pieceStart = std::min(matchStart + separator.fLength, fLength);
        // A separator at the very end leaves no units for another turn of the loop, so the empty
        // last piece is added here: "a," split at "," gives "a" and "" with keepEmpty, and just
        // "a" without.
        if (pieceStart == fLength && keepEmpty)
            out.emplace_back();
    }
    // The remainder after the last separator; the test keeps a trailing separator from adding a
    // second empty piece.
    if (pieceStart < fLength)
        addPiece(pieceStart, fLength);
    return found;
}

}  // namespace qarn
