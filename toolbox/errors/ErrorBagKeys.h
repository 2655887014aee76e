/*
 * Defines the keys under which errors keep their parameters and saved form in value bags. A
 * StBagKeyNoDefault ties an attribute name to a C++ type and a value class, while a
 * StPackedDictionaryKey is given a name only. Writers and readers meet through the quoted name, so
 * changing one cuts off data saved earlier.
 */
#ifndef QARN_TOOLBOX_ERRORS_ERRORBAGKEYS_H
#define QARN_TOOLBOX_ERRORS_ERRORBAGKEYS_H

#include "toolbox/values/StBagKeyNoDefault.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"

namespace qarn::ErrorBagKeys {

// Parameters of an error.
inline const StBagKeyNoDefault<VString, VString> p1("p1");
inline const StBagKeyNoDefault<VString, VString> p2("p2");
inline const StBagKeyNoDefault<VString, VString> p3("p3");
inline const StBagKeyNoDefault<VString, VString> error_description("error_description");
inline const StBagKeyNoDefault<VString, VString> action_description("action_description");
inline const StBagKeyNoDefault<VString, VString> path("path");
inline const StBagKeyNoDefault<VString, VString> name("name");

// The saved form of an error and of an error stack.
inline const StBagKeyNoDefault<int64, VLong8> error_code("error_code");
inline const StBagKeyNoDefault<int32, VLong> task_id("task_id");
inline const StBagKeyNoDefault<VString, VString> task_name("task_name");
inline const StPackedDictionaryKey parameters("parameters");
inline const StPackedDictionaryKey error("error");
// The stored name differs from the identifier, so searching saved data for "stack_error" finds
// nothing.
inline const StPackedDictionaryKey stack_error("__ERROR");
inline const StBagKeyNoDefault<VString, VString> message("message");
inline const StBagKeyNoDefault<VString, VString> componentSignature("componentSignature");
// A 32-bit attribute separate from the 64-bit error_code; setting one does not set the other.
inline const StBagKeyNoDefault<int32, VLong> errCode("errCode");

}  // namespace qarn::ErrorBagKeys

#endif
