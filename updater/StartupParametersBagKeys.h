#ifndef QARN_UPDATER_STARTUPPARAMETERSBAGKEYS_H
#define QARN_UPDATER_STARTUPPARAMETERSBAGKEYS_H

#include "toolbox/values/StBagKeyNoDefault.h"
#include "toolbox/values/VBoolean.h"

namespace qarn::StartupParametersBagKeys {

// The attributes of a client's server link, in the order the link file writes them.
inline const StBagKeyNoDefault<bool, VBoolean> is_remote("is_remote");
inline const StBagKeyNoDefault<VString, VString> server_database_name("server_database_name");
inline const StBagKeyNoDefault<VString, VString> server_path("server_path");
inline const StBagKeyNoDefault<VString, VString> cache_folder_name("cache_folder_name");

}  // namespace qarn::StartupParametersBagKeys

#endif
