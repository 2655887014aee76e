#include "toolbox/platform/linux/XLinuxICUi18n.h"

#include <string>

#include <unicode/uvernum.h>

#include "toolbox/platform/posix/XPosixSharedLibrary.h"

// ICU renames every entry point after its version (ucol_open is a macro for ucol_open_72), so a
// function's name in the library is the text its macro expands to.
#define QARN_ICU_TEXT(name) #name
#define QARN_ICU_NAME(name) QARN_ICU_TEXT(name)

namespace qarn {

XLinuxICUi18n::Functions XLinuxICUi18n::sFunctions = {};

namespace {

template <class Function>
bool Find(void* library, const char* name, Function& outFunction)
{
    std::string error;
    outFunction = reinterpret_cast<Function>(XPosixSharedLibrary::FindSymbol(library, name, error));
    return outFunction != nullptr;
}

bool Load(XLinuxICUi18n::Functions& out)
{
    // The same version as the common library the program is linked with: the two share their
    // data and their internals.
    std::string error;
    void* library = XPosixSharedLibrary::Load("libicui18n.so." QARN_ICU_NAME(U_ICU_VERSION_MAJOR_NUM), error);
    if (library == nullptr)
        return false;
    XLinuxICUi18n::Functions found = {};
    bool complete = Find(library, QARN_ICU_NAME(ucol_open), found.collatorOpen) &&
                    Find(library, QARN_ICU_NAME(ucol_clone), found.collatorClone) &&
                    Find(library, QARN_ICU_NAME(ucol_close), found.collatorClose) &&
                    Find(library, QARN_ICU_NAME(ucol_setAttribute), found.collatorSetAttribute) &&
                    Find(library, QARN_ICU_NAME(ucol_getVersion), found.collatorGetVersion) &&
                    Find(library, QARN_ICU_NAME(ucol_strcoll), found.collatorCompare) &&
                    Find(library, QARN_ICU_NAME(udat_open), found.dateFormatOpen) &&
                    Find(library, QARN_ICU_NAME(udat_close), found.dateFormatClose) &&
                    Find(library, QARN_ICU_NAME(udat_format), found.dateFormatFormat) &&
                    Find(library, QARN_ICU_NAME(udat_getSymbols), found.dateFormatGetSymbols) &&
                    Find(library, QARN_ICU_NAME(udat_toPattern), found.dateFormatToPattern) &&
                    Find(library, QARN_ICU_NAME(unum_open), found.numberFormatOpen) &&
                    Find(library, QARN_ICU_NAME(unum_close), found.numberFormatClose) &&
                    Find(library, QARN_ICU_NAME(unum_getSymbol), found.numberFormatGetSymbol) &&
                    Find(library, QARN_ICU_NAME(usearch_openFromCollator), found.searchOpenFromCollator) &&
                    Find(library, QARN_ICU_NAME(usearch_first), found.searchFirst) &&
                    Find(library, QARN_ICU_NAME(usearch_last), found.searchLast) &&
                    Find(library, QARN_ICU_NAME(usearch_getMatchedLength), found.searchGetMatchedLength) &&
                    Find(library, QARN_ICU_NAME(usearch_close), found.searchClose);
    // All or nothing: a table with holes would be called through.
    if (complete)
        out = found;
    return complete;
}

}  // namespace

const XLinuxICUi18n::Functions* XLinuxICUi18n::Get()
{
    static const bool sLoaded = Load(sFunctions);
    return sLoaded ? &sFunctions : nullptr;
}

}  // namespace qarn
