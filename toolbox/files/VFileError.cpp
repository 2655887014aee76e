/*
 * Builds errors that carry the name and readable path of a file or folder, and decides when a
 * failed operation pushes one. Each constructor settles fPath first and copies it into the
 * parameters afterwards. ReportFileError sorts failures into native codes, the operation's own
 * failure and other toolbox codes; only the last kind passes without a push.
 */
#include "toolbox/files/VFileError.h"

#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/values/StPackedDictionaryKey.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

// A null file still makes a usable error, with an empty path behind its parameters.
VFileError::VFileError(const VFile* file, VError code)
    : VErrorBase(code), fPath(file != nullptr ? file->GetPath() : VFilePath())
{
    _SetPathParameters();
}

VFileError::VFileError(const VFolder* folder, VError code)
    : VErrorBase(code), fPath(folder != nullptr ? folder->GetPath() : VFilePath())
{
    _SetPathParameters();
}

VFileError::VFileError(const VFilePath& path, VError code) : VErrorBase(code), fPath(path)
{
    _SetPathParameters();
}

void VFileError::_SetPathParameters()
{
    VString name;
    fPath.GetName(name);
    SetParameter("name", name);
    SetParameter("path", PathTextForPeople(fPath));
}

VString PathTextForPeople(const VFilePath& path)
{
    return path.IsValid() ? path.GetPosixPath() : path.GetPath();
}

namespace {

bool IsNativeComponent(OsType component)
{
    return component == kCOMPONENT_POSIX || component == kCOMPONENT_MACH || component == kCOMPONENT_CARBON ||
           component == kCOMPONENT_COCOA;
}

}  // namespace

VError ReportFileError(const VFilePath& path, VError code, VError fallback,
                       std::initializer_list<FileErrorParameter> parameters)
{
    if (code == VE_OK)
        return VE_OK;
    bool native = IsNativeComponent(COMPONENT_FROM_VERROR(code));
    // With a fallback of 605, a code of 600 comes back as 600 and pushes nothing, while 605 itself
    // goes on to be reported.
    if (!native && code != fallback)
        return code;
    VError reported = native ? VErrorBase::EncodedNativeErrorToVError(code, fallback) : fallback;
    VFileError* error = new VFileError(path, reported);
    for (const FileErrorParameter& parameter : parameters) {
        if (parameter.isText)
            error->GetParameters().SetString(StPackedDictionaryKey(parameter.name), parameter.text);
        else
            error->GetParameters().SetLong8(StPackedDictionaryKey(parameter.name), parameter.number);
    }
    // The native cause goes below the file error; a failure of the operation's own is the file
    // error alone, which already carries the code with the item's parameters.
    _PushRetainedError(error, native ? code : VE_OK);
    return reported;
}

}  // namespace qarn
