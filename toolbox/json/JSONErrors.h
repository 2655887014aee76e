#ifndef QARN_TOOLBOX_JSON_JSONERRORS_H
#define QARN_TOOLBOX_JSON_JSONERRORS_H

#include "toolbox/kernel/Types.h"

namespace qarn {

// The runtime's component, whose codes report changes to shared containers.
constexpr OsType kCOMPONENT_RUNTIME = FourCC("ORRT");

// Nesting deeper than the stack allows, in writing and in parsing.
constexpr VError VE_JSON_STACK_OVERFLOW = MakeVError(kCOMPONENT_TOOLBOX, 108);
// The binary form ends before a value, a count, a name, a marker or a block is complete, or
// holds something no writer produces.
constexpr VError VE_JSON_END_OF_DATA = MakeVError(kCOMPONENT_TOOLBOX, 200);
// A property name longer than the binary form can count.
constexpr VError VE_JSON_NAME_TOO_LONG = MakeVError(kCOMPONENT_TOOLBOX, 3);
constexpr VError VE_JSON_INVALID_BASE64 = MakeVError(kCOMPONENT_TOOLBOX, 210);
constexpr VError VE_JSON_BINARY_NOT_SUPPORTED = MakeVError(kCOMPONENT_TOOLBOX, 216);
constexpr VError VE_JSON_PARSE_FAILED = MakeVError(kCOMPONENT_TOOLBOX, 550);
constexpr VError VE_JSON_INVALID_TOKEN = MakeVError(kCOMPONENT_TOOLBOX, 551);
constexpr VError VE_JSON_UNTERMINATED_STRING = MakeVError(kCOMPONENT_TOOLBOX, 552);
constexpr VError VE_JSON_EXTRA_COMMA = MakeVError(kCOMPONENT_TOOLBOX, 553);
constexpr VError VE_JSON_UNEXPECTED_END = MakeVError(kCOMPONENT_TOOLBOX, 554);
constexpr VError VE_JSON_CIRCULAR = MakeVError(kCOMPONENT_TOOLBOX, 900);
constexpr VError VE_JSON_INVALID_INDEX = MakeVError(kCOMPONENT_TOOLBOX, 901);
constexpr VError VE_JSON_EMPTY_NAME = MakeVError(kCOMPONENT_TOOLBOX, 902);
constexpr VError VE_JSON_BINARY_ONLY = MakeVError(kCOMPONENT_TOOLBOX, 911);
constexpr VError VE_JSON_NOT_IN_USE_OBJECT = MakeVError(kCOMPONENT_RUNTIME, static_cast<uint32>(-10719));
constexpr VError VE_JSON_NOT_IN_USE_ARRAY = MakeVError(kCOMPONENT_RUNTIME, static_cast<uint32>(-10720));
constexpr VError VE_JSON_NOT_STORABLE = MakeVError(kCOMPONENT_RUNTIME, static_cast<uint32>(-10727));

}  // namespace qarn

#endif
