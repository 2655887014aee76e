#ifndef QARN_TOOLBOX_VALUES_VOBJECT_H
#define QARN_TOOLBOX_VALUES_VOBJECT_H

#include <cstddef>
#include <new>

#include "toolbox/kernel/Types.h"
#include "toolbox/text/CharSet.h"

namespace qarn {

class VCppMemMgr;
class VString;

// Root of the toolbox's polymorphic objects.
class VObject {
public:
    VObject() = default;
    VObject(const VObject&) = default;
    VObject& operator=(const VObject&) = default;
    virtual ~VObject() = default;

    // Writes a debugging form into buffer; size is the room on entry and the bytes written on
    // return. Returns the charset of those bytes.
    virtual CharSet DebugDump(char* buffer, int32& size) const;

    void DebugDump(VString& out) const;
    void DebugGetClassName(VString& out) const;

    // The toolbox's objects come from the process's object memory manager, tagged 'vobj'; before
    // the manager exists they come from the system heap, where the manager gives them back.
    // Unsized, so that classes that make objects larger than themselves pair with them.
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;
    static void operator delete(void*, void*) noexcept {}

    // The process-wide object memory manager, created first by the program's entry.
    static VCppMemMgr* sCppMemMgr;
};

}  // namespace qarn

#endif
