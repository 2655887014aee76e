#include "toolbox/platform/linux/XLinuxICUi18n.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <unicode/uvernum.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/TempFolder.h"

namespace qarn {
namespace {

#define QARN_TEST_TEXT(name) #name
#define QARN_TEST_NAME(name) QARN_TEST_TEXT(name)

// ICU's collation and formatting library is loaded when first needed; a program that cannot load
// it, or finds one that lacks a function, must still compare (by code points), search (finding
// nothing) and format (nothing), never call through a missing function.
TEST(XLinuxICUi18nTest, LanguageServicesFallBackWithoutTheLibrary)
{
    const std::string withLibrary = "library=loaded\n"
                                    "loose a B=-1\n"
                                    "strict a A=-1\n"
                                    "clone loose a B=-1\n"
                                    "find B in abc=1\n"
                                    "matched=1\n"
                                    "rules=collation\n"
                                    "date=1/1/70\n"
                                    "month=January\n"
                                    "decimal=. am=AM date pattern=M/d/yy\n";
    // Code points: "a" after "B" and "A".
    const std::string withoutLibrary = "library=missing\n"
                                       "loose a B=1\n"
                                       "strict a A=1\n"
                                       "clone loose a B=1\n"
                                       "find B in abc=-1\n"
                                       "matched=0\n"
                                       "rules=code points\n"
                                       "date=\n"
                                       "month=\n"
                                       "decimal= am= date pattern=\n";

    test::TempFolder unreadable;
    ASSERT_FALSE(unreadable.Path().empty());
    std::ofstream(unreadable.Path() / ("libicui18n.so." QARN_TEST_NAME(U_ICU_VERSION_MAJOR_NUM)));

    struct Case {
        const char* name;
        // Where the loader looks first; empty leaves the system's library.
        std::string libraryPath;
        const std::string& expected;
    } cases[] = {
        {"the system's library", "", withLibrary},
        {"an empty file in its place", unreadable.Path().string(), withoutLibrary},
        {"a library with one function of many", QARN_PARTIAL_ICU_I18N_FOLDER, withoutLibrary},
    };
    for (const Case& row : cases) {
        test::ChildOptions options;
        options.program = QARN_ICU_FALLBACK_HELPER;
        options.environment = row.libraryPath.empty() ? test::EnvironmentWith({"LD_LIBRARY_PATH"})
                                                      : test::EnvironmentWith({"LD_LIBRARY_PATH=" + row.libraryPath});
        test::ChildResult result = test::RunChild(options);
        EXPECT_TRUE(result.exited && result.status == 0) << row.name << ": " << result.errors;
        EXPECT_EQ(result.output, row.expected) << row.name;
    }
}

}  // namespace
}  // namespace qarn
