#ifndef QARN_TOOLBOX_FILES_VFILEERROR_H
#define QARN_TOOLBOX_FILES_VFILEERROR_H

#include <initializer_list>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VFilePath.h"

namespace qarn {

class VFile;
class VFolder;

constexpr VError VE_FILE_NOT_FOUND = MakeVError(kCOMPONENT_TOOLBOX, 600);
constexpr VError VE_FILE_CANNOT_RENAME = MakeVError(kCOMPONENT_TOOLBOX, 601);
constexpr VError VE_FILE_CANNOT_OPEN = MakeVError(kCOMPONENT_TOOLBOX, 602);
constexpr VError VE_FILE_CANNOT_DELETE = MakeVError(kCOMPONENT_TOOLBOX, 604);
constexpr VError VE_FILE_CANNOT_COPY = MakeVError(kCOMPONENT_TOOLBOX, 605);
constexpr VError VE_FILE_CANNOT_MOVE = MakeVError(kCOMPONENT_TOOLBOX, 606);
constexpr VError VE_FILE_CANNOT_CREATE = MakeVError(kCOMPONENT_TOOLBOX, 607);
constexpr VError VE_FILE_CANNOT_GET_ATTRIBUTES = MakeVError(kCOMPONENT_TOOLBOX, 608);
constexpr VError VE_FILE_CANNOT_SET_ATTRIBUTES = MakeVError(kCOMPONENT_TOOLBOX, 609);
constexpr VError VE_FILE_CANNOT_CREATE_ALIAS = MakeVError(kCOMPONENT_TOOLBOX, 610);
constexpr VError VE_FILE_CANNOT_RESOLVE_ALIAS = MakeVError(kCOMPONENT_TOOLBOX, 611);
constexpr VError VE_FILE_CANNOT_REVEAL = MakeVError(kCOMPONENT_TOOLBOX, 612);
constexpr VError VE_FILE_BAD_KIND = MakeVError(kCOMPONENT_TOOLBOX, 613);
constexpr VError VE_FILE_BAD_NAME = MakeVError(kCOMPONENT_TOOLBOX, 614);
constexpr VError VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FILE = MakeVError(kCOMPONENT_TOOLBOX, 617);
constexpr VError VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FOLDER = MakeVError(kCOMPONENT_TOOLBOX, 618);

constexpr VError VE_FOLDER_NOT_FOUND = MakeVError(kCOMPONENT_TOOLBOX, 650);
constexpr VError VE_FOLDER_NOT_EMPTY = MakeVError(kCOMPONENT_TOOLBOX, 651);
constexpr VError VE_FOLDER_CANNOT_CREATE = MakeVError(kCOMPONENT_TOOLBOX, 652);
constexpr VError VE_FOLDER_CANNOT_DELETE = MakeVError(kCOMPONENT_TOOLBOX, 653);
constexpr VError VE_FOLDER_CANNOT_GET_ATTRIBUTES = MakeVError(kCOMPONENT_TOOLBOX, 654);
constexpr VError VE_FOLDER_CANNOT_SET_ATTRIBUTES = MakeVError(kCOMPONENT_TOOLBOX, 655);
constexpr VError VE_FOLDER_CANNOT_REVEAL = MakeVError(kCOMPONENT_TOOLBOX, 656);
constexpr VError VE_FOLDER_CANNOT_RENAME = MakeVError(kCOMPONENT_TOOLBOX, 657);
constexpr VError VE_DISK_FULL = MakeVError(kCOMPONENT_TOOLBOX, 658);
constexpr VError VE_FOLDER_CANNOT_COPY = MakeVError(kCOMPONENT_TOOLBOX, 660);
constexpr VError VE_FOLDER_CANNOT_MOVE_TO_TRASH = MakeVError(kCOMPONENT_TOOLBOX, 661);

constexpr VError VE_FILE_READ_POS = MakeVError(kCOMPONENT_TOOLBOX, 213);
constexpr VError VE_FILE_WRITE_POS = MakeVError(kCOMPONENT_TOOLBOX, 214);
constexpr VError VE_FILE_READ = MakeVError(kCOMPONENT_TOOLBOX, 215);
constexpr VError VE_FILE_WRITE = MakeVError(kCOMPONENT_TOOLBOX, 216);
constexpr VError VE_FILE_FLUSH = MakeVError(kCOMPONENT_TOOLBOX, 217);
constexpr VError VE_FILE_GET_SIZE = MakeVError(kCOMPONENT_TOOLBOX, 218);
constexpr VError VE_FILE_SET_SIZE = MakeVError(kCOMPONENT_TOOLBOX, 219);

// An error about one file or folder: its parameters "name" and "path" name the item.
class VFileError : public VErrorBase {
public:
    VFileError(const VFile* file, VError code);
    VFileError(const VFolder* folder, VError code);
    VFileError(const VFilePath& path, VError code);

    const VFilePath& GetPath() const { return fPath; }

protected:
    ~VFileError() override = default;

private:
    void _SetPathParameters();

    VFilePath fPath;
};

// A path as the texts a person reads give it, to paste into a shell: its POSIX form, or the text
// as it was given when it names no valid path. Error parameters that name items hold this text;
// the native form stays with the paths the toolbox stores and compares.
VString PathTextForPeople(const VFilePath& path);

// One extra parameter of a file error: a text or a number.
struct FileErrorParameter {
    FileErrorParameter(const char* parameterName, const VString& parameterText)
        : name(parameterName), text(parameterText), isText(true)
    {
    }
    FileErrorParameter(const char* parameterName, int64 parameterNumber)
        : name(parameterName), number(parameterNumber)
    {
    }
    const char* name;
    VString text;
    int64 number = 0;
    bool isText = false;
};

// How a file or folder operation reports a failure: with a native code (or its own failure,
// given as the fallback itself) it pushes a file error for the item, with the native cause just
// below it, and returns the file error's code; another toolbox code is returned as it is.
VError ReportFileError(const VFilePath& path, VError code, VError fallback,
                       std::initializer_list<FileErrorParameter> parameters = {});

}  // namespace qarn

#endif
