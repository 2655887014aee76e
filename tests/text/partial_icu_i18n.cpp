// Stands in for ICU's collation and formatting library with only one of the functions the toolbox
// takes from it, under the library's file name.
#include <unicode/ucol.h>

extern "C" UCollator* ucol_open(const char*, UErrorCode* status)
{
    *status = U_UNSUPPORTED_ERROR;
    return nullptr;
}
