/*
 * Defines the typed keys through which log records are written and read as value bags. Each key
 * joins an attribute name to a C++ type and a value class, so producers and listeners that share
 * it agree on both. Only level has a default; for the others a reader must allow for a missing
 * attribute. Several names also exist in ErrorBagKeys, so code that uses both sets should qualify
 * them.
 */
#ifndef QARN_TOOLBOX_ERRORS_ILOGGERBAGKEYS_H
#define QARN_TOOLBOX_ERRORS_ILOGGERBAGKEYS_H

#include "toolbox/values/StBagKeyNoDefault.h"
#include "toolbox/values/StBagKeyWithDefault.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"

// The attributes of a log record. A record without "level" is INFO: producers leave the
// attribute out at that level.
namespace qarn::ILoggerBagKeys {

inline const StBagKeyNoDefault<VString, VString> message("message");
// The default 4 is eL4JML_Information and has to stay equal to it, because a record without the
// attribute is read as that level.
inline const StBagKeyWithDefault<int32, VLong> level("level", 4);
// Also read from the current task's properties, where it takes precedence over the process's
// identifier.
inline const StBagKeyNoDefault<VString, VString> source("source");
inline const StBagKeyNoDefault<VString, VString> task_name("task_name");
inline const StBagKeyNoDefault<int32, VLong> task_id("task_id");
// ILogger stores the bare file name here, without its directories.
inline const StBagKeyNoDefault<VString, VString> file_name("file_name");
inline const StBagKeyNoDefault<int32, VLong> line_number("line_number");
// One line of text, with the frames joined by " <- ".
inline const StBagKeyNoDefault<VString, VString> stack_crawl("stack_crawl");
// The component code as a 32-bit integer, not to be confused with
// ErrorBagKeys::componentSignature, which is a string.
inline const StBagKeyNoDefault<int32, VLong> component_signature("component_signature");
// Same name and types as ErrorBagKeys::error_code, so either key reads the attribute.
inline const StBagKeyNoDefault<int64, VLong8> error_code("error_code");
inline const StBagKeyNoDefault<int64, VLong8> elapsed_milliseconds("elapsed_milliseconds");
inline const StBagKeyNoDefault<int64, VLong8> count_bytes_sent("count_bytes_sent");
inline const StBagKeyNoDefault<int64, VLong8> count_bytes_received("count_bytes_received");
inline const StBagKeyNoDefault<int64, VLong8> count_bytes_asked("count_bytes_asked");
inline const StBagKeyNoDefault<VString, VString> base_context_uuid("base_context_uuid");
inline const StBagKeyNoDefault<int64, VLong8> socket("socket");
inline const StBagKeyNoDefault<bool, VBoolean> is_blocking("is_blocking");
inline const StBagKeyNoDefault<bool, VBoolean> is_ssl("is_ssl");
inline const StBagKeyNoDefault<bool, VBoolean> is_select_io("is_select_io");
inline const StBagKeyNoDefault<VString, VString> payload("payload");
inline const StBagKeyNoDefault<int64, VLong8> ms_timeout("ms_timeout");
inline const StBagKeyNoDefault<int64, VLong8> ms_spent("ms_spent");
inline const StBagKeyNoDefault<int64, VLong8> dump_offset("dump_offset");
inline const StBagKeyNoDefault<VString, VString> dump_buffer("dump_buffer");
inline const StBagKeyNoDefault<VString, VString> local_addr("local_addr");
inline const StBagKeyNoDefault<VString, VString> peer_addr("peer_addr");
inline const StBagKeyNoDefault<int64, VLong8> local_port("local_port");
inline const StBagKeyNoDefault<int64, VLong8> peer_port("peer_port");
inline const StBagKeyNoDefault<bool, VBoolean> exchange_id("exchange_id");
inline const StBagKeyNoDefault<VString, VString> debug_context("debug_context");
// Serves two bags: LogErrorIfNecessary reads it from the task's properties and, if it is there,
// writes it to the record.
inline const StBagKeyNoDefault<VString, VString> jobId("jobId");
inline const StBagKeyNoDefault<VString, VString> jobState("jobState");
inline const StBagKeyNoDefault<VString, VString> pipe("pipe");

}  // namespace qarn::ILoggerBagKeys

#endif
