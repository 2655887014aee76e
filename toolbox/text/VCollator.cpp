/*
 * Builds prefix, suffix and wildcard matching on the comparison and search methods that a derived
 * collator supplies. CompareString_Like picks one of two matchers by an option bit: one honours
 * wildcards only at the ends of the pattern, the other cuts the pattern into segments and finds
 * them from left to right. EqualString_Like is a shortcut in front of it that settles plain ASCII
 * itself and passes on the rest. Positions from the searches are 1-based with 0 for no match,
 * which explains the - 1 and + 1 in the arithmetic.
 */
#include "toolbox/text/VCollator.h"

#include <vector>

namespace qarn {

namespace {

// Control characters that the language rules ignore; TAB, LF, VT, FF and CR are not among them.
bool IsIgnorableControl(UniChar c)
{
    return c <= 0x08 || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// Characters that the ASCII walk of EqualString_Like hands over to the language rules: beyond
// ASCII, and the two spacing accents, which combine with letters in some rules.
bool NeedsLanguageRules(UniChar c)
{
    return c > 0x7F || c == u'^' || c == u'`';
}

UniChar FoldASCII(UniChar c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<UniChar>(c + (u'a' - u'A')) : c;
}

// A piece of a pattern between wildcards.
struct Segment {
    // Points into the caller's pattern, which must outlive the segment.
    const UniChar* units;
    int32 length;
};

}  // namespace

// The copy takes over language, options and wildcard but starts with a reference count of its own.
VCollator::VCollator(const VCollator& other)
    : VObject(other), IRefCountable(), fDialect(other.fDialect), fOptions(other.fOptions), fWildChar(other.fWildChar)
{
}

bool VCollator::BeginsWithString(const UniChar* text, int32 textLength, const UniChar* prefix, int32 prefixLength,
                                 bool diacritical, int32* outMatchedLength) const
{
    // Handled before the search because FindString finds nothing in an empty text, while an empty
    // prefix has to match there too.
    if (prefixLength <= 0) {
        if (outMatchedLength != nullptr)
            *outMatchedLength = 0;
        return true;
    }
    // The first match is the leftmost one, so the prefix fits exactly when that match is at
    // position 1.
    return FindString(text, textLength, prefix, prefixLength, diacritical, outMatchedLength) == 1;
}

bool VCollator::EndsWithString(const UniChar* text, int32 textLength, const UniChar* suffix, int32 suffixLength,
                               bool diacritical, int32* outMatchedLength) const
{
    int32 matched = 0;
    bool ends = suffixLength <= 0;
    if (!ends) {
        int32 position = ReversedFindString(text, textLength, suffix, suffixLength, diacritical, &matched);
        // The last match must reach the end of the text, ignorable characters after it included.
        ends = position > 0 && EqualString(text + position - 1, textLength - position + 1, suffix, suffixLength,
                                           diacritical);
        // The length covers everything from the match to the end of the text: a match at 4 in a
        // text of 5 units gives 5 - 4 + 1 = 2.
        if (ends)
            matched = textLength - position + 1;
    }
    if (outMatchedLength != nullptr)
        *outMatchedLength = ends ? matched : 0;
    return ends;
}

CompareResult VCollator::CompareString_Like(const UniChar* text, int32 textLength, const UniChar* pattern,
                                            int32 patternLength, bool diacritical) const
{
    if ((fOptions & kOption_IgnoreWildCharInMiddle) != 0)
        return _CompareString_Like_IgnoreWildCharInMiddle(text, textLength, pattern, patternLength, diacritical);
    return _CompareString_Like_SupportWildCharInMiddle(text, textLength, pattern, patternLength, diacritical);
}

CompareResult VCollator::_CompareString_Like_IgnoreWildCharInMiddle(const UniChar* text, int32 textLength,
                                                                    const UniChar* pattern, int32 patternLength,
                                                                    bool diacritical) const
{
    const UniChar wild = fWildChar;
    int32 start = 0;
    int32 end = patternLength;
    // Runs of wildcards at either end are trimmed: "@ab@cd@" leaves the core "ab@cd", whose inner
    // "@" is then an ordinary character.
    while (start < end && pattern[start] == wild)
        ++start;
    while (end > start && pattern[end - 1] == wild)
        --end;
    bool leading = start > 0;
    bool trailing = end < patternLength;
    const UniChar* core = pattern + start;
    int32 coreLength = end - start;
    if (!leading && !trailing)
        return CompareString(text, textLength, pattern, patternLength, diacritical);
    // A pattern of wildcards alone is used up by the first loop, so trailing stays false; this
    // check must therefore come before the cases below.
    if (coreLength == 0)
        return CR_EQUAL;

    int32 matched = 0;
    // A search has no natural order to report when it fails, so a miss counts as smaller.
    if (leading && trailing)
        return FindString(text, textLength, core, coreLength, diacritical, &matched) > 0 ? CR_EQUAL : CR_SMALLER;
    if (trailing) {
        if (BeginsWithString(text, textLength, core, coreLength, diacritical, &matched))
            return CR_EQUAL;
        CompareResult order = CompareString(text, textLength, core, coreLength, diacritical);
        // The prefix test has already failed, so an equal result here must not get out as a match.
        return order == CR_EQUAL ? CR_SMALLER : order;
    }
    if (EndsWithString(text, textLength, core, coreLength, diacritical, &matched))
        return CR_EQUAL;
    return CR_SMALLER;
}

CompareResult VCollator::_CompareString_Like_SupportWildCharInMiddle(const UniChar* text, int32 textLength,
                                                                     const UniChar* pattern, int32 patternLength,
                                                                     bool diacritical) const
{
    const UniChar wild = fWildChar;
    std::vector<Segment> segments;
    bool hasWild = false;
    // Adjacent wildcards produce no empty segments: "ab@@cd" gives just "ab" and "cd".
    for (int32 i = 0; i < patternLength;) {
        if (pattern[i] == wild) {
            hasWild = true;
            ++i;
            continue;
        }
        int32 begin = i;
        while (i < patternLength && pattern[i] != wild)
            ++i;
        segments.push_back(Segment{pattern + begin, i - begin});
    }
    if (!hasWild)
        return CompareString(text, textLength, pattern, patternLength, diacritical);
    // Only wildcards were found, which match any text, the empty one included.
    if (segments.empty())
        return CR_EQUAL;

    const bool startsWild = pattern[0] == wild;
    const bool endsWild = pattern[patternLength - 1] == wild;
    size_t first = 0;
    size_t last = segments.size();
    int32 position = 0;

    // Without a leading wildcard the first segment is tied to the start of the text.
    if (!startsWild) {
        const Segment& head = segments[first++];
        int32 matched = 0;
        if (!BeginsWithString(text, textLength, head.units, head.length, diacritical, &matched)) {
            CompareResult order = CompareString(text, textLength, head.units, head.length, diacritical);
            return order == CR_EQUAL ? CR_SMALLER : order;
        }
        // The matched length is used, not the segment's, because the language rules may match a
        // text of another length.
        position = matched;
    }
    // The tail must end the text, so it is matched on its own after the middle ones.
    const Segment* tail = nullptr;
    if (!endsWild && first < last)
        tail = &segments[--last];

    // Taking the leftmost match for each middle segment leaves the most text for those that
    // follow.
    for (size_t s = first; s < last; ++s) {
        int32 matched = 0;
        int32 found = FindString(text + position, textLength - position, segments[s].units, segments[s].length,
                                 diacritical, &matched);
        if (found == 0)
            return CR_SMALLER;
        // found counts from position: with position 2, found 3 and matched 2 the next search
        // starts at 2 + 3 - 1 + 2 = 6.
        position += found - 1 + matched;
    }
    if (tail == nullptr)
        return CR_EQUAL;

    // The tail is sought only behind the earlier matches, so segments cannot share characters:
    // "aba" does not match "ab@ba", as only "a" is left for "ba".
    const UniChar* rest = text + position;
    int32 restLength = textLength - position;
    int32 matched = 0;
    int32 found = ReversedFindString(rest, restLength, tail->units, tail->length, diacritical, &matched);
    if (found == 0)
        return CR_SMALLER;
    // Comparing through to the end of the text makes anything significant after the tail count
    // against the match.
    return CompareString(rest + found - 1, restLength - found + 1, tail->units, tail->length, diacritical);
}

bool VCollator::EqualString_Like(const UniChar* text, int32 textLength, const UniChar* pattern,
                                 int32 patternLength, bool diacritical) const
{
    const UniChar wild = fWildChar;
    int32 i = 0;
    int32 j = 0;
    // Plain ASCII on both sides is decided here, unit by unit; the language rules take over from
    // the first character they may treat otherwise.
    while (i < textLength && j < patternLength) {
        UniChar a = text[i];
        UniChar p = pattern[j];
        if (p == wild) {
            // A wildcard in last place takes whatever is left of the text, so nothing more needs
            // comparing.
            if (j == patternLength - 1)
                return true;
            return CompareString_Like(text + i, textLength - i, pattern + j, patternLength - j, diacritical) ==
                   CR_EQUAL;
        }
        if (NeedsLanguageRules(a) || NeedsLanguageRules(p))
            return CompareString_Like(text + i, textLength - i, pattern + j, patternLength - j, diacritical) ==
                   CR_EQUAL;
        // Only one side advances, so a control character in the text needs no counterpart in the
        // pattern, and the other way round.
        if (IsIgnorableControl(a)) {
            ++i;
            continue;
        }
        if (IsIgnorableControl(p)) {
            ++j;
            continue;
        }
        // With diacritical set the units must be identical; otherwise only the case of ASCII
        // letters is evened out, as accented characters have already been handed over.
        if (diacritical ? a != p : FoldASCII(a) != FoldASCII(p))
            return false;
        ++i;
        ++j;
    }
    if (i == textLength) {
        while (j < patternLength && pattern[j] != wild && IsIgnorableControl(pattern[j]))
            ++j;
        // With the text used up, the pattern still matches if only wildcards remain, as with "ab"
        // against "ab@@".
        int32 k = j;
        while (k < patternLength && pattern[k] == wild)
            ++k;
        if (k == patternLength)
            return true;
        // A plain ASCII character left in the pattern settles it as unequal. One beyond ASCII or a
        // spacing accent may still be ignored or combined by the language rules, so those decide.
        if (!NeedsLanguageRules(pattern[k]))
            return false;
    } else {
        // Here the pattern ran out first, and leftover control characters in the text do not
        // count.
        while (i < textLength && IsIgnorableControl(text[i]))
            ++i;
        if (i == textLength)
            return true;
        if (!NeedsLanguageRules(text[i]))
            return false;
    }
    // Both texts are compared from the start, so that a combining mark is judged together with the
    // letter before it, as when "e" meets "e" followed by U+0301.
    return CompareString_Like(text, textLength, pattern, patternLength, diacritical) == CR_EQUAL;
}

bool VCollator::IsPatternCompatibleWithDichotomyAndDiacritics(const UniChar* pattern, int32 patternLength) const
{
    // Trailing wildcards are skipped, so "ab@" passes while "a@b" and "@ab" do not. An empty
    // pattern or one of wildcards alone passes as well, since nothing remains to check.
    int32 end = patternLength;
    while (end > 0 && pattern[end - 1] == fWildChar)
        --end;
    for (int32 i = 0; i < end; ++i) {
        if (pattern[i] == fWildChar)
            return false;
    }
    return true;
}

}  // namespace qarn
