// Prints what the language services answer, one "name=value" line each, so that a test can run it
// with and without ICU's collation and formatting library at hand.
#include <cstdio>
#include <string>

#include "toolbox/platform/linux/XLinuxICUi18n.h"
#include "toolbox/platform/linux/XLinuxIntlMgr.h"
#include "toolbox/platform/linux/XLinuxStringCompare.h"

namespace {

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t unit : text)
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
    return out;
}

int32_t Compare(const qarn::XLinuxStringCompare& compare, const char16_t* a, const char16_t* b, bool diacritical)
{
    return compare.Compare(a, static_cast<int32_t>(std::char_traits<char16_t>::length(a)), b,
                           static_cast<int32_t>(std::char_traits<char16_t>::length(b)), diacritical);
}

}  // namespace

int main()
{
    using qarn::XLinuxStringCompare;
    std::printf("library=%s\n", qarn::XLinuxICUi18n::Get() != nullptr ? "loaded" : "missing");

    XLinuxStringCompare compare("en_US");
    std::printf("loose a B=%d\n", Compare(compare, u"a", u"B", false));
    std::printf("strict a A=%d\n", Compare(compare, u"a", u"A", true));
    XLinuxStringCompare clone(compare);
    std::printf("clone loose a B=%d\n", Compare(clone, u"a", u"B", false));
    int32_t matched = -1;
    std::printf("find B in abc=%d\n", compare.Find(u"abc", 3, u"B", 1, false, false, &matched));
    std::printf("matched=%d\n", matched);
    // "ICU 72.1 collation 153.112" or "ICU 72.1 code points": the kind of order, not its versions.
    std::string rules = compare.GetRulesVersion();
    std::printf("rules=%s\n", rules.find(" collation ") != std::string::npos     ? "collation"
                              : rules.find(" code points") != std::string::npos ? "code points"
                                                                                : rules.c_str());

    qarn::XLinuxIntlMgr intl("en_US");
    // ICU's short style, at the start of 1970 in UTC.
    std::printf("date=%s\n", Narrow(intl.FormatDate(0, 3, 0)).c_str());
    std::printf("month=%s\n", Narrow(intl.GetMonthName(0, false)).c_str());
    qarn::XLocaleConventions conventions;
    qarn::XLinuxIntlMgr::ReadConventions("en_US", "en_US", conventions);
    std::printf("decimal=%s am=%s date pattern=%s\n", Narrow(conventions.decimalSeparator).c_str(),
                Narrow(conventions.am).c_str(), Narrow(conventions.datePatterns[0]).c_str());
    return 0;
}
