/*
 * Checks the journal's text form in both directions: what ToText writes must be read back by
 * FromText as an equal journal, and text that departs from that exact form must be refused without
 * touching the caller's journal.
 */
#include "updater/VUpdateJournal.h"

#include <gtest/gtest.h>

#include <string>

namespace qarn {
namespace {

TEST(UpdateJournal, ItsTextReadsBackAsTheSameJournal)
{
    for (const VUpdateJournal& journal : {VUpdateJournal{{0, 0}, {0, 0}}, VUpdateJournal{{2049, 131}, {2049, 77}},
                                          VUpdateJournal{{UINT64_MAX, 1}, {1, UINT64_MAX}}}) {
        const std::string text = journal.ToText();
        SCOPED_TRACE(text);
        // Starts from numbers that no journal in the list holds, so a FromText that returned true
        // without storing anything would fail the comparison.
        VUpdateJournal read{{9, 9}, {9, 9}};
        ASSERT_TRUE(VUpdateJournal::FromText(text, read));
        EXPECT_EQ(read, journal);
    }
    // Pins the exact bytes, since a round trip alone would still pass if writer and reader changed
    // together. The extra parentheses keep the macro from splitting its argument at the commas
    // inside the braces.
    EXPECT_EQ((VUpdateJournal{{2049, 131}, {2049, 77}}.ToText()),
              "qarn updater journal 1\nstaged 2049 131\noutdated 2049 77\n");
}

TEST(UpdateJournal, AnyOtherTextIsRefusedAndLeavesTheJournalAsItWas)
{
    const std::string header = "qarn updater journal 1\n";
    const struct {
        const char* what;
        // A std::string with an explicit length can carry the NUL row whole: its 25 bytes include
        // the NUL, where a plain literal would end at "staged 1".
        std::string text;
    } rows[] = {
        {"empty", ""},
        {"another header", "qarn updater journal 2\nstaged 1 2\noutdated 3 4\n"},
        {"no last line break", header + "staged 1 2\noutdated 3 4"},
        {"more after the journal", header + "staged 1 2\noutdated 3 4\nextra\n"},
        {"lines swapped", header + "outdated 3 4\nstaged 1 2\n"},
        {"a leading zero", header + "staged 01 2\noutdated 3 4\n"},
        {"a sign", header + "staged +1 2\noutdated 3 -4\n"},
        {"two spaces", header + "staged 1  2\noutdated 3 4\n"},
        {"a number past 64 bits", header + "staged 18446744073709551616 2\noutdated 3 4\n"},
        {"a missing number", header + "staged 1\noutdated 3 4\n"},
        {"a NUL inside", header + std::string("staged 1\0 2\noutdated 3 4\n", 25)},
        {"CR LF line ends", "qarn updater journal 1\r\nstaged 1 2\r\noutdated 3 4\r\n"},
    };
    for (const auto& row : rows) {
        // 5 to 8 occur in no row, so a half-stored result shows, such as 1 2 kept from "staged 1
        // 2" before a later line is refused.
        VUpdateJournal journal{{5, 6}, {7, 8}};
        EXPECT_FALSE(VUpdateJournal::FromText(row.text, journal)) << row.what;
        EXPECT_EQ(journal, (VUpdateJournal{{5, 6}, {7, 8}})) << row.what;
    }
}

}  // namespace
}  // namespace qarn
