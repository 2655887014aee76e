#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXICUI18N_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXICUI18N_H

#include <unicode/ucol.h>
#include <unicode/udat.h>
#include <unicode/unum.h>
#include <unicode/usearch.h>

namespace qarn {

// ICU's collators, date and number formatters and searches, taken from ICU's i18n library when one
// of them is first needed. The program links only ICU's common library: loading i18n with it costs
// every run a third of its start-up, and most runs (a version or help request) never compare a
// text by language rules nor format a date.
class XLinuxICUi18n {
public:
    struct Functions {
        decltype(&::ucol_open) collatorOpen;
        decltype(&::ucol_clone) collatorClone;
        decltype(&::ucol_close) collatorClose;
        decltype(&::ucol_setAttribute) collatorSetAttribute;
        decltype(&::ucol_getVersion) collatorGetVersion;
        decltype(&::ucol_strcoll) collatorCompare;
        decltype(&::udat_open) dateFormatOpen;
        decltype(&::udat_close) dateFormatClose;
        decltype(&::udat_format) dateFormatFormat;
        decltype(&::udat_getSymbols) dateFormatGetSymbols;
        decltype(&::udat_toPattern) dateFormatToPattern;
        decltype(&::unum_open) numberFormatOpen;
        decltype(&::unum_close) numberFormatClose;
        decltype(&::unum_getSymbol) numberFormatGetSymbol;
        decltype(&::usearch_openFromCollator) searchOpenFromCollator;
        decltype(&::usearch_first) searchFirst;
        decltype(&::usearch_last) searchLast;
        decltype(&::usearch_getMatchedLength) searchGetMatchedLength;
        decltype(&::usearch_close) searchClose;
    };

    // The functions, the library loaded by the first call (thread-safe); null when the library or
    // one of its functions cannot be had, which callers meet with their fallbacks.
    static const Functions* Get();
    // The functions without a test, for code holding an object (a collator, a formatter) that came
    // from them: having it proves Get succeeded, and the table never changes after, so a call
    // costs one load more than a direct one.
    static const Functions& Loaded() { return sFunctions; }

private:
    static Functions sFunctions;
};

}  // namespace qarn

#endif
