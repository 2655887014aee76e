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
    // The wipe is volatile so that it is not dropped as a store to a dying object.
    virtual ~VObject() { *const_cast<volatile uint32*>(&fLiveTag) = 0; }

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

    // Whether pointer designates a live toolbox object, found without trusting it: arguments
    // that reach the toolbox untyped, as those of Printf, may be anything.
    static bool IsLiveObject(const void* pointer);

private:
    // Set by every constructor and wiped by the destructor. Its first byte, 0xFF, never occurs
    // in UTF-8 text, so a C string given in an object's place does not pass for one.
    static constexpr uint32 kLiveTag = 0xC0DEFEFF;
    uint32 fLiveTag = kLiveTag;
};

}  // namespace qarn

#endif
