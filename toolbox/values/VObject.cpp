/*
 * Supplies the root's debug output, empty by default; the string form calls the virtual buffer
 * form with 1024 local bytes and converts what that reports written.
 */
#include "toolbox/values/VObject.h"

#include "toolbox/text/VString.h"

namespace qarn {

VCppMemMgr* VObject::sCppMemMgr = nullptr;

CharSet VObject::DebugDump(char* /*buffer*/, int32& size) const
{
    size = 0;
    return CS_UTF_8;
}

void VObject::DebugDump(VString& out) const
{
    char buffer[1024];
    int32 size = static_cast<int32>(sizeof(buffer));
    CharSet charSet = DebugDump(buffer, size);
    out.FromBlock(buffer, static_cast<uint64>(size), charSet);
}

void VObject::DebugGetClassName(VString& out) const
{
    out.Clear();
}

}  // namespace qarn
