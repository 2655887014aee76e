#include "toolbox/text/ASCIICase.h"

#include <gtest/gtest.h>

#include <string>

namespace qarn {
namespace {

TEST(ASCIICaseTest, OnlyASCIICapitalsFold)
{
    struct Row {
        std::string a;
        std::string b;
        bool equal;
    };
    const Row rows[] = {
        {"en-GB", "EN-gb", true},
        {"", "", true},
        {"Yes", "yes", true},
        {"en", "en-US", false},        // a prefix is not the whole
        {"en-US", "en", false},
        {"@", "`", false},             // the bytes next to the capitals stay as they are
        {"[", "{", false},
        {"\xC3\x89", "\xC3\xA9", false},  // no locale's letters: É and é differ
        {std::string("a\0b", 3), std::string("A\0B", 3), true},
        {std::string("a\0b", 3), "a", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(EqualsIgnoringASCIICase(row.a, row.b), row.equal) << "'" << row.a << "' and '" << row.b << "'";
}

}  // namespace
}  // namespace qarn
