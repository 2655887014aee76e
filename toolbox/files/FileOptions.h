#ifndef QARN_TOOLBOX_FILES_FILEOPTIONS_H
#define QARN_TOOLBOX_FILES_FILEOPTIONS_H

#include "toolbox/kernel/Types.h"

namespace qarn {

// How a file is opened.
enum FileAccess : int32 {
    FA_READ = 0,
    // Read and write with an exclusive lock.
    FA_READ_WRITE = 1,
    // Read and write with a shared lock.
    FA_SHARED = 2,
    // As FA_READ_WRITE when the lock can be had, else read only.
    FA_MAX = 3,
};

// Options of opening a file (bit set).
enum : uint32 {
    FO_OPEN_RESOURCE_FORK = 1,
    FO_CREATE_IF_NOT_FOUND = 2,
    FO_OVERWRITE = 4,
    FO_SEQUENTIAL_SCAN = 8,
    FO_WRITE_THROUGH = 0x20,
    FO_NO_CACHE = 0x40,
    FO_FOLLOW_LINKS = 0x80,
};

// Options of copies and moves (bit set).
enum : uint32 {
    FCP_OVERWRITE = 4,
    FCP_CONTINUE_ON_ERROR = 8,
    FCP_SKIP_INVISIBLES = 0x10,
};

// Options of iterations (bit set).
enum : uint32 {
    FI_WANT_FOLDERS = 2,
    FI_WANT_FILES = 4,
    FI_WANT_INVISIBLES = 8,
    FI_RESOLVE_ALIASES = 0x10,
};

// File and folder attribute bits.
enum : uint32 {
    FATT_LOCKED = 1,
    FATT_INVISIBLE = 2,
};

// What an item of the file system is, taken as it stands: a symbolic link is a link, whatever
// it leads to.
enum EItemKind : int32 {
    eIK_None = 0,
    eIK_Folder = 1,
    eIK_File = 2,
    eIK_SymbolicLink = 3,
    eIK_Fifo = 4,
    eIK_Socket = 5,
    eIK_BlockDevice = 6,
    eIK_CharacterDevice = 7,
    eIK_Other = 8,
};

// Standard folders of the system.
enum ESystemFolderKind : int32 {
    eFK_Executable = 0,
    eFK_UserDocuments = 1,
    eFK_Temporary = 2,
    eFK_CommonPreferences = 4,
    eFK_UserPreferences = 5,
    eFK_CommonApplicationData = 6,
    eFK_UserApplicationData = 7,
    eFK_UserDesktop = 8,
    eFK_Applications = 9,
    eFK_CommonCache = 10,
    eFK_UserCache = 11,
    eFK_UserLibrary = 12,
};

}  // namespace qarn

#endif
